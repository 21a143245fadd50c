#include "base/executable_path.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "base/os_error.h"

namespace vessmark {

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  // The kernel marks a program file that was removed after the start.
  static constexpr std::string_view kDeleted = " (deleted)";
  const std::string text = path.string();
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) return os_error(ENOENT);
  if (!path.is_absolute()) return os_error(ENOENT);
  return path;
}

}  // namespace vessmark
