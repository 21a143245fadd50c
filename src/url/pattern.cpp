/*
 * Compiles a URL Pattern constructor string into one Component for each part of a URL, then
 * matches Urls against those Components. parse splits the string into protocol, hostname, port,
 * pathname, search and hash, and uses check_syntax to refuse syntax this matcher does not support.
 * Each literal is canonicalized by the same host parser, path parser or Url setters that produce
 * the values test compares it with, so a literal and a parsed URL agree byte for byte. parse never
 * sets username and password, so those always stay wildcards.
 */
#include "url/pattern.h"

#include <optional>

#include "url/encoding.h"
#include "url/host.h"
#include "url/parser_internal.h"

namespace vessmark::url {
namespace {

using Kind = UrlPattern::Component::Kind;

// The message is kUnsupportedPatternFeature, then the feature, then the whole pattern in quotes,
// so callers can recognise the error by its beginning.
Error unsupported(std::string_view feature, std::string_view pattern) {
  return make_error(std::string(kUnsupportedPatternFeature) + std::string(feature) + " in \"" +
                    std::string(pattern) + "\"");
}

Error invalid(std::string_view what, std::string_view pattern) {
  return make_error(std::string(kInvalidPattern) + std::string(what) + " in \"" +
                    std::string(pattern) + "\"");
}

// Only the protocol decides which parsing and canonicalizing rules parse uses; a wildcard protocol
// is treated as special without calling this.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// A ":" followed by one of these starts a named group.
bool starts_name(char c) {
  auto b = static_cast<unsigned char>(c);
  // Any byte from 0x80 up counts, so a ":" followed by the first byte of a non-ASCII character is
  // also refused as a named group.
  return detail::is_ascii_alpha(b) || c == '_' || c == '$' || b >= 0x80;
}

// Refuses the pattern syntax that a component may not use here. "*" is
// allowed as the whole component, or last when `trailing_star` is set.
std::optional<Error> check_syntax(std::string_view text, bool trailing_star,
                                  std::string_view pattern) {
  // The scan stops at the first offending character, so only that one feature is named in the
  // error.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        return unsupported("escaped character", pattern);
      case '(':
      case ')':
        return unsupported("regular expression group", pattern);
      case '{':
      case '}':
        return unsupported("group in braces", pattern);
      case '+':
      case '?':
        return unsupported("modifier", pattern);
      case ':':
        // A ":" with no name after it, as in "[::1]" or a trailing ":", is an ordinary literal
        // character.
        if (i + 1 < text.size() && starts_name(text[i + 1]))
          return unsupported("named group", pattern);
        break;
      case '*':
        if (text.size() == 1) break;
        if (trailing_star && i + 1 == text.size()) break;
        return unsupported("wildcard inside a component", pattern);
      default:
        break;
    }
  }
  return std::nullopt;
}

std::string canonical_pathname(std::string_view value, bool special) {
  // An empty pathname stays empty in both branches, so the special branch never sees an empty
  // value and the front() call on the next line is safe.
  if (value.empty()) return {};
  if (!special) {
    std::string out;
    // A non-special path is only percent-encoded with the C0 control set, without dot-segment
    // handling.
    const detail::PreparedInput input(value, false);
    detail::append_percent_encoded(out, input.bytes(), detail::EncodeSet::kC0Control);
    return out;
  }
  const bool leading_slash = value.front() == '/';
  // The path parser starts at kPathStart, so it is given text that begins with "/"; the two added
  // bytes are removed again on the last line. For example "foo" becomes "/-foo", which parses to
  // "/-foo" and returns "foo".
  std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  Url dummy;
  const detail::PreparedInput input(modified, false);
  (void)detail::run_parser(input.bytes(), nullptr, dummy, State::kPathStart);
  std::string path = dummy.pathname();
  return leading_slash ? path : path.substr(2);
}

std::string canonical_query_or_fragment(std::string_view value, bool fragment) {
  if (value.empty()) return {};
  Url dummy;
  // The setters run the URL parser in the query or fragment state, so the literal gets exactly the
  // encoding that a parsed URL's query or fragment would get.
  if (fragment)
    dummy.set_fragment(value);
  else
    dummy.set_query(value);
  return fragment ? *dummy.fragment() : *dummy.query();
}

// Escapes the characters that URL Pattern syntax gives a meaning.
std::string escape_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each byte that has a meaning in pattern syntax gets one backslash before it, so "a+b" is
    // written as "a\+b".
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool UrlPattern::Component::matches(std::string_view value) const {
  switch (kind) {
    case Kind::kWildcard:
      return true;
    case Kind::kExact:
      return value == text;
    case Kind::kPrefix:
      // substr clamps to the value's length, so a value shorter than the prefix yields a shorter
      // string and compares unequal.
      return value.substr(0, text.size()) == text;
  }
  return false;
}

std::string UrlPattern::Component::pattern_string() const {
  switch (kind) {
    case Kind::kWildcard:
      return "*";
    case Kind::kExact:
      return escape_pattern(text);
    case Kind::kPrefix:
      return escape_pattern(text) + "*";
  }
  return {};
}

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  // Protocol: up to the first ":" that does not start a named group.
  size_t colon = pattern.find(':');
  // A pattern with no ":" or starting with one has no protocol and is rejected as relative.
  if (colon == std::string_view::npos || colon == 0)
    return invalid("a pattern needs a protocol (relative patterns are not supported)", pattern);
  // This catches patterns such as "https:name", where the first ":" would open a named group.
  if (colon + 1 < pattern.size() && starts_name(pattern[colon + 1]))
    return unsupported("named group", pattern);
  std::string_view protocol = pattern.substr(0, colon);
  if (auto error = check_syntax(protocol, false, pattern)) return *error;
  // A "/", "?" or "#" before the first ":" means the colon belongs to a later component, so the
  // pattern has no protocol.
  if (protocol.find_first_of("/?#") != std::string_view::npos)
    return invalid("a pattern needs a protocol (relative patterns are not supported)", pattern);

  UrlPattern result;
  // With protocol "*" this stays true, so the hostname is parsed and the pathname canonicalized by
  // the special rules.
  bool special = true;  // a wildcard protocol matches the special schemes
  if (protocol != "*") {
    std::string scheme;
    for (size_t i = 0; i < protocol.size(); ++i) {
      char32_t c = static_cast<unsigned char>(protocol[i]);
      // The scheme grammar is applied: a letter first, then letters, digits, "+", "-" or "."; the
      // scheme is stored lowercased, so "HTTPS" becomes "https".
      bool ok = detail::is_ascii_alpha(c) ||
                (i > 0 && (detail::is_ascii_digit(c) || c == '+' || c == '-' || c == '.'));
      if (!ok) return invalid("protocol", pattern);
      scheme += static_cast<char>(detail::ascii_lower(c));
    }
    special = is_special(scheme);
    result.protocol_ = {Kind::kExact, scheme};
  }

  std::string_view rest = pattern.substr(colon + 1);
  std::optional<std::string_view> hostname, port, pathname, search, hash;
  // The hash is split off first and the search after it, so a "?" inside the hash stays part of
  // the hash.
  size_t hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    hash = rest.substr(hash_at + 1);
    rest = rest.substr(0, hash_at);
  }
  // "?" starts the search unless it follows "*", where it is a modifier.
  size_t search_at = rest.find('?');
  if (search_at != std::string_view::npos) {
    if (search_at > 0 && rest[search_at - 1] == '*') return unsupported("modifier", pattern);
    search = rest.substr(search_at + 1);
    rest = rest.substr(0, search_at);
  }

  bool authority = false;
  // Special schemes take an authority even without "//", so "https:site.example/a" gets the
  // hostname "site.example".
  if (rest.substr(0, 2) == "//") {
    authority = true;
    rest.remove_prefix(2);
  } else if (special) {
    authority = true;
  }
  if (authority) {
    size_t path_at = rest.find('/');
    std::string_view host_port = rest.substr(0, path_at);
    if (path_at != std::string_view::npos) pathname = rest.substr(path_at);
    // Credentials are refused rather than matched, since username_ and password_ are never filled
    // in.
    if (host_port.find('@') != std::string_view::npos)
      return unsupported("credentials", pattern);
    size_t port_at = std::string_view::npos;
    // For a bracketed IPv6 host, the port's ":" is searched for only after the "]". A "[" with no
    // "]" leaves port_at at npos, so the whole text becomes the hostname and is left for
    // parse_host to judge.
    size_t bracket_end = !host_port.empty() && host_port.front() == '[' ? host_port.find(']') : 0;
    if (bracket_end != std::string_view::npos) port_at = host_port.find(':', bracket_end);
    hostname = host_port.substr(0, port_at);
    if (port_at != std::string_view::npos) port = host_port.substr(port_at + 1);
  } else {
    hostname = std::string_view();
    pathname = rest;
  }

  // Components the string does not reach are wildcards; those it skips over
  // on the way to a later one are empty.
  if (!port) port = std::string_view();
  // The port was made an empty literal just above, so a pattern that names a host but no port only
  // matches URLs with no explicit port, such as the scheme's default. A pathname that is skipped
  // over becomes "/" for special schemes, matching what the URL parser stores.
  if (!pathname && (search || hash)) pathname = special ? "/" : "";
  if (!search && hash) search = std::string_view();

  // Hostname.
  if (auto error = check_syntax(*hostname, false, pattern)) return *error;
  if (*hostname == "*") {
    // An empty Component is a wildcard, because Kind defaults to kWildcard.
    result.hostname_ = {};
  } else if (hostname->empty()) {
    result.hostname_ = {Kind::kExact, ""};
  } else {
    // The hostname is canonicalized by the URL host parser, with the second argument set for
    // non-special schemes, so for example "SITE.example" is stored as the parser serializes it.
    auto host = detail::parse_host(*hostname, !special);
    if (!host) return invalid("hostname", pattern);
    result.hostname_ = {Kind::kExact, host->serialized};
  }

  // Port.
  if (auto error = check_syntax(*port, false, pattern)) return *error;
  if (*port == "*") {
    result.port_ = {};
  } else {
    std::string digits;
    // The check after each digit keeps number at or below 655359, so the uint32_t never overflows;
    // leading zeros are accepted, so "0080" gives 80.
    uint32_t number = 0;
    for (char c : *port) {
      if (!detail::is_ascii_digit(static_cast<unsigned char>(c))) return invalid("port", pattern);
      number = number * 10 + static_cast<uint32_t>(c - '0');
      if (number > 65535) return invalid("port", pattern);
    }
    if (!port->empty()) {
      auto fallback = result.protocol_.kind == Kind::kExact ? default_port(result.protocol_.text)
                                                            : std::nullopt;
      if (!fallback || *fallback != number) digits = std::to_string(number);
    }
    result.port_ = {Kind::kExact, digits};
  }

  // Pathname, search and hash.
  if (pathname) {
    if (auto error = check_syntax(*pathname, true, pattern)) return *error;
    // A pathname of "*" is a wildcard; a pathname ending in "*" becomes a prefix of the canonical
    // literal before the star.
    if (*pathname == "*") {
      result.pathname_ = {};
    } else if (!pathname->empty() && pathname->back() == '*') {
      std::string_view literal = pathname->substr(0, pathname->size() - 1);
      // In a special pathname a "/" before the wildcard is its prefix and is
      // canonicalized apart from the text before it.
      if (special && !literal.empty() && literal.back() == '/')
        result.pathname_ = {Kind::kPrefix,
                            canonical_pathname(literal.substr(0, literal.size() - 1), true) + "/"};
      else
        result.pathname_ = {Kind::kPrefix, canonical_pathname(literal, special)};
    } else {
      result.pathname_ = {Kind::kExact, canonical_pathname(*pathname, special)};
    }
  }
  if (search) {
    if (auto error = check_syntax(*search, false, pattern)) return *error;
    // A "*" search or hash leaves its Component as a wildcard; any other value is compared exactly
    // after canonicalization.
    if (*search != "*") result.search_ = {Kind::kExact, canonical_query_or_fragment(*search, false)};
  }
  if (hash) {
    if (auto error = check_syntax(*hash, false, pattern)) return *error;
    if (*hash != "*") result.hash_ = {Kind::kExact, canonical_query_or_fragment(*hash, true)};
  }
  return result;
}

bool UrlPattern::test(const Url& url) const {
  // An absent query or fragment is compared as an empty string, so the pattern "x?" matches both
  // "x" and "x?".
  return protocol_.matches(url.scheme()) && username_.matches(url.username()) &&
         password_.matches(url.password()) && hostname_.matches(url.hostname()) &&
         port_.matches(url.port()) && pathname_.matches(url.pathname()) &&
         search_.matches(url.query().value_or(std::string())) &&
         hash_.matches(url.fragment().value_or(std::string()));
}

}  // namespace vessmark::url
