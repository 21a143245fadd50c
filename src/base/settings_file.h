#pragma once
// A small JSON file that keeps one settings record in a folder:
// ui-state.json, social-settings.json and launchers/minecraft.json are each
// one of these, read and written the same way.
//
//   inline constexpr SettingsFile<Preferences> kUiStateFile{"ui-state.json", 4096, JsonLayout::compact};
//   Result<Preferences> saved = kUiStateFile.read(kUiStateFile.in(folder));
//   VM_TRY(kUiStateFile.write(kUiStateFile.in(folder), preferences));
//
// Reading takes the whole file, at most `max_bytes` of it, as one JSON value
// (json::parse's rules: no byte-order mark, nothing after the value, no key
// twice) and decodes it strictly as the record (json::decode). Writing encodes
// the record with its keys in field order (json::encode), creates the file's
// folder and replaces the file through its ".tmp" sibling (replace_file), so
// that the file holds the old record or the new one, never a part of either.
// What the record's owner checks beyond the decoding (its rules, its
// fallback) stays with the owner.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/result.h"

namespace vessmark {

// compact: no white space; indented: two spaces a level, a blank after each
// colon, no line break after the last brace.
enum class JsonLayout { compact, indented };

// A failed write, and the step it failed at: the folder or the file (the
// system's text), or the value's text (a string in it is not UTF-8).
struct JsonWriteError : Error {
  enum class Step { folder, text, file };
  JsonWriteError() = default;
  JsonWriteError(Step at, Error error) : Error(std::move(error)), step(at) {}
  Step step = Step::file;
};

// Creates the folder of `file` and any missing above it, then replaces `file`
// with the text of `value` through its ".tmp" sibling.
Result<void, JsonWriteError> write_json_file(const std::filesystem::path& file, const Json& value, JsonLayout layout);
Result<void, JsonWriteError> write_json_file(const std::filesystem::path& file, const OrderedJson& value,
                                             JsonLayout layout);

template <class Record>
struct SettingsFile {
  std::string_view name;  // the file's name in its folder
  std::size_t max_bytes;  // a longer file is not read
  JsonLayout layout;

  std::filesystem::path in(const std::filesystem::path& folder) const { return folder / name; }

  // The record `file` holds; the failure when it is missing, no regular file,
  // longer than max_bytes, not one JSON value or not the record.
  Result<Record> read(const std::filesystem::path& file) const {
    VM_TRY_ASSIGN(std::string text, read_file_capped(file, max_bytes));
    return json::decode_text<Record>(text);
  }

  Result<void, JsonWriteError> write(const std::filesystem::path& file, const Record& record) const {
    return write_json_file(file, json::encode(record), layout);
  }
};

}  // namespace vessmark
