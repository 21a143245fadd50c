/*
 * Turns links of the app scheme into either a sign-in request id or a site URL, checking each
 * part: scheme, empty credentials, no port, query or fragment, a known host and a bounded id.
 * Route ids are percent-decoded, checked by Unicode category, then re-encoded byte by byte into
 * the route's template.
 */
#include "main/deep_link_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/json.h"
#include "base/utf8.h"

namespace vessmark::desktop {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Scheme, empty credentials, no port, query or fragment.
bool is_plain_app_link(const url::Url& url) {
  return url.scheme() == kAppScheme && url.username().empty() && url.password().empty() &&
         !url.port_number() && !url.query() && !url.fragment();
}

// Counts the code points of valid UTF-8.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), one per code point; e.g.
  // "aé" is three bytes and two code points.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string encode_id(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Every byte outside ASCII letters and digits is percent-encoded in upper-case hex, '-' and '_'
  // included; e.g. "é" (bytes C3 A9) becomes "%C3%A9".
  for (unsigned char c : id) {
    if (is_ascii_alnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_login_return(const url::Url& url) {
  if (url.scheme() != kAppScheme) return std::nullopt;
  if (url.host_text() != std::optional<std::string>(std::string(kLoginReturnHost))) return std::nullopt;
  if (!url.username().empty() || !url.password().empty() || url.port_number() || url.query() ||
      url.fragment()) {
    return std::nullopt;
  }
  std::string path = url.pathname();
  // The path must be "/" plus exactly 43 characters, a 44-byte pathname; since only ASCII is
  // accepted below, bytes and characters agree.
  if (path.size() != LOGIN_REQUEST_ID_LEN + 1 || path[0] != '/') return std::nullopt;
  for (std::size_t i = 1; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return std::nullopt;
  }
  return path.substr(1);
}

bool has_invalid_id_char(std::string_view id) {
  if (!utf8::is_valid_utf8(id)) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
  int32_t length = static_cast<int32_t>(id.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative code point for a malformed sequence.
    if (c < 0) return true;
    if (c == '-' || c == '_') continue;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    int8_t type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) continue;
    return true;
  }
  return false;
}

std::optional<url::Url> deep_link_route_url(const url::Url& url, const url::Url& site_url) {
  if (!is_plain_app_link(url)) return std::nullopt;
  if (!url.host_text()) return std::nullopt;
  const DeepLinkRoute* route = nullptr;
  for (const auto& candidate : DEEP_LINK_ROUTES) {
    if (candidate.kind == *url.host_text()) route = &candidate;
  }
  if (route == nullptr) return std::nullopt;
  std::string path = url.pathname();
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string id = url::percent_decode(std::string_view(path).substr(1));
  if (!utf8::is_valid_utf8(id)) return std::nullopt;
  std::size_t length = code_points(id);
  if (length < 1 || length > DEEP_LINK_ID_MAX_CHARS || has_invalid_id_char(id)) return std::nullopt;

  std::string target(route->path_template);
  const std::string encoded = encode_id(id);
  for (std::size_t at = target.find("{id}"); at != std::string::npos; at = target.find("{id}", at)) {
    target.replace(at, 4, encoded);
    // Moving past the inserted text means the search goes on after the replacement rather than
    // through it.
    at += encoded.size();
  }
  // Templates are root-relative paths, some with a query, so parsing them against site_url places
  // the result on the site's origin.
  auto resolved = url::parse(target, &site_url);
  if (!resolved.ok()) return std::nullopt;
  return std::move(resolved).value();
}

std::string login_return_script(std::string_view request_id) {
  // The request id is 43 characters of [A-Za-z0-9_-], so it is a plain
  // JSON string.
  auto quoted = json::to_compact(Json(std::string(request_id)));
  return "window.dispatchEvent(new CustomEvent('vessmark:desktop-login-return',{detail:{requestId:" +
         (quoted.ok() ? *quoted : std::string("\"\"")) + "}}))";
}

}  // namespace vessmark::desktop
