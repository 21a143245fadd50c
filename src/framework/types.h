#pragma once
// Plain values shared by the framework and its backends: geometry, images,
// window events, navigation facts, keys, tray and menu descriptions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vessmark::framework {

// Logical pixels are device-independent; physical = logical * scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

// Straight (non-premultiplied) RGBA, row-major, 4 bytes per pixel. The pixels
// never change once made, and copies of an image share them: the window's
// icon, the tray's and the context's are one buffer.
class RgbaImage {
 public:
  using Pixels = std::vector<std::uint8_t>;
  RgbaImage() = default;
  RgbaImage(Pixels rgba, std::uint32_t width, std::uint32_t height)
      : pixels_(std::make_shared<const Pixels>(std::move(rgba))), width_(width), height_(height) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> rgba() const {
    return pixels_ ? std::span<const std::uint8_t>(*pixels_) : std::span<const std::uint8_t>();
  }
  // The buffer itself, for a platform image that refers to it instead of
  // copying it; null for an empty image.
  const std::shared_ptr<const Pixels>& buffer() const { return pixels_; }
  // Not empty, and exactly width * height pixels.
  bool whole() const {
    return width_ != 0 && height_ != 0 && rgba().size() == std::size_t{width_} * height_ * 4;
  }
  bool operator==(const RgbaImage& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    auto a = rgba(), b = other.rgba();
    return pixels_ == other.pixels_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::shared_ptr<const Pixels> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

enum class Theme { Light, Dark };

// ---- window events --------------------------------------------------------

struct WindowResized { PhysicalSize size; };
struct WindowMoved { PhysicalPosition position; };
struct WindowFocused { bool focused = false; };
// Delivered before a window closes; any handler may call prevent_close() to
// keep the window open. The close then does not happen at all.
class CloseRequest {
 public:
  void prevent_close() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};
struct WindowCloseRequested { CloseRequest* request = nullptr; };
struct WindowDestroyed {};
struct WindowScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize inner_size;
};
struct WindowThemeChanged { Theme theme = Theme::Light; };

using WindowEvent = std::variant<WindowResized, WindowMoved, WindowFocused, WindowCloseRequested,
                                 WindowDestroyed, WindowScaleFactorChanged, WindowThemeChanged>;

// ---- keys -------------------------------------------------------------------

// Only the keys the application handles natively are reported.
enum class Key { F11, Escape };
struct KeyEvent {
  Key key = Key::F11;
  bool repeat = false;  // auto-repeat of a held key
};

// ---- navigation -------------------------------------------------------------

enum class PageLoadKind { Started, Finished };
struct PageLoad {
  std::string url;
  PageLoadKind kind = PageLoadKind::Started;
};

// Status codes of a finished navigation. The numbering is the one the rest of
// the application relies on; backends map their engine's errors onto it.
namespace web_error {
inline constexpr int kUnknown = 0;
inline constexpr int kCertificateCommonNameIsIncorrect = 1;
inline constexpr int kCertificateExpired = 2;
inline constexpr int kClientCertificateContainsErrors = 3;
inline constexpr int kCertificateRevoked = 4;
inline constexpr int kCertificateIsInvalid = 5;
inline constexpr int kServerUnreachable = 6;
inline constexpr int kTimeout = 7;
inline constexpr int kErrorHttpInvalidServerResponse = 8;
inline constexpr int kConnectionAborted = 9;
inline constexpr int kConnectionReset = 10;
inline constexpr int kDisconnected = 11;
inline constexpr int kCannotConnect = 12;
inline constexpr int kHostNameNotResolved = 13;
inline constexpr int kOperationCanceled = 14;
inline constexpr int kRedirectFailed = 15;
inline constexpr int kUnexpectedError = 16;
inline constexpr int kValidAuthenticationCredentialsRequired = 17;
inline constexpr int kValidProxyAuthenticationRequired = 18;
}  // namespace web_error

// One top-level navigation has ended, successfully or not.
struct NavigationCompletion {
  bool success = false;
  int web_error_status = web_error::kUnknown;  // meaningful when !success
  bool http_response_received = false;       // a response (any status) arrived
  bool became_download = false;              // the response was turned into a download
  // The navigation's target (after redirects, as far as they were followed);
  // empty when the platform does not know it.
  std::string url;
};

// What a page asked for when it tried to open a new window.
struct NewWindowFeatures {
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> size;
};

// ---- tray and menus ----------------------------------------------------------

enum class MenuEntryKind { Item, Check, Separator };
struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;    // empty for separators
  std::string text;  // empty for separators
  bool enabled = true;
  bool checked = false;  // check items only
  bool operator==(const MenuEntry&) const = default;
};

struct TrayDefinition {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  std::string title;  // optional label next to the icon where the platform shows one
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;  // the menu always opens on a right click
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
struct TrayEvent {
  std::string tray_id;
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;  // Click, DoubleClick
  ButtonState state = ButtonState::Up;     // Click
  PhysicalPosition position;
  PhysicalRect icon_rect;
};
struct MenuEvent {
  std::string tray_id;
  std::string item_id;
};

// ---- notifications -----------------------------------------------------------

struct Notification {
  std::string title;
  std::string body;
  // Activating the notification launches this link as if the application had
  // been started with it as its only argument. Empty: activation does nothing.
  std::string deep_link;
  // The whole notification as a toast document (XML), for platforms whose
  // notifications take one; the others show title and body.
  std::string toast;
};

}  // namespace vessmark::framework
