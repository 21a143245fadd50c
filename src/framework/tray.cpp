/*
 * Every TrayIcon and MenuItem change goes through tray_change, which runs the backend call on the
 * loop through AppCore::query and returns its result. The weak core pointer is locked once to
 * submit and again inside the job, so a core released in between gives kLoopEndedText. Inside the
 * job, the tray id must still be in c->trays or the call fails with a not-found error.
 */
#include "framework/tray.h"

#include "framework/app_core.h"

namespace vessmark::framework {
namespace {

std::string tray_not_found_text(const std::string& id) {
  return "tray icon `" + id + "` not found";
}

// Tray changes wait for the loop, also from other threads.
template <typename F>
Result<void> tray_change(const std::weak_ptr<AppCore>& weak, const std::string& id, F fn) {
  auto core = weak.lock();
  if (!core) return Error(std::string(kLoopEndedText));
  // The job captures weak rather than core, so a queued job does not itself keep AppCore alive.
  return core->query([weak, id, fn]() -> Result<void> {
    auto c = weak.lock();
    if (!c) return Error(std::string(kLoopEndedText));
    {
      // The lock is dropped before fn runs, because fn may lock c->mutex itself, as remove does.
      std::lock_guard lock(c->mutex);
      if (!c->trays.count(id)) return Error(tray_not_found_text(id));
    }
    return fn(*c);
  });
}

}  // namespace

Result<void> MenuItem::set_text(const std::string& text) const {
  // The ids are copied into the job, so it does not refer to this handle.
  auto t = tray_, i = item_;
  return tray_change(core_, tray_,
                     [t, i, text](AppCore& c) { return c.backend->set_menu_item_text(t, i, text); });
}
Result<void> MenuItem::set_checked(bool checked) const {
  auto t = tray_, i = item_;
  return tray_change(core_, tray_, [t, i, checked](AppCore& c) {
    return c.backend->set_menu_item_checked(t, i, checked);
  });
}

Result<void> TrayIcon::set_tooltip(const std::string& tooltip) const {
  auto t = id_;
  return tray_change(core_, id_,
                     [t, tooltip](AppCore& c) { return c.backend->set_tray_tooltip(t, tooltip); });
}
Result<void> TrayIcon::set_icon(const RgbaImage& icon) const {
  auto t = id_;
  return tray_change(core_, id_,
                     [t, icon](AppCore& c) { return c.backend->set_tray_icon(t, icon); });
}
Result<void> TrayIcon::remove() const {
  auto t = id_;
  // The tray leaves c.trays only after the backend removal succeeds; on failure it stays
  // registered.
  return tray_change(core_, id_, [t](AppCore& c) -> Result<void> {
    VM_TRY(c.backend->remove_tray(t));
    std::lock_guard lock(c.mutex);
    c.trays.erase(t);
    return {};
  });
}

}  // namespace vessmark::framework
