// The bundle icons the built-in configuration names lie in the source tree
// where it names them, and hold images: the PNG decodes, and every image of
// the ICO lies inside the file at the size its directory gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/window_icon.h"

namespace vessmark::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t little(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

fs::path bundle_icon(std::string_view extension) {
  for (const auto& icon : built_in_config().bundle.icons)
    if (fs::path(icon).extension() == extension) return fs::path(VESSMARK_TEST_SOURCE_DIR) / icon;
  return {};
}

TEST(BundleIcons, EveryNamedIconIsAFileOfTheSourceTree) {
  const auto& icons = built_in_config().bundle.icons;
  ASSERT_FALSE(icons.empty());
  for (const auto& icon : icons) {
    fs::path path = fs::path(VESSMARK_TEST_SOURCE_DIR) / icon;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
}

TEST(BundleIcons, ThePngIsASquareImageOfAtLeast256Pixels) {
  fs::path path = bundle_icon(".png");
  ASSERT_FALSE(path.empty());
  auto image = decode_png_rgba(bytes_of(path));
  ASSERT_TRUE(image) << path << " does not decode";
  EXPECT_EQ(image->width(), image->height());
  EXPECT_GE(image->width(), 256u);
}

TEST(BundleIcons, TheIcoHoldsEverySizeFrom16To256Whole) {
  fs::path path = bundle_icon(".ico");
  ASSERT_FALSE(path.empty());
  const auto ico = bytes_of(path);
  ASSERT_GE(ico.size(), 6u) << path;
  EXPECT_EQ(little(ico, 0, 2), 0u);
  ASSERT_EQ(little(ico, 2, 2), 1u) << "not an icon resource";
  const std::uint32_t count = little(ico, 4, 2);
  ASSERT_GE(ico.size(), 6u + 16u * count);
  std::set<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t width = ico[entry] == 0 ? 256 : ico[entry];
    const std::uint32_t height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    const std::uint32_t length = little(ico, entry + 8, 4);
    const std::uint32_t offset = little(ico, entry + 12, 4);
    SCOPED_TRACE("image " + std::to_string(i) + " of " + std::to_string(width) + "x" + std::to_string(height));
    ASSERT_LE(static_cast<std::uint64_t>(offset) + length, ico.size()) << "the image runs past the file";
    ASSERT_GE(length, 40u);
    std::vector<std::uint8_t> image(ico.begin() + offset, ico.begin() + offset + length);
    if (image[0] == 0x89 && image[1] == 'P') {
      auto png = decode_png_rgba(image);
      ASSERT_TRUE(png) << "the PNG image does not decode";
      EXPECT_EQ(png->width(), width);
      EXPECT_EQ(png->height(), height);
    } else {
      // A device-independent bitmap: its header gives the width and twice
      // the height (the colour rows and the mask rows).
      EXPECT_EQ(little(image, 0, 4), 40u) << "neither a PNG nor a bitmap";
      EXPECT_EQ(little(image, 4, 4), width);
      EXPECT_EQ(little(image, 8, 4), 2 * height);
    }
    sizes.insert(width);
  }
  for (std::uint32_t size : {16u, 32u, 48u, 256u}) EXPECT_TRUE(sizes.contains(size)) << "no " << size << " image";
}

}  // namespace
}  // namespace vessmark::config
