/*
 * Resolves per-user folders through an injected environment lookup, so tests can replace the real
 * environment. Each XDG variable wins when it holds an absolute path. Otherwise the folder is
 * built under the home folder, which comes from $HOME or, failing that, the password database
 * entry for the real user id. When no home can be found, every home-based fallback returns the
 * unknown-path error through VM_TRY_ASSIGN.
 */
#include "base/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/os_error.h"

namespace vessmark {

namespace {

std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  // Unset, empty and relative values all count as absent. For example, a value of "cache" yields
  // nullopt.
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

std::optional<std::filesystem::path> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, so 16384 bytes are used instead.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir ||
      pw.pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

}  // namespace

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Result<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto home = absolute_var(env, "HOME")) return *home;
  if (auto home = password_database_home()) return *home;
  return unknown_path_error();
}

Result<std::filesystem::path> config_home(const EnvLookup& env) {
  if (auto dir = absolute_var(env, "XDG_CONFIG_HOME")) return *dir;
  VM_TRY_ASSIGN(auto home, home_dir(env));
  return home / ".config";
}

Result<std::filesystem::path> data_home(const EnvLookup& env) {
  if (auto dir = absolute_var(env, "XDG_DATA_HOME")) return *dir;
  VM_TRY_ASSIGN(auto home, home_dir(env));
  return home / ".local" / "share";
}

Result<std::filesystem::path> cache_home(const EnvLookup& env) {
  if (auto dir = absolute_var(env, "XDG_CACHE_HOME")) return *dir;
  VM_TRY_ASSIGN(auto home, home_dir(env));
  return home / ".cache";
}

// There is no home-based fallback here, so a missing or relative variable always gives the
// unknown-path error.
Result<std::filesystem::path> runtime_dir(const EnvLookup& env) {
  if (auto dir = absolute_var(env, "XDG_RUNTIME_DIR")) return *dir;
  return unknown_path_error();
}

}  // namespace vessmark
