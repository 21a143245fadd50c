#pragma once
// The tray icon and its menu. Handles are weak and copyable; changes made
// from another thread are handed to the loop and the caller waits for them.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "framework/types.h"

namespace vessmark::framework {

struct AppCore;
class App;

using TrayEventHandler = std::function<void(App app, const TrayEvent& event)>;
using MenuEventHandler = std::function<void(App app, const MenuEvent& event)>;

// One item of a tray's menu, addressed by its id.
class MenuItem {
 public:
  MenuItem() = default;
  const std::string& id() const { return item_; }
  Result<void> set_text(const std::string& text) const;
  Result<void> set_checked(bool checked) const;

 private:
  friend class TrayIcon;
  MenuItem(std::weak_ptr<AppCore> core, std::string tray, std::string item)
      : core_(std::move(core)), tray_(std::move(tray)), item_(std::move(item)) {}
  std::weak_ptr<AppCore> core_;
  std::string tray_;
  std::string item_;
};

class TrayIcon {
 public:
  TrayIcon() = default;
  const std::string& id() const { return id_; }
  Result<void> set_tooltip(const std::string& tooltip) const;
  Result<void> set_icon(const RgbaImage& icon) const;
  // The item of this tray's menu with this id (not checked until used).
  MenuItem item(const std::string& item_id) const { return MenuItem(core_, id_, item_id); }
  Result<void> remove() const;

 private:
  friend class App;
  TrayIcon(std::weak_ptr<AppCore> core, std::string id)
      : core_(std::move(core)), id_(std::move(id)) {}
  std::weak_ptr<AppCore> core_;
  std::string id_;
};

}  // namespace vessmark::framework
