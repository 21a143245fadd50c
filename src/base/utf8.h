#pragma once
// UTF-8 helpers.
//
//   is_valid_utf8(bytes)            strict: no overlong forms, no surrogates, <= U+10FFFF
//   decode_lossy(bytes)             every invalid sequence becomes U+FFFD
//   trim_white_space(text)          strips Unicode White_Space at both ends
//   split_at_char_boundaries(t, n)  pieces of at most n bytes, never cutting a character
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessmark::utf8 {

bool is_valid_utf8(std::string_view bytes);

// Invalid input is replaced by U+FFFD per maximal ill-formed subpart (the
// same count of replacement characters that browsers produce).
std::string decode_lossy(std::string_view bytes);

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t c);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// True when byte index i of text starts a character (or is the end).
bool is_char_boundary(std::string_view text, std::size_t i);

// Cuts text into consecutive pieces of at most `budget` bytes; a piece ends
// before a continuation byte (10xxxxxx) so characters stay whole. An empty text
// gives one empty piece. Where no boundary lies within the budget (a budget
// below the length of one character, or a run of stray continuation bytes),
// the piece is cut at the budget so that the split always progresses.
// A budget of 0 counts as 1.
std::vector<std::string_view> split_at_char_boundaries(std::string_view text, std::size_t budget);

// Appends the UTF-8 form of code point c (U+FFFD for surrogates and values
// beyond U+10FFFF).
void append_code_point(std::string& out, char32_t c);

}  // namespace vessmark::utf8
