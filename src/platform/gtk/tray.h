#pragma once
// One tray icon: an Ayatana AppIndicator (StatusNotifierItem) with a GtkMenu.
// The indicator takes its icon from a file, so the RGBA image is written as a
// PNG to a private folder of the user's runtime directory.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "framework/types.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace vessmark::platform::gtk {

class Tray {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;

  static Result<std::unique_ptr<Tray>> create(const framework::TrayDefinition& definition, OnItem on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  Result<void> set_icon(const framework::RgbaImage& icon);
  // The indicator has no tooltip; both texts become its title, which hosts
  // show as the tooltip.
  void set_tooltip(const std::string& tooltip);
  void set_title(const std::string& title);
  Result<void> set_item_text(const std::string& item, const std::string& text);
  Result<void> set_item_checked(const std::string& item, bool checked);
  Result<void> set_item_enabled(const std::string& item, bool enabled);

  const std::string& title() const { return title_; }
  // For tests: the menu's widget.
  GtkWidget* menu() const { return menu_; }
  // Activates an item as a click would (tests; hosts without a menu).
  Result<void> activate(const std::string& item);

 private:
  Tray() = default;
  void refresh_title();
  static void on_activate(GtkWidget* widget, void* self);

  std::string id_;
  std::string icon_dir_;
  unsigned icon_serial_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
  std::string tooltip_;
  std::string title_;
  OnItem on_item_;
  bool updating_ = false;  // set while the program changes a check item
};

// A new pixbuf holding a copy of the image; nullptr when the image is not
// width × height × 4 bytes.
GdkPixbuf* pixbuf_from_rgba(const framework::RgbaImage& icon);

// Writes an RGBA image as a PNG file; an empty string on success.
std::string write_png(const framework::RgbaImage& icon, const std::string& path);

}  // namespace vessmark::platform::gtk
