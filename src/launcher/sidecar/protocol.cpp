#include "launcher/sidecar/protocol.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace vessmark::launcher {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_token_word(std::string_view text) {
  constexpr std::string_view word = "token";
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

bool is_token_key(std::string_view word) {
  static constexpr std::array<std::string_view, 6> keys = {"accesstoken",   "refreshtoken", "access_token",
                                                           "refresh_token", "idtoken",      "token"};
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) {
    if (key.size() != word.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
      if (lower(word[i]) != key[i]) return false;
    return true;
  });
}

// Where a value that begins at `at` ends. A quoted value ends after the
// quote that closes it: one preceded by an even number of backslashes, or,
// for a value quoted inside a quoted JSON text (\"…\"), the quote preceded
// by 4n+1 backslashes (4n+3 is a quote escaped within it). A bare value ends
// at the first separator.
std::size_t value_end(std::string_view text, std::size_t at, bool nested) {
  const std::size_t open = nested ? at + 2 : at + 1;
  if (nested || (at < text.size() && (text[at] == '"' || text[at] == '\''))) {
    const char quote = nested ? '"' : text[at];
    std::size_t backslashes = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++backslashes;
        continue;
      }
      const bool closes = text[i] == quote && (nested ? backslashes % 4 == 1 : backslashes % 2 == 0);
      if (closes) return i + 1;
      backslashes = 0;
    }
    return text.size();
  }
  std::size_t i = at;
  while (i < text.size() && std::string_view(",;&}] \t\r\n\"'\\").find(text[i]) == std::string_view::npos) ++i;
  return i;
}

}  // namespace

std::string redact_token_values(std::string_view text) {
  if (!contains_token_word(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i]) || (i > 0 && is_word_char(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t word_end = i;
    while (word_end < text.size() && is_word_char(text[word_end])) ++word_end;
    if (!is_token_key(text.substr(i, word_end - i))) {
      i = word_end;
      continue;
    }
    // The key's closing quote (plain or escaped), blanks, then ":" or "=".
    std::size_t j = word_end;
    if (j < text.size() && text[j] == '\\') ++j;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j >= text.size() || (text[j] != ':' && text[j] != '=')) {
      i = word_end;
      continue;
    }
    ++j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    const bool nested = j + 1 < text.size() && text[j] == '\\' && text[j + 1] == '"';
    const std::size_t end = value_end(text, j, nested);
    out.append(text.substr(copied, j - copied));
    if (nested) out += "\\\"***\\\"";
    else if (j < text.size() && (text[j] == '"' || text[j] == '\'')) out += "\"***\"";
    else out += "***";
    copied = end;
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

void redact_token_members(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (contains_token_word(text)) value = redact_token_values(text);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (is_token_key(key)) member = "***";
      else redact_token_members(member);
    }
  } else if (value.is_array()) {
    for (auto& element : value) redact_token_members(element);
  }
}

std::vector<std::string> engine_launch_arguments(const EngineLaunchArgs& args) {
  return {"--game-dir=" + args.game_dir, "--launcher-name=" + args.launcher_name,
          "--launcher-brand=" + args.launcher_brand};
}

std::uint64_t engine_method_timeout_secs(std::string_view method) {
  if (method == kMethodAuthLogin) return ENGINE_LOGIN_TIMEOUT_SECS;
  if (method == kMethodGameLaunch || method == kMethodJavaDownload || method == kMethodVersionsInstall)
    return ENGINE_LONG_TIMEOUT_SECS;
  return ENGINE_REQUEST_TIMEOUT_SECS;
}

Result<std::string> engine_request_line(std::uint64_t id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = id;
  request["method"] = std::string(method);
  request["params"] = params;
  VM_TRY_ASSIGN(std::string line, json::to_compact(request));
  line.push_back('\n');
  return line;
}

EngineOutputLine classify_engine_output_line(std::string_view line) {
  EngineOutputLine out;
  std::string_view trimmed = utf8::trim_white_space(line);
  if (trimmed.empty()) {
    out.kind = EngineOutputLine::Kind::blank;
    return out;
  }
  // The engine's own writer decides about repeated keys; the last one counts.
  json::ParseOptions options;
  options.allow_duplicate_keys = true;
  auto parsed = json::parse<Json>(trimmed, options);
  if (!parsed.ok()) {
    out.kind = EngineOutputLine::Kind::unreadable;
    out.text = std::string(trimmed);
    return out;
  }
  Json value = std::move(parsed).value();
  if (!value.is_object()) return out;
  if (auto it = value.find("id"); it != value.end()) {
    if (auto id = json::as_i64(*it)) {
      out.kind = EngineOutputLine::Kind::reply;
      out.id = *id;
      out.value = std::move(value);
      return out;
    }
  }
  if (auto it = value.find("event"); it != value.end() && it->is_string()) {
    out.kind = EngineOutputLine::Kind::event;
    out.event = it->get<std::string>();
    out.value = std::move(value);
  }
  return out;
}

LauncherResult<Json> decode_engine_reply(const Json& reply) {
  const bool ok = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
                  reply["ok"].get<bool>();
  if (ok) {
    auto it = reply.find("result");
    if (it == reply.end()) return Json(nullptr);
    return *it;
  }
  Json error = nullptr;
  if (reply.is_object())
    if (auto it = reply.find("error"); it != reply.end()) error = *it;
  // What the engine says of a failure reaches the page and the logs.
  LauncherError failure = launcher_error_from_engine(error);
  failure.message = redact_token_values(failure.message);
  if (failure.details) redact_token_members(*failure.details);
  return failure;
}

}  // namespace vessmark::launcher
