/*
 * Picks the MIME type a file is served with, from its content and its path. sniff_mime_type checks
 * the first bytes against fixed signatures, then an mp4 header, then gzip, then an HTML opening.
 * mime_type_from_extension packs the text after the last "." into one integer and scans a fixed
 * table. mime_type_for goes by extension for ".svg" paths; otherwise it tries the sniffer first
 * and falls back to the table. Every returned view points into static storage.
 */
#include "config/mime.h"

#include <array>
#include <cstdint>
#include <utility>

namespace vessmark::config {
namespace {

// True when `prefix` occurs in `bytes` at offset `at`; a span too short for the whole prefix gives
// false without reading past its end, e.g. 4 bytes tested for "WEBP" at 8.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

// Only ASCII a to z are raised; every other byte, non-ASCII included, stays as it is, so tag
// matching ignores case just for ASCII letters.
char ascii_upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool is_html_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The HTML openings of the WHATWG sniffing rules: after leading white space, a
// case-insensitive tag name followed by a blank or ">".
bool looks_like_html(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::size_t start = 0;
  while (start < bytes.size() && is_html_space(bytes[start])) ++start;
  if (start == bytes.size() || bytes[start] != '<') return false;  // every tag opens with "<"
  for (std::string_view tag : kTags) {
    // The byte after the tag is tested too, so it must fit: "<HTML>" needs six bytes for the
    // five-byte "<HTML".
    if (bytes.size() < start + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) same = ascii_upper(bytes[start + i]) == tag[i];
    if (!same) continue;
    std::uint8_t after = bytes[start + tag.size()];
    // Only a blank or ">" ends a match, so "<BODY>" is not taken by "<B" (next byte "O") and goes
    // on to match "<BODY"; a lone "<B" is too short for any tag.
    if (after == ' ' || after == '>') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kSignatures = {{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
      {"\xff\xd8\xff"sv, "image/jpeg"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
      {"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
      {"wOFF"sv, "application/font-woff"sv},
      {"wOF2"sv, "application/font-woff"sv},
      {"\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
      {"OTTO"sv, "font/otf"sv},
      {"%PDF-"sv, "application/pdf"sv},
      {"\x00" "asm"sv, "application/wasm"sv},
      {"PK\x03\x04"sv, "application/zip"sv},
  }};
  // The first bytes of the signatures above, of RIFF and of gzip: any other
  // opens none of them.
  static constexpr std::string_view kFirstBytes("\x89\xffG\0wO%PR\x1f", 10);
  // Empty input, or a first byte not in that set, skips every signature, RIFF and gzip test; the
  // mp4 and HTML tests still run because neither looks at the first byte.
  const bool may_open =
      !bytes.empty() && kFirstBytes.find(static_cast<char>(bytes[0])) != std::string_view::npos;
  if (may_open) {
    for (const auto& [signature, type] : kSignatures)
      if (starts_with(bytes, signature)) return type;
    // RIFF alone is not enough; the bytes at offset eight must read "WEBP" too.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return "image/webp";
  }
  // Recognised by "ftyp" at offset four, whatever the first four bytes are.
  if (starts_with(bytes, "ftyp", 4)) return "video/mp4";
  if (may_open && starts_with(bytes, "\x1f\x8b")) return "application/gzip";
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

// An extension of up to eight bytes as one number, so that the table is
// searched with one comparison per entry.
constexpr std::uint64_t packed_extension(std::string_view extension) {
  std::uint64_t packed = 0;
  // Each byte shifts the earlier ones up by eight bits, so "js" packs as ('j' << 8) | 's'; past
  // eight bytes the first ones would be shifted out.
  for (char c : extension) packed = packed << 8 | static_cast<unsigned char>(c);
  return packed;
}

std::string_view mime_type_from_extension(std::string_view path) {
  struct Entry {
    std::uint64_t extension;
    std::string_view type;
  };
  static constexpr std::array<Entry, 16> kTable = {{
      {packed_extension("css"), "text/css"},
      {packed_extension("less"), "text/css"},
      {packed_extension("sass"), "text/css"},
      {packed_extension("styl"), "text/css"},
      {packed_extension("csv"), "text/csv"},
      {packed_extension("html"), "text/html"},
      {packed_extension("ico"), "image/vnd.microsoft.icon"},
      {packed_extension("js"), "text/javascript"},
      {packed_extension("mjs"), "text/javascript"},
      {packed_extension("json"), "application/json"},
      {packed_extension("jsonld"), "application/ld+json"},
      {packed_extension("mp4"), "video/mp4"},
      {packed_extension("bin"), "application/octet-stream"},
      {packed_extension("rtf"), "application/rtf"},
      {packed_extension("svg"), "image/svg+xml"},
      {packed_extension("txt"), "text/plain"},
  }};
  // The whole path is searched, so "a.b/c" gives the extension "b/c", which no entry matches.
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view extension = path.substr(dot + 1);
  // No entry is empty, longer than eight bytes or holds a NUL byte; a text
  // that starts with one would pack as the text after it.
  if (extension.empty() || extension.size() > 8 || extension.front() == '\0') return "text/html";
  const std::uint64_t packed = packed_extension(extension);
  // Matching is exact, so "CSS" is not "css" and falls through to text/html.
  for (const Entry& entry : kTable)
    if (entry.extension == packed) return entry.type;
  return "text/html";
}

std::string_view mime_type_for(std::span<const std::uint8_t> bytes, std::string_view path) {
  // ".svg" paths skip sniffing entirely; the test is case-sensitive, so "x.SVG" is sniffed first.
  if (path.ends_with(".svg")) return mime_type_from_extension(path);
  if (auto sniffed = sniff_mime_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  return mime_type_from_extension(path);
}

}  // namespace vessmark::config
