#pragma once
// Small text helpers of the configuration layer.
#include <string>
#include <string_view>
#include <vector>

namespace vessmark::config {

// Splits at every character of `separators`; empty pieces are kept.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

// Decodes "%XX" escapes (a "%" not followed by two hex digits stays as it is)
// and reads the result as UTF-8, invalid sequences replaced.
std::string percent_decode_lossy(std::string_view text);

}  // namespace vessmark::config
