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

// Decodes UTF-8 input to code points without tabs and newlines; `trim` also
// drops leading and trailing C0 controls and spaces.
std::u32string prepare_input(std::string_view input, bool trim);

bool run_parser(std::u32string_view input, const Url* base, Url& url,
                std::optional<State> state_override);

}  // namespace detail
}  // namespace vessmark::url
