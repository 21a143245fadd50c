#pragma once
// Small-file helpers with the application's rules. Failures carry the OS text
// ("No such file or directory (os error 2)").
//
//   auto bytes = read_file_capped(dir / "ui-state.json", 4096);  // refused above 4096 bytes
//   VM_TRY(create_dir_all(dir));
//   VM_TRY(replace_file(dir / "ui-state.json", text, with_extension(dir / "ui-state.json", "tmp")));
//
// Only regular files (or symlinks to them) are read: a FIFO, a device or a
// socket in the place of a file is refused without waiting on it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vessmark {

// The error text of a file longer than the cap.
std::string file_too_large_text(std::size_t cap);

// The error text of a path that names something other than a regular file
// or a folder (a FIFO, a device, a socket).
inline constexpr std::string_view kNotRegularFileText = "not a regular file";

// Reads the whole file when it holds at most `cap` bytes. Reads no more than
// cap + 1 bytes: a longer file is refused without reading it whole. A folder,
// a missing file or a read error gives the OS text; a path that is no
// regular file gives kNotRegularFileText.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap);

// Reads the whole file, with the same refusals.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes every byte, then closes it.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` by writing `temp` (created or emptied), closing it and
// renaming it over `target`. The target is never left half written: when any
// step fails, or the process dies at any point, it keeps its previous
// content. Writers of the same target (threads or processes) take turns
// through a lock on `temp`, so each rename carries one whole write. A failed
// write removes its temporary file; a `temp` that is no regular file (a
// folder, a FIFO, a symlink) is left alone and the write fails. No flush to
// the disk is forced.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const std::filesystem::path& temp);

// "a/ui-state.json" -> "a/ui-state.tmp"; "a/name" -> "a/name.tmp".
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// Creates the folder and every missing parent; an existing folder is fine, an
// existing non-folder is an error.
Result<void> create_dir_all(const std::filesystem::path& path);

}  // namespace vessmark
