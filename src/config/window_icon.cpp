/*
 * Decodes a PNG into an RGBA buffer with libpng's simplified API, and loads the default window
 * icon from the embedded asset store through it.
 */
#include "config/window_icon.h"

#include <png.h>

#include <cstring>

namespace vessmark::config {

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
  // Refuse absurd sizes before allocating: an icon is at most a few MiB.
  static constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;
  png_image image;
  // The simplified API needs the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Widening to 64 bits keeps width times height from wrapping before the limit check.
  if (image.width == 0 || image.height == 0 || std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  // The format is set first because PNG_IMAGE_SIZE depends on it; the row stride of 0 below means
  // tightly packed rows.
  RgbaImage::Pixels rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return RgbaImage(std::move(rgba), image.width, image.height);
}

std::optional<RgbaImage> default_window_icon(const EmbeddedAssetTable& store) {
  std::optional<ByteBuffer> bytes = store.get(WINDOW_ICON_KEY);
  if (!bytes) return std::nullopt;
  return decode_png_rgba(*bytes);
}

}  // namespace vessmark::config
