#include "launcher/mod/json_files.h"

#include "base/concurrency.h"

namespace vessmark::launcher {

LauncherResult<void> check_launcher_file_path(const std::filesystem::path& path) {
  // A bare root or an empty path names no file inside a folder, and a bare
  // name would land in whatever the working folder is.
  if (!path.has_filename() || path.parent_path().empty()) return launcher_error_new(kInternalCode, kInvalidPathMessage);
  return {};
}

LauncherResult<void> launcher_write_result(Result<void, JsonWriteError> written) {
  if (written.ok()) return {};
  const bool text = written.error().step == JsonWriteError::Step::text;
  Error error = std::move(written).error();
  return text ? launcher_error_from_json(std::move(error)) : launcher_error_from_io(std::move(error));
}

LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const Json& value) {
  VM_TRY(check_launcher_file_path(path));
  return launcher_write_result(write_json_file(path, value, JsonLayout::indented));
}

LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const OrderedJson& value) {
  VM_TRY(check_launcher_file_path(path));
  return launcher_write_result(write_json_file(path, value, JsonLayout::indented));
}

std::uint64_t now_unix_millis() { return unix_millis(wall_clock()); }

}  // namespace vessmark::launcher
