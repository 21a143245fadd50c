#include "tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace vessmark::platform::gtk {
GdkPixbuf* pixbuf_from_rgba(const framework::RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

std::string write_png(const framework::RgbaImage& icon, const std::string& path) {
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
  if (pixbuf == nullptr) return "the icon is not a whole RGBA image";
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string reason = error != nullptr ? error->message : "the icon could not be written";
    if (error != nullptr) g_error_free(error);
    return reason;
  }
  return {};
}

Result<std::unique_ptr<Tray>> Tray::create(const framework::TrayDefinition& definition, OnItem on_item) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->id_ = definition.id;
  tray->on_item_ = std::move(on_item);
  std::string base = g_get_user_runtime_dir();
  char* dir = g_build_filename(base.c_str(), ("vessmark-tray-" + std::to_string(::getpid())).c_str(), nullptr);
  tray->icon_dir_ = dir;
  g_free(dir);
  if (g_mkdir_with_parents(tray->icon_dir_.c_str(), 0700) != 0)
    return make_error("Could not create the tray icon folder " + tray->icon_dir_);

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  for (const auto& entry : definition.menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case framework::MenuEntryKind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case framework::MenuEntryKind::Check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case framework::MenuEntryKind::Item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind != framework::MenuEntryKind::Separator) {
      if (tray->items_.contains(entry.id)) return make_error("Duplicate menu item id " + entry.id);
      tray->items_[entry.id] = item;
      g_object_set_data_full(G_OBJECT(item), "vessmark-item", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), tray.get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
  }
  gtk_widget_show_all(tray->menu_);

  tray->indicator_ = app_indicator_new_with_path(definition.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 tray->icon_dir_.c_str());
  if (tray->indicator_ == nullptr) return make_error("Could not create the tray icon " + definition.id);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  VM_TRY(tray->set_icon(definition.icon));
  tray->tooltip_ = definition.tooltip;
  tray->title_ = definition.title;
  tray->refresh_title();
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_dir_.empty()) {
    for (unsigned i = 1; i <= icon_serial_; ++i) {
      std::string path = icon_dir_ + "/" + id_ + "-" + std::to_string(i) + ".png";
      std::remove(path.c_str());
    }
    ::rmdir(icon_dir_.c_str());
  }
}

Result<void> Tray::set_icon(const framework::RgbaImage& icon) {
  // A fresh name per change: hosts cache icons by name.
  unsigned serial = icon_serial_ + 1;
  std::string name = id_ + "-" + std::to_string(serial);
  std::string reason = write_png(icon, icon_dir_ + "/" + name + ".png");
  if (!reason.empty()) return make_error("Could not set the tray icon: " + reason);
  icon_serial_ = serial;
  app_indicator_set_icon_full(indicator_, name.c_str(), title_.empty() ? tooltip_.c_str() : title_.c_str());
  if (serial > 1) {
    std::string old = icon_dir_ + "/" + id_ + "-" + std::to_string(serial - 1) + ".png";
    std::remove(old.c_str());
  }
  return {};
}

void Tray::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  refresh_title();
}

void Tray::set_title(const std::string& title) {
  title_ = title;
  refresh_title();
}

void Tray::refresh_title() {
  const std::string& text = title_.empty() ? tooltip_ : title_;
  app_indicator_set_title(indicator_, text.c_str());
}

Result<void> Tray::set_item_text(const std::string& item, const std::string& text) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  return {};
}

Result<void> Tray::set_item_checked(const std::string& item, bool checked) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  if (!GTK_IS_CHECK_MENU_ITEM(it->second)) return make_error("Menu item is not a check item: " + item);
  updating_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  updating_ = false;
  return {};
}

Result<void> Tray::set_item_enabled(const std::string& item, bool enabled) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  gtk_widget_set_sensitive(it->second, enabled);
  return {};
}

Result<void> Tray::activate(const std::string& item) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return {};
}

void Tray::on_activate(GtkWidget* widget, void* self_ptr) {
  auto* self = static_cast<Tray*>(self_ptr);
  // A check item's state set by the program is not a click.
  if (self->updating_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vessmark-item"));
  if (id != nullptr && self->on_item_) self->on_item_(id);
}

}  // namespace vessmark::platform::gtk
