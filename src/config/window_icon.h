#pragma once
// The default window icon: the store's "/icon.png" decoded to RGBA.
#include <cstdint>
#include <optional>
#include <span>

#include "config/embedded_assets.h"
#include "framework/types.h"

namespace vessmark::config {

// Decoded once; the windows and the tray share its pixels.
using RgbaImage = framework::RgbaImage;

inline constexpr std::string_view WINDOW_ICON_KEY = "/icon.png";

// Decodes a PNG of any colour type into straight (not premultiplied) RGBA;
// none when the bytes are not a PNG that decodes.
std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

// The icon from the store; none when the store has no icon or it does not
// decode (the windows then keep the platform's default icon).
std::optional<RgbaImage> default_window_icon(const EmbeddedAssetTable& store);

}  // namespace vessmark::config
