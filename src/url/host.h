#pragma once
// Host parsing of URLs: domains through UTS 46, IPv4 in all its number forms,
// IPv6 literals, and the opaque hosts of non-special schemes.
#include <optional>
#include <string>
#include <string_view>

namespace vessmark::url::detail {

enum class HostKind : unsigned char { kDomain, kIPv4, kIPv6, kOpaque, kEmpty };

struct Host {
  HostKind kind = HostKind::kEmpty;
  std::string serialized;  // IPv6 with its brackets
};

// `input` is UTF-8. Returns nothing when the text is no valid host.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// UTS 46 ToASCII as URLs use it (no STD3 rules, no DNS length limits,
// CheckBidi and CheckJoiners on), then the forbidden-code-point check.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vessmark::url::detail
