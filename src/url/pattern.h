#pragma once
// The part of URL Pattern matching that the command grants use: a
// constructor string such as "https://site.example/*" whose protocol,
// hostname and port are literals and whose pathname is a literal, optionally
// ending in "*". Components the string does not write match anything, and
// any component may be "*" as a whole. Every other pattern feature (named
// groups, regular expressions, groups in braces, modifiers, escapes,
// wildcards inside a component, credentials, relative patterns) is refused
// with an error naming it.
//
//   VM_TRY_ASSIGN(auto site, url::UrlPattern::parse("https://site.example/*"));
//   site.test(url::parse("https://site.example/a?b#c").value());  // true
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace vessmark::url {

// Beginning of the error text for a pattern that uses a feature this matcher
// does not implement; the feature follows.
inline constexpr std::string_view kUnsupportedPatternFeature = "URL pattern feature not supported: ";
// Beginning of the error text for a pattern that no URL Pattern accepts.
inline constexpr std::string_view kInvalidPattern = "Invalid URL pattern: ";

class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view constructor_string);

  bool test(const Url& url) const;

  // Each component as a pattern string: "*" for a wildcard, else the
  // canonical literal (with URL Pattern's escapes) and a trailing "*" for a
  // pathname prefix.
  std::string protocol() const { return protocol_.pattern_string(); }
  std::string username() const { return username_.pattern_string(); }
  std::string password() const { return password_.pattern_string(); }
  std::string hostname() const { return hostname_.pattern_string(); }
  std::string port() const { return port_.pattern_string(); }
  std::string pathname() const { return pathname_.pattern_string(); }
  std::string search() const { return search_.pattern_string(); }
  std::string hash() const { return hash_.pattern_string(); }

  // One compiled component (internal to the matcher).
  struct Component {
    enum class Kind : unsigned char { kWildcard, kExact, kPrefix };
    Kind kind = Kind::kWildcard;
    std::string text;  // the literal, or the prefix before the final "*"

    bool matches(std::string_view value) const;
    std::string pattern_string() const;
  };

 private:
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace vessmark::url
