#pragma once
// The parser's entry points for the setters, which restart it in a given state.
#include <optional>
#include <string>
#include <string_view>

namespace vessmark::url {

class Url;

enum class State : unsigned char {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

namespace detail {

// The bytes the parser reads: the input without tabs and newlines; `trim`
// also drops leading and trailing C0 controls and spaces. Usually a view of
// the input itself. Where a tab or newline is removed, ill-formed UTF-8 is
// first replaced by U+FFFD, so that the removal never joins bytes into a
// character; elsewhere the parser replaces it as it copies.
class PreparedInput {
 public:
  PreparedInput(std::string_view input, bool trim);
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;

  std::string_view bytes() const { return bytes_; }

 private:
  std::string storage_;
  std::string_view bytes_;
};

bool run_parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override);

}  // namespace detail
}  // namespace vessmark::url
