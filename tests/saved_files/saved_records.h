#pragma once
// The files the application writes in its per-user configuration folder,
// each with two records that differ from its fallback and from each other,
// written and read back by the application's own saving and loading code.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vessmark::saved_files {

struct SavedFile {
  std::string kind;            // the name the save loop is given
  std::filesystem::path file;  // inside the configuration folder
  // Saves record 0 or 1 into the configuration folder `folder`.
  std::function<Result<void>(const std::filesystem::path& folder, int record)> save;
  // Which record the component's loader takes from `folder` at start; none
  // when it falls back to its defaults.
  std::function<std::optional<int>(const std::filesystem::path& folder)> loaded;
};

const std::vector<SavedFile>& saved_files();
const SavedFile* saved_file(const std::string& kind);

}  // namespace vessmark::saved_files
