/*
 * Checks decode_png_rgba, which turns PNG bytes of any colour type into straight 8-bit RGBA, and
 * default_window_icon, which decodes the store's /icon.png and yields nothing when that key is
 * missing, truncated or not a PNG.
 */
#include "config/window_icon.h"

#include <gtest/gtest.h>

#include "png_fixture.h"
#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::encode_png;
using testing::StoreFixture;

// StoreFixture::file takes text, so the encoded PNG bytes are copied into a string unchanged.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(WindowIcon, DecodesEveryColourTypeToStraightRgba) {
  struct Case {
    std::string name;
    std::uint32_t format;
    std::vector<std::uint8_t> pixels;  // 2 x 1
    std::vector<std::uint8_t> rgba;
  };
  // Each image is 2 x 1. RGB gains an alpha of 255, grey is copied into R, G and B, and RGBA alpha
  // is kept without premultiplying, so red at alpha 128 stays 255,0,0,128.
  const Case cases[] = {
      {"rgba keeps alpha unpremultiplied", PNG_FORMAT_RGBA, {255, 0, 0, 128, 0, 0, 255, 0},
       {255, 0, 0, 128, 0, 0, 255, 0}},
      {"rgb becomes opaque", PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"grey spreads to three channels", PNG_FORMAT_GRAY, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_png_rgba(encode_png(2, 1, c.format, c.pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 1u);
    EXPECT_EQ(RgbaImage::Pixels(image->rgba().begin(), image->rgba().end()), c.rgba);
  }
}

TEST(WindowIcon, StoreIconOrNone) {
  std::vector<std::uint8_t> pixels(4 * 3 * 4, 0x7f);
  std::vector<std::uint8_t> png = encode_png(4, 3, PNG_FORMAT_RGBA, pixels);
  // Keeps only the first half of the encoded bytes, so the PNG ends part-way through and decoding
  // must fail.
  std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));

  StoreFixture with_icon;
  with_icon.file("/icon.png", text_of(png));
  auto icon = default_window_icon(with_icon.build());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 4u);
  EXPECT_EQ(icon->height(), 3u);
  EXPECT_EQ(RgbaImage::Pixels(icon->rgba().begin(), icon->rgba().end()), pixels);

  StoreFixture without_icon;
  without_icon.file("/index.html", "<!DOCTYPE html>");
  EXPECT_FALSE(default_window_icon(without_icon.build()));

  StoreFixture truncated;
  truncated.file("/icon.png", text_of(cut));
  EXPECT_FALSE(default_window_icon(truncated.build()));

  StoreFixture not_png;
  not_png.file("/icon.png", "GIF89a");
  EXPECT_FALSE(default_window_icon(not_png.build()));
}

}  // namespace
}  // namespace vessmark::config
