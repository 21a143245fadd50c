#pragma once
// Small-file helpers with the application's rules. Failures carry the OS text
// ("No such file or directory (os error 2)").
//
//   auto bytes = read_file_capped(dir / "ui-state.json", 4096);  // refused above 4096 bytes
//   VM_TRY(create_dir_all(dir));
//   VM_TRY(replace_file(dir / "ui-state.json", text, with_extension(dir / "ui-state.json", "tmp")));
//   VM_TRY(write_file(dir / "social-settings.json", text));   // in place, no temporary file
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vessmark {

// The error text of a file longer than the cap.
std::string file_too_large_text(std::size_t cap);

// Reads the whole file when it holds at most `cap` bytes. Reads no more than
// cap + 1 bytes: a longer file is refused without reading it whole. A folder,
// a missing file or a read error gives the OS text.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap);

// Reads the whole file.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes every byte, then closes it.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` by writing `temp` (created or truncated), closing it and
// renaming it over `target`. The target is never left half written: when any
// step fails it keeps its previous content. A temporary file written before a
// failed rename is left where it is. No flush to the disk is forced.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const std::filesystem::path& temp);

// "a/ui-state.json" -> "a/ui-state.tmp"; "a/name" -> "a/name.tmp".
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// Creates the folder and every missing parent; an existing folder is fine, an
// existing non-folder is an error.
Result<void> create_dir_all(const std::filesystem::path& path);

}  // namespace vessmark
