#pragma once
// URLs as browsers parse them: the WHATWG basic URL parser, serializer,
// origins and the component setters the application uses.
//
//   VM_TRY_ASSIGN(url::Url site, url::parse("https://example.com:443/a/../b?q#f"));
//   site.href();      // "https://example.com/b?q#f"
//   site.origin().ascii_serialization();  // "https://example.com"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vessmark::url {

// Text of the error that `parse` returns for input that is no URL.
inline constexpr std::string_view kInvalidUrl = "Invalid URL";

// An origin: a (scheme, host, port) tuple, or opaque. An opaque origin is
// equal to no origin at all, itself included.
class Origin {
 public:
  static Origin opaque() { return Origin(); }
  static Origin tuple(std::string scheme, std::string host, std::optional<uint16_t> port);

  bool is_opaque() const { return opaque_; }
  // Tuple parts; empty for an opaque origin. `port` is none for the default port.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<uint16_t> port() const { return port_; }

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string ascii_serialization() const;

  bool operator==(const Origin& other) const;

 private:
  Origin() = default;
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<uint16_t> port_;
};

class Url {
 public:
  // Components in the shape of the DOM's URL object.
  std::string href() const;
  std::string protocol() const { return scheme_ + ':'; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;
  std::string hostname() const { return host_.value_or(std::string()); }
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  // The record itself.
  const std::string& scheme() const { return scheme_; }
  // The serialized host; none for URLs without one ("mailto:x", "sc:/p").
  const std::optional<std::string>& host_text() const { return host_; }
  std::optional<uint16_t> port_number() const { return port_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_; }
  Origin origin() const;

  // Setters of the DOM's URL object. `set_pathname` does nothing on a URL
  // with an opaque path; an empty search or hash removes the component.
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);
  // Raw setters: none removes the component, a text (without "?" or "#") is
  // percent-encoded as the parser would and becomes the new component.
  void set_query(std::optional<std::string_view> value);
  void set_fragment(std::optional<std::string_view> value);

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class Parser;
  friend Result<Url> parse(std::string_view input, const Url* base);

  void shorten_path();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool special_ = false;
  bool opaque_path_ = false;
  // The serialized path: "/" and each segment ("/a/b", "/" for one empty
  // segment, "" for none), or the opaque path itself.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input`, relative to `base` when given. Fails with `kInvalidUrl`.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Percent-decodes to bytes: every "%" followed by two hex digits becomes that
// byte; everything else, including a lone "%", stays as it is.
std::string percent_decode(std::string_view input);

// The default port of a special scheme, or none.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace vessmark::url
