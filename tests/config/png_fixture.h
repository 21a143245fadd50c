#pragma once
// Writes small PNG files for the icon tests.
#include <png.h>

#include <cstring>
#include <vector>

namespace vessmark::config::testing {

// `pixels` in the given libpng format (PNG_FORMAT_RGBA, PNG_FORMAT_RGB, PNG_FORMAT_GRAY, ...).
inline std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                            const std::vector<std::uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

}  // namespace vessmark::config::testing
