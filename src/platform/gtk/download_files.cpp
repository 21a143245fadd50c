/*
 * Picks a download folder, turns a page's suggested file name into a plain local name, and moves
 * finished downloads into place without ever replacing a file. A caller creates a staging folder
 * with make_staging_folder, lets the engine write into it, calls publish_download to move the file
 * out under the first free numbered candidate from numbered_name, and then removes the staging
 * folder with discard_staging. safe_download_name and numbered_name share extension_start, so a
 * shortened name and its numbered candidates keep the same extension. No state is shared between
 * calls: each step works only on the paths it is given.
 */
#include "platform/gtk/download_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"
#include "base/os_error.h"

namespace vessmark::platform::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackName = "download";
// With 200 bytes for the name, " (9999)" still fits under the usual 255-byte file name limit.
constexpr std::size_t kMaxNameBytes = 200;  // room for " (n)" under NAME_MAX
constexpr std::string_view kStagingPrefix = ".vessmark-download-";
// The candidates tried before giving up.
constexpr unsigned kMaxCandidates = 10000;

// Where the extension of `name` begins (its last dot, or ".tar." before a
// short last one); npos for none. A leading dot starts no extension.
std::size_t extension_start(std::string_view name) {
  // The last dot is taken first; a dot at position 0 (".bashrc") is a hidden-file marker, not an
  // extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  std::size_t tar = name.rfind(".tar.");
  // ".tar." directly before the last dot widens the extension: for "archive.tar.gz" the dot is at
  // 11 and ".tar." at 7, 7 + 4 == 11, so ".tar.gz" stays whole.
  if (tar != std::string_view::npos && tar > 0 && tar + 4 == dot) return tar;
  return dot;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts `text` to at most `bytes`, at a UTF-8 character boundary.
std::string_view cut(std::string_view text, std::size_t bytes) {
  // Because text.size() > bytes here, text[bytes] is in range; stepping back past continuation
  // bytes keeps a multi-byte character from being split.
  if (text.size() <= bytes) return text;
  while (bytes > 0 && continuation(static_cast<unsigned char>(text[bytes]))) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

fs::path download_folder(const char* configured, const fs::path& home) {
  // Only an absolute path is used; null, empty or relative values fall back to home/Downloads.
  if (configured != nullptr && configured[0] == '/') return fs::path(configured);
  return home / "Downloads";
}

std::string safe_download_name(std::string_view suggested) {
  // Both '/' and '\\' count as separators, so "..\\x.pdf" or "a/b/report.pdf" leave only the last
  // component.
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  // Bytes 0x80 and above are kept, so UTF-8 text survives; only ASCII control bytes and DEL are
  // dropped.
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  // Trimming can leave nothing, e.g. " . " becomes empty and gives "download".
  if (name.empty() || name == "." || name == "..") return std::string(kFallbackName);
  if (name.size() > kMaxNameBytes) {
    std::size_t ext = extension_start(name);
    std::string_view extension = ext == std::string::npos ? std::string_view() : std::string_view(name).substr(ext);
    // An extension over 100 bytes is not worth keeping, so the whole name is cut as a stem
    // instead.
    if (extension.size() > kMaxNameBytes / 2) extension = {};
    std::string stem(cut(std::string_view(name).substr(0, name.size() - extension.size()),
                         kMaxNameBytes - extension.size()));
    name = stem + std::string(extension);
  }
  return name;
}

// n = 0 is the name unchanged; n = 2 on "report.pdf" gives "report (2).pdf".
std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t ext = extension_start(name);
  std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
  std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

Result<fs::path> make_staging_folder(const fs::path& folder) {
  VM_TRY(create_dir_all(folder));
  std::string pattern = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place in the writable buffer and creates the folder with mode
  // 0700, so pattern now holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) return last_os_error();
  return fs::path(pattern);
}

Result<fs::path> publish_download(const fs::path& staged, const fs::path& folder, std::string_view name) {
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    fs::path target = folder / numbered_name(name, n);
    // RENAME_NOREPLACE makes the rename fail with EEXIST rather than replace; EEXIST moves on to
    // the next candidate.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return last_os_error();
    // A file system without a refusing rename: a new link fails on any
    // existing name just as well.
    if (::link(staged.c_str(), target.c_str()) == 0) {
      (void)::unlink(staged.c_str());
      // Once the link succeeds the file exists under its new name, so a failed unlink of the
      // staged copy does not fail the publish.
      return target;
    }
    if (errno != EEXIST) return last_os_error();
  }
  // Reached only after every candidate from "name" to "name (9999)" was taken.
  return Error("no free name for " + std::string(name) + " in " + folder.string());
}

void discard_staging(const fs::path& staging) {
  std::error_code ec;
  // Errors are collected into ec and ignored, so a missing or unreadable folder just removes
  // nothing.
  for (const auto& entry : fs::directory_iterator(staging, ec)) {
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
  (void)::rmdir(staging.c_str());
}

}  // namespace vessmark::platform::gtk
