/*
 * Gives each test its own freshly created directory under /tmp and deletes it with everything
 * inside when the object is destroyed. Copying is disabled, so only one owner ever removes the
 * directory.
 */
#pragma once
// A fresh folder under /tmp for one test, removed afterwards, with small
// helpers to put and read files.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vessmark::launcher::testing_support {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vessmark-launcher-XXXXXX";
    // mkdtemp rewrites the trailing six X characters of tmpl in place, so tmpl then holds the
    // created name; if creation fails, path_ stays empty.
    if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  static void put(const std::filesystem::path& p, const std::string& bytes) {
    // Creating the parent directories first lets tests write to nested names in one call.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads to end of file; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vessmark::launcher::testing_support
