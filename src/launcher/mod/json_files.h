#pragma once
// The launcher's small JSON files: replaced whole through a ".tmp" sibling,
// written indented by two spaces with no line break after the last brace.
#include <cstdint>
#include <filesystem>

#include "base/json.h"
#include "base/settings_file.h"
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

// Creates the parent folder when needed, writes the sibling with the
// extension "tmp" and renames it over `path`. INTERNAL "Ruta inválida" for a
// path without a parent folder (a bare file name included); IO for the
// folder, the write and the rename (the target is untouched and a failed write
// leaves no sibling behind);
// JSON when the value cannot be written.
LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const Json& value);
LauncherResult<void> write_json_atomic(const std::filesystem::path& path, const OrderedJson& value);

// The launcher's files are written indented (base/settings_file.h), by the
// two steps of write_json_atomic: the path check (INTERNAL "Ruta inválida"
// for a path without a parent folder), then the write, whose failure becomes
// JSON for the value's text and IO for the folder and the file.
LauncherResult<void> check_launcher_file_path(const std::filesystem::path& path);
LauncherResult<void> launcher_write_result(Result<void, JsonWriteError> written);

// Wall-clock milliseconds since the Unix epoch (0 before 1970).
std::uint64_t now_unix_millis();

}  // namespace vessmark::launcher
