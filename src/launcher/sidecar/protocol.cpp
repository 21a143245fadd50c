#include "launcher/sidecar/protocol.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace vessmark::launcher {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `word` (lower case) occurs in `text` in any ASCII case.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// Texts that may hold something to hide: a token-like key (perhaps written
// with escapes) or a bearer credential.
bool may_hold_secrets(std::string_view text) {
  return contains_ignoring_case(text, "token") || contains_ignoring_case(text, "\\u") ||
         contains_ignoring_case(text, "bearer");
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

std::size_t backslashes_from(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  return i - at;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a word as written at `at`: a plain word character, or a
// JSON escape \uXXXX of one (behind as many backslashes as the levels of
// quoting it lies in). Its lower-case character and its length in the text;
// none otherwise.
std::optional<std::pair<char, std::size_t>> word_char_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  if (is_word_char(text[at])) return std::pair{lower(text[at]), std::size_t{1}};
  const std::size_t u = at + backslashes_from(text, at);
  if (u == at || u + 5 > text.size() || text[u] != 'u') return std::nullopt;
  int code = 0;
  for (std::size_t k = u + 1; k < u + 5; ++k) {
    const int digit = hex_value(text[k]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + digit;
  }
  if (code >= 0x80 || !is_word_char(static_cast<char>(code))) return std::nullopt;
  return std::pair{lower(static_cast<char>(code)), u + 5 - at};
}

// A quote that delimits a text quoted `level_slashes` deep: the plain quote
// (no backslashes), or \" for a JSON text inside a quoted text, \\\" one
// level further. A quote behind `run` backslashes is such a delimiter when
// the backslashes before it, less the escaped pairs of that level, are
// exactly the level's own.
bool delimits(std::size_t run, std::size_t level_slashes) { return run % (2 * (level_slashes + 1)) == level_slashes; }
// The quote that closes the text this level lies in (none at the top level).
bool closes_enclosing(std::size_t run, std::size_t level_slashes) {
  return level_slashes > 0 && run % (level_slashes + 1) == (level_slashes - 1) / 2;
}

// Where a value that begins at `at` ends, for a key whose quotes stand
// behind `level_slashes` backslashes. A quoted value ends after its closing
// quote; an array or object after the bracket that closes it (brackets inside
// its quoted texts do not count); a bare value at the first separator. Each
// ends at the latest where the text this level lies in closes, or at the end.
std::size_t value_end(std::string_view text, std::size_t at, std::size_t level_slashes) {
  const std::size_t run = backslashes_from(text, at);
  const std::size_t quote_at = at + run;
  if (quote_at < text.size() && (text[quote_at] == '"' || (run == 0 && text[quote_at] == '\''))) {
    const char quote = text[quote_at];
    for (std::size_t i = quote_at + 1; i < text.size();) {
      const std::size_t r = backslashes_from(text, i);
      const std::size_t q = i + r;
      if (q >= text.size()) break;
      if (text[q] == quote && delimits(r, run)) return q + 1;
      if (text[q] == '"' && closes_enclosing(r, run)) return i;
      i = q + 1;
    }
    return text.size();
  }
  if (at < text.size() && (text[at] == '[' || text[at] == '{')) {
    std::size_t depth = 0;
    bool in_text = false;
    for (std::size_t i = at; i < text.size();) {
      const std::size_t r = backslashes_from(text, i);
      const std::size_t q = i + r;
      if (q < text.size() && text[q] == '"') {
        if (closes_enclosing(r, level_slashes)) return i;
        if (delimits(r, level_slashes)) in_text = !in_text;
        i = q + 1;
        continue;
      }
      if (r > 0) {
        i = q;
        continue;
      }
      const char c = text[i++];
      if (in_text) continue;
      if (c == '[' || c == '{') ++depth;
      else if ((c == ']' || c == '}') && --depth == 0) return i;
    }
    return text.size();
  }
  std::size_t i = at;
  while (i < text.size() && std::string_view(",;&}] \t\r\n\"'\\").find(text[i]) == std::string_view::npos) ++i;
  return i;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The credential after "Bearer" and blanks: the characters a bearer token is
// made of, then any '=' padding.
std::size_t bearer_credential_end(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && (is_word_char(text[i]) || std::string_view("-.~+/").find(text[i]) != std::string_view::npos))
    ++i;
  if (i == at) return at;
  while (i < text.size() && text[i] == '=') ++i;
  return i;
}

}  // namespace

std::string redact_token_values(std::string_view text) {
  if (!may_hold_secrets(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  auto hide = [&](std::size_t from, std::size_t to, std::string_view shown) {
    out.append(text.substr(copied, from - copied));
    out += shown;
    copied = to;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_char_at(text, i)) {
      // An escape such as \n or \" ends a word: what follows starts one.
      const std::size_t run = backslashes_from(text, i);
      i += run > 0 && i + run < text.size() && std::string_view("bfnrt\"/").find(text[i + run]) != std::string_view::npos
               ? run + 1
               : std::max<std::size_t>(run, 1);
      continue;
    }
    std::string word;
    std::size_t word_end = i;
    while (auto c = word_char_at(text, word_end)) {
      word.push_back(c->first);
      word_end += c->second;
    }
    i = word_end;
    if (word == "bearer") {
      std::size_t j = word_end;
      while (j < text.size() && is_blank(text[j])) ++j;
      const std::size_t end = bearer_credential_end(text, j);
      if (j > word_end && end > j) {
        hide(j, end, "***");
        i = end;
      }
      continue;
    }
    if (!is_token_key(word)) continue;
    // The key's closing quote (plain, or behind the backslashes of a key
    // quoted inside a quoted text), blanks, then ":" or "=".
    std::size_t j = word_end;
    std::size_t level_slashes = 0;
    const std::size_t run = backslashes_from(text, j);
    if (j + run < text.size() && (text[j + run] == '"' || (run == 0 && text[j] == '\''))) {
      level_slashes = run;
      j += run + 1;
    }
    while (j < text.size() && is_blank(text[j])) ++j;
    if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
    ++j;
    while (j < text.size() && is_blank(text[j])) ++j;
    const std::size_t end = value_end(text, j, level_slashes);
    const std::size_t value_run = backslashes_from(text, j);
    const bool quoted = j + value_run < text.size() &&
                        (text[j + value_run] == '"' || (value_run == 0 && text[j] == '\''));
    if (quoted) {
      // The value keeps its quotes as written (a single quote shows as a double one).
      const std::string quote = std::string(value_run, '\\') + '"';
      hide(j, end, quote + "***" + quote);
    } else {
      hide(j, end, "***");
    }
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

void redact_token_members(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (may_hold_secrets(text)) value = redact_token_values(text);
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
