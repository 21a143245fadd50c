/*
 * Checks the two MIME lookups. mime_type_from_extension maps a path's last extension through a
 * fixed, case-sensitive table and falls back to text/html for anything not in it. mime_type_for
 * looks at the content first: a recognised signature overrides the extension, except for .svg
 * paths, and unrecognised content falls back to the extension.
 */
#include "config/mime.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::bytes_of;

TEST(Mime, ExtensionTable) {
  // Only the last extension counts, so "/a.min.js" is JavaScript. A dot in a directory name is not
  // an extension, and ".JS" or a bare trailing dot fall to text/html.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a.css", "text/css"},          {"/a.less", "text/css"},
      {"/a.sass", "text/css"},         {"/a.styl", "text/css"},
      {"/a.csv", "text/csv"},          {"/a.html", "text/html"},
      {"/a.ico", "image/vnd.microsoft.icon"},
      {"/a.js", "text/javascript"},    {"/a.mjs", "text/javascript"},
      {"/a.json", "application/json"}, {"/a.jsonld", "application/ld+json"},
      {"/a.mp4", "video/mp4"},         {"/a.bin", "application/octet-stream"},
      {"/a.rtf", "application/rtf"},   {"/a.svg", "image/svg+xml"},
      {"/a.txt", "text/plain"},        {"/a.woff2", "text/html"},
      {"/a.JS", "text/html"},          {"/noextension", "text/html"},
      {"/dir.d/file", "text/html"},    {"/a.min.js", "text/javascript"},
      {"/a.", "text/html"},
      // Extensions that end like one of the table's without being it.
      {std::string_view("/a.\0js", 6), "text/html"},
      {"/a.xxxxxxxxjs", "text/html"},
      {"/a.xxxxxxjs", "text/html"},
  };
  // The NUL-separated and padded cases end in "js" but are not ".js", so the match must be on the
  // whole extension rather than a suffix.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_from_extension(path), type) << path;
}

TEST(Mime, ContentWinsOverTheExtensionExceptForSvg) {
  struct Case {
    std::string bytes;
    std::string_view path;
    std::string_view type;
  };
  // The doctype is found after leading whitespace and in any case, but "<htmlx" is not an html
  // tag, so the .css extension wins. "<html>" inside script text is not at the start, so the file
  // stays JavaScript. Empty content uses the extension, and a RIFF header without WEBP falls back
  // to .bin, which is octet-stream.
  const Case cases[] = {
      {"<!DOCTYPE html><html></html>", "/no-such-file.js", "text/html"},
      {"  \n<!doctype HTML>", "/x.json", "text/html"},
      {"<html>", "/page", "text/html"},
      {"<p>hello</p>", "/notes.txt", "text/html"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "/icon.png", "image/png"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "/icon.bin", "image/png"},
      {std::string("RIFF\0\0\0\0WEBPVP8L", 16), "/banner.webp", "image/webp"},
      {std::string("wOF2\0\1\0\0", 8), "/media/font.woff2", "application/font-woff"},
      {std::string("wOFF\0\1\0\0", 8), "/media/font.woff", "application/font-woff"},
      {"GIF89a....", "/a.gif", "image/gif"},
      {"<!DOCTYPE html>", "/drawing.svg", "image/svg+xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "/drawing.svg", "image/svg+xml"},
      {"console.log('<html>')", "/app.js", "text/javascript"},
      {"{\"a\":1}", "/manifest.json", "application/json"},
      {"<htmlx", "/a.css", "text/css"},
      {"Third-party notices", "/NOTICES.txt", "text/plain"},
      {"", "/empty.js", "text/javascript"},
      {"RIFF\0\0\0\0WAVE", "/sound.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(mime_type_for(bytes_of(c.bytes), c.path), c.type);
  }
}

}  // namespace
}  // namespace vessmark::config
