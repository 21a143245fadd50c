/*
 * Serializes a JSON value and writes it to disk for settings files. Both write_json_file overloads
 * hand their value to one template. It creates the folder, renders the text in the chosen layout,
 * and replaces the file through its ".tmp" sibling. Each failure is wrapped in a JsonWriteError
 * naming the step it failed at.
 */
#include "base/settings_file.h"

namespace vessmark {

namespace {

template <typename J>
Result<std::string> text_of(const J& value, JsonLayout layout) {
  return layout == JsonLayout::compact ? json::to_compact(value) : json::to_pretty(value);
}

template <typename J>
Result<void, JsonWriteError> write(const std::filesystem::path& file, const J& value, JsonLayout layout) {
  using Step = JsonWriteError::Step;
  // The folder is made before the text is rendered, so a text failure can leave a new folder
  // behind but never touches the file.
  if (auto made = create_dir_all(file.parent_path()); !made.ok()) return JsonWriteError(Step::folder, made.error());
  auto text = text_of(value, layout);
  if (!text.ok()) return JsonWriteError(Step::text, text.error());
  if (auto replaced = replace_file(file, *text, with_extension(file, "tmp")); !replaced.ok())
    return JsonWriteError(Step::file, replaced.error());
  return {};
}

}  // namespace

Result<void, JsonWriteError> write_json_file(const std::filesystem::path& file, const Json& value, JsonLayout layout) {
  return write(file, value, layout);
}

Result<void, JsonWriteError> write_json_file(const std::filesystem::path& file, const OrderedJson& value,
                                             JsonLayout layout) {
  return write(file, value, layout);
}

}  // namespace vessmark
