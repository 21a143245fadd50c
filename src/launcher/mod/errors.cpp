/*
 * Builds and renders LauncherError values. Constructors wrap a code and message, converters turn
 * base I/O or JSON errors and engine error objects into LauncherErrors through fill_template, and
 * the last two functions render an error as a JSON object or a bracketed line of text.
 */
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

// Scans left to right and puts the next value in place of each "{}"; once the values run out, any
// further "{}" is copied literally, and extra values are ignored. For example, "a {} b {}" with
// only "x" gives "a x b {}".
std::string fill_template(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != values.end()) {
      out.append(*next++);
      ++i;
      continue;
    }
    out.push_back(pattern[i]);
  }
  return out;
}

LauncherError launcher_error_new(std::string_view code, std::string_view message) {
  return LauncherError{std::string(code), std::string(message), std::nullopt};
}

LauncherError launcher_error_new_owned(std::string_view code, std::string message) {
  return LauncherError{std::string(code), std::move(message), std::nullopt};
}

LauncherError launcher_error_with_details(LauncherError error, Json details) {
  error.details = std::move(details);
  return error;
}

LauncherError launcher_error_from_io(Error io) {
  return launcher_error_new_owned(kIoCode, fill_template(kIoTemplate, {io.message()}));
}

LauncherError launcher_error_from_json(Error json) {
  return launcher_error_new_owned(kJsonCode, fill_template(kJsonTemplate, {json.message()}));
}

// Starts from INTERNAL and the fixed no-description message, so a non-object reply keeps both;
// each field is taken only when it has the right type, and a null "details" counts as absent.
LauncherError launcher_error_from_engine(const Json& error) {
  LauncherError out;
  out.code = std::string(kInternalCode);
  out.message = std::string(kEngineErrorWithoutMessage);
  if (!error.is_object()) return out;
  if (auto it = error.find("code"); it != error.end() && it->is_string()) out.code = it->get<std::string>();
  if (auto it = error.find("message"); it != error.end() && it->is_string())
    out.message = it->get<std::string>();
  if (auto it = error.find("details"); it != error.end() && !it->is_null()) out.details = *it;
  return out;
}

// The "details" key is written only when the optional holds a value, so a missing details never
// appears as null.
Json launcher_error_to_json(const LauncherError& error) {
  Json out = Json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.details) out["details"] = *error.details;
  return out;
}

std::string launcher_error_text(const LauncherError& error) {
  return "[" + error.code + "] " + error.message;
}

}  // namespace vessmark::launcher
