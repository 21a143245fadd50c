#pragma once
// The definition a webview window is built from.
#include <optional>
#include <string>
#include <string_view>

#include "framework/types.h"

namespace vessmark::framework {

// Where a webview starts: a page of the application's local origin (a store
// path such as "index.html" or "launcher/index.html"), or an outside URL.
struct WebviewUrl {
  enum class Kind { App, External };
  Kind kind = Kind::App;
  std::string value;  // the path (App) or the absolute URL (External)

  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WebviewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
  bool is_external() const { return kind == Kind::External; }
  bool operator==(const WebviewUrl&) const = default;
};

// The label of the application's main window and of its webview, which a
// definition has unless it names another.
inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowDefinition {
  std::string label{kMainWindowLabel};  // label of the window and of its webview
  bool create = true;          // created by the framework at start
  WebviewUrl url = WebviewUrl::app("index.html");
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool file_drop = true;
};

}  // namespace vessmark::framework
