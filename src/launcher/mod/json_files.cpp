#include "launcher/mod/json_files.h"

#include "base/concurrency.h"
#include "base/files.h"

namespace vessmark::launcher {

namespace {

template <typename J>
LauncherResult<void> write_atomic(const std::filesystem::path& path, const J& value) {
  // A bare root or an empty path names no file inside a folder, and a bare
  // name would land in whatever the working folder is.
  std::filesystem::path parent = path.parent_path();
  if (!path.has_filename() || parent.empty()) return launcher_error_new(kInternalCode, kInvalidPathMessage);
  VM_TRY(io_result(create_dir_all(parent)));
  VM_TRY_ASSIGN(std::string text, json_result(json::to_pretty(value)));
  return io_result(replace_file(path, text, with_extension(path, "tmp")));
}

}  // namespace

LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const Json& value) {
  return write_atomic(path, value);
}

LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const OrderedJson& value) {
  return write_atomic(path, value);
}

std::uint64_t now_unix_millis() { return unix_millis(wall_clock()); }

}  // namespace vessmark::launcher
