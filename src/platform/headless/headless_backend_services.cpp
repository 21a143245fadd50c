// The headless backend's tray, notifications, credential store and URL
// opener, each kept as a model that tests read.
#include "platform/headless/headless_backend.h"

namespace vessmark::platform::headless {

// ---------------- tray ----------------

Result<void> HeadlessBackend::create_tray(const fw::TrayDefinition& tray) {
  // The check runs before the lock is taken, so a failing check returns its error with no tray
  // stored.
  VM_TRY(check("create_tray", tray.id));
  std::lock_guard lock(mutex_);
  // Tray ids are unique. A second create_tray with an existing id fails rather than replacing the
  // model that tests may be reading.
  if (trays_.count(tray.id)) return Error("native tray exists: " + tray.id);
  // Separators are skipped, so they may share ids freely. Any two other entries with the same id
  // reject the whole tray: for items a, separator, a, the second a fails and nothing is stored.
  std::set<std::string> ids;
  for (const auto& e : tray.menu)
    if (e.kind != fw::MenuEntryKind::Separator && !ids.insert(e.id).second)
      return Error("duplicate menu item id " + e.id);
  // Only a fully validated definition is stored, and the setters below edit this copy in place.
  trays_[tray.id] = TrayModel{tray};
  return {};
}

Result<void> HeadlessBackend::remove_tray(const std::string& tray) {
  VM_TRY(check("remove_tray", tray));
  std::lock_guard lock(mutex_);
  // erase returns the number removed, so 0 means the id was unknown; that is an error, not a
  // no-op.
  if (!trays_.erase(tray)) return Error("no native tray `" + tray + "`");
  return {};
}

Result<void> HeadlessBackend::set_tray_tooltip(const std::string& tray, const std::string& tooltip) {
  // The tooltip text is recorded in the detail after the tray id, while set_tray_icon records only
  // the id.
  return change("set_tray_tooltip", tray + " " + tooltip, &HeadlessBackend::find_tray, tray,
                [&](TrayModel& t) { t.definition.tooltip = tooltip; });
}

Result<void> HeadlessBackend::set_tray_icon(const std::string& tray, const fw::RgbaImage& icon) {
  return change("set_tray_icon", tray, &HeadlessBackend::find_tray, tray,
                [&](TrayModel& t) { t.definition.icon = icon; });
}

Result<void> HeadlessBackend::set_menu_item_text(const std::string& tray, const std::string& item,
                                                 const std::string& text) {
  VM_TRY(check("set_menu_item_text", tray + " " + item + " " + text));
  std::lock_guard lock(mutex_);
  VM_TRY_ASSIGN(TrayModel * t, find_tray(tray));
  // find_item searches only this tray's entries; null means the item id is unknown in it.
  auto* e = find_item(*t, item);
  if (!e) return Error("no menu item `" + item + "`");
  e->text = text;
  return {};
}

Result<void> HeadlessBackend::set_menu_item_checked(const std::string& tray, const std::string& item,
                                                    bool checked) {
  VM_TRY(check("set_menu_item_checked", tray + " " + item + (checked ? " true" : " false")));
  std::lock_guard lock(mutex_);
  VM_TRY_ASSIGN(TrayModel * t, find_tray(tray));
  auto* e = find_item(*t, item);
  // An id that names a non-check entry fails like an unknown id, so checked is only ever set on
  // Check entries.
  if (!e || e->kind != fw::MenuEntryKind::Check) return Error("no check item `" + item + "`");
  e->checked = checked;
  return {};
}

// ---------------- any thread ----------------

Result<void> HeadlessBackend::show_notification(const fw::Notification& notification) {
  VM_TRY(check("show_notification", notification.title));
  std::lock_guard lock(mutex_);
  // Each notification is appended, never replaced or merged, so tests see the full sequence shown.
  notifications_.push_back(notification);
  return {};
}

Result<void> HeadlessBackend::clear_notifications() {
  VM_TRY(check("clear_notifications", ""));
  std::lock_guard lock(mutex_);
  // Clearing leaves notifications_ intact and only counts the call, so tests still see every
  // notification and how many clears happened.
  ++notification_clears_;
  return {};
}

Result<bool> HeadlessBackend::notifications_enabled() {
  VM_TRY(check("notifications_enabled", ""));
  std::lock_guard lock(mutex_);
  // Nothing in this file changes notifications_enabled_.
  return notifications_enabled_;
}

fw::CredentialResult<std::string> HeadlessBackend::credential_get(const std::string& service,
                                                                  const std::string& user) {
  std::lock_guard lock(mutex_);
  // Credential calls bypass check and record into operations_ themselves. The entry is written
  // before any injected failure returns, so failed calls are still logged.
  operations_.push_back("credential_get " + service + " " + user);
  // While credential_failure_ is set, every credential call returns it and the store stays
  // untouched.
  if (credential_failure_) return *credential_failure_;
  auto it = credentials_.find({service, user});
  // A missing (service, user) pair gives credential_no_entry, not an empty secret.
  if (it == credentials_.end()) return fw::credential_no_entry();
  return it->second;
}

fw::CredentialResult<void> HeadlessBackend::credential_set(const std::string& service,
                                                           const std::string& user,
                                                           const std::string& secret) {
  std::lock_guard lock(mutex_);
  // The secret is left out of the recorded line; only service and user appear.
  operations_.push_back("credential_set " + service + " " + user);
  if (credential_failure_) return *credential_failure_;
  // An existing pair's secret is overwritten.
  credentials_[{service, user}] = secret;
  return {};
}

fw::CredentialResult<void> HeadlessBackend::credential_delete(const std::string& service,
                                                              const std::string& user) {
  std::lock_guard lock(mutex_);
  operations_.push_back("credential_delete " + service + " " + user);
  if (credential_failure_) return *credential_failure_;
  // Deleting an absent pair reports no-entry, as get does.
  if (!credentials_.erase({service, user})) return fw::credential_no_entry();
  return {};
}

Result<void> HeadlessBackend::open_url(const std::string& url) {
  VM_TRY(check("open_url", url));
  std::lock_guard lock(mutex_);
  // URLs are only collected, in call order, for tests to read.
  opened_urls_.push_back(url);
  return {};
}

}  // namespace vessmark::platform::headless
