#pragma once
// The MIME type a stored file is served with: ".svg" by its extension, else
// the sniffed content type when the bytes carry a known signature, else the
// extension table (anything unknown, and a path without ".", is "text/html").
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vessmark::config {

// The type recognised from the leading bytes, or none.
std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> bytes);

// The type for the text after the last "." of `path` (case counts).
std::string_view mime_type_from_extension(std::string_view path);

std::string_view mime_type_for(std::span<const std::uint8_t> bytes, std::string_view path);

}  // namespace vessmark::config
