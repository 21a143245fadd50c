#pragma once
// Where a download's bytes go on the disk. A download never removes or
// replaces a file: it is written into a staging folder of its own (created
// with a fresh name beside its destination, mode 0700) and moved, once
// complete, to the first free name of the download folder ("report.pdf",
// "report (1).pdf", ...), each name tried by a move that refuses to replace.
// A download that fails or is cancelled takes its staging folder with it.
//
//   VM_TRY_ASSIGN(auto staging, make_staging_folder(downloads));
//   ... the engine writes staging / name ...
//   VM_TRY_ASSIGN(auto saved, publish_download(staging / name, downloads, name));
//   discard_staging(staging);
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vessmark::platform::gtk {

// The download folder: `configured` (the user's XDG download folder) when
// set, else "Downloads" in `home`.
std::filesystem::path download_folder(const char* configured, const std::filesystem::path& home);

// A plain file name for the name a page suggested: its last path component,
// without control characters, at most 200 bytes (cut at a character
// boundary, its extension kept); "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The n-th candidate for `name`: n = 0 is the name itself, then "stem (n).ext"
// ("report (1).pdf", "archive (2).tar.gz" for "archive.tar.gz", ".bashrc (1)").
std::string numbered_name(std::string_view name, unsigned n);

// Creates `folder` (and its parents) when missing, then a staging folder of a
// fresh name inside it.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& folder);

// Moves `staged` into `folder` under the first free candidate of `name`;
// never replaces anything. The path it now has.
Result<std::filesystem::path> publish_download(const std::filesystem::path& staged,
                                               const std::filesystem::path& folder, std::string_view name);

// Removes a staging folder and whatever it holds (only plain entries: the
// engine writes files there, nothing else).
void discard_staging(const std::filesystem::path& staging);

}  // namespace vessmark::platform::gtk
