// The GTK backend put together: its parts (gtk_backend_impl.h) made and let
// go of, the loop run, and the calls that need no part of their own: trays,
// notifications, credentials and opening URLs with the default handler.
#include "platform/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <cstdio>

#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/secret_store.h"

namespace vessmark::platform::gtk {

namespace {

// The error every tray call gives for an id that no created tray uses.
Error tray_not_found(const std::string& id) { return make_error("Tray icon not found: " + id); }

// Maps each libsecret failure onto the framework's credential error kinds, passing the platform
// detail into the texts that take one.
framework::CredentialError credential_error(const SecretOutcome& outcome) {
  using framework::CredentialErrorKind;
  switch (outcome.failure) {
    case SecretFailure::kNoEntry:
      return framework::credential_no_entry();
    case SecretFailure::kUnreachable:
      return {CredentialErrorKind::NoStorageAccess, framework::credential_no_storage_access_text(outcome.detail)};
    case SecretFailure::kNotText:
      return {CredentialErrorKind::BadEncoding, std::string(framework::kCredentialBadEncodingText)};
    case SecretFailure::kPlatform:
      break;
  }
  // kPlatform, and any value the switch does not return for, reports a platform failure.
  return {CredentialErrorKind::PlatformFailure, framework::credential_platform_failure_text(outcome.detail)};
}

}  // namespace

GtkBackend::GtkBackend(GtkBackendOptions options) : impl_(std::make_unique<Impl>()) {
  // The options are stored first because set_origins reads the copy kept in impl_.
  impl_->options = std::move(options);
  impl_->ipc.set_origins(impl_->options.ipc_origins);
  apply_rendering_switches();
}

GtkBackend::~GtkBackend() {
  // Teardown runs in a fixed order: webviews, then window handlers, then trays, then the notifier.
  impl_->webviews.drop_all(impl_.get());
  impl_->windows.disconnect_all(impl_.get());
  impl_->trays.clear();
  impl_->notifier.reset();
}

// Returns 1 when the display or the web-process extension is unavailable, and otherwise whatever
// the loop returns.
int GtkBackend::run(framework::BackendHost& host) {
  // The program name is the window class and names the data folders.
  g_set_prgname(impl_->options.app_name.c_str());
  // The error message says whether DISPLAY was set and to what, the usual reason GTK fails to open
  // a display.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    host.on_start_failed(std::string("Could not open a display (DISPLAY ") +
                         (display != nullptr ? std::string("is ") + display : std::string("is not set")) + ")");
    return 1;
  }
  if (auto folder = find_web_extension_dir(impl_->options.web_extension_dir); !folder.ok()) {
    host.on_start_failed(folder.error().message());
    return 1;
  }
  // The host is stored before the loop starts, so callbacks that check host for null see it from
  // then on.
  impl_->host = &host;
  impl_->loop.start();
  impl_->scheme.ensure_context(*impl_);
  Impl* impl = impl_.get();
  // A logout's SIGTERM and a terminal's Ctrl+C quit as the user's own quit
  // does: the window's geometry saved, the engine stopped, exit code 0.
  for (int signal : {SIGTERM, SIGINT})
    g_unix_signal_add(signal, [](gpointer p) -> gboolean {
      auto* self = static_cast<Impl*>(p);
      if (self->host != nullptr) self->host->on_quit_requested();
      // G_SOURCE_CONTINUE keeps the handler installed, so a second SIGTERM or Ctrl+C asks for quit
      // again.
      return G_SOURCE_CONTINUE;
    }, impl);
  // on_loop_ready runs once the loop is running, so the host's start work can use the loop.
  return impl_->loop.run([impl] { impl->host->on_loop_ready(); });
}

// ---- tray -------------------------------------------------------------------

Result<void> GtkBackend::create_tray(const framework::TrayDefinition& tray) {
  Impl* impl = impl_.get();
  // A duplicate id is refused before a second icon is created.
  if (impl->trays.contains(tray.id)) return make_error("A tray icon with the id " + tray.id + " exists");
  // The id is copied so the menu callback keeps it after the definition is gone.
  std::string id = tray.id;
  VM_TRY_ASSIGN(auto created, Tray::create(
                                  tray,
                                  [impl, id](const std::string& item) {
                                    if (impl->host != nullptr) impl->host->on_menu_event(framework::MenuEvent{id, item});
                                  },
                                  [impl](const framework::TrayEvent& event) {
                                    if (impl->host != nullptr) impl->host->on_tray_event(event);
                                  }));
  impl->trays.emplace(tray.id, std::move(created));
  return {};
}

// Declares var_it and var for the tray with this id, or returns from the enclosing method with
// tray_not_found.
#define VM_TRAY(var, id)                                      \
  auto var##_it = impl_->trays.find(id);                      \
  if (var##_it == impl_->trays.end()) return tray_not_found(id); \
  Tray& var = *var##_it->second

Result<void> GtkBackend::remove_tray(const std::string& tray) {
  VM_TRAY(t, tray);
  (void)t;
  // Erasing through the iterator found by VM_TRAY avoids a second lookup.
  impl_->trays.erase(t_it);
  return {};
}

Result<void> GtkBackend::set_tray_tooltip(const std::string& tray, const std::string& tooltip) {
  VM_TRAY(t, tray);
  t.set_tooltip(tooltip);
  return {};
}

Result<void> GtkBackend::set_tray_icon(const std::string& tray, const framework::RgbaImage& icon) {
  VM_TRAY(t, tray);
  return t.set_icon(icon);
}

Result<void> GtkBackend::set_menu_item_text(const std::string& tray, const std::string& item, const std::string& text) {
  VM_TRAY(t, tray);
  return t.set_item_text(item, text);
}

Result<void> GtkBackend::set_menu_item_checked(const std::string& tray, const std::string& item, bool checked) {
  VM_TRAY(t, tray);
  return t.set_item_checked(item, checked);
}

// ---- notifications ----------------------------------------------------------
// libnotify delivers a notification's actions on the main context of the
// thread that first used it, so every call runs on the loop thread.

Result<void> GtkBackend::show_notification(const framework::Notification& notification) {
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Result<void>>(
      [impl, notification]() -> Result<void> {
        // show answers an empty string on success and the failure reason otherwise.
        std::string reason = impl->notifications().show(
            notification.title, notification.body, notification.deep_link, [impl](const std::string& link) {
              // An activation without a deep link is not passed to the host.
              if (impl->host != nullptr && !link.empty()) impl->host->on_notification_activated(link);
            });
        if (!reason.empty()) return make_error("Could not show the notification: " + reason);
        return {};
      },
      make_error(kLoopEnded));
}

Result<void> GtkBackend::clear_notifications() {
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Result<void>>(
      [impl]() -> Result<void> {
        // Without a notifier nothing has been shown yet, so there is nothing to clear and the call
        // succeeds.
        if (impl->notifier) impl->notifier->clear_history();
        return {};
      },
      make_error(kLoopEnded));
}

Result<bool> GtkBackend::notifications_enabled() {
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Result<bool>>(
      [impl]() -> Result<bool> { return impl->notifications().available(); },
      make_error(kLoopEnded));
}

// ---- credentials (any thread: libsecret's sync calls run their own loop) ----

framework::CredentialResult<std::string> GtkBackend::credential_get(const std::string& service,
                                                                    const std::string& user) {
  // secret_get runs synchronously, so this may block the calling thread until the Secret Service
  // answers.
  SecretOutcome out = secret_get(service, user);
  if (!out.ok) return credential_error(out);
  return out.value;
}

framework::CredentialResult<void> GtkBackend::credential_set(const std::string& service, const std::string& user,
                                                             const std::string& secret) {
  SecretOutcome out = secret_set(service, user, secret);
  if (!out.ok) return credential_error(out);
  return {};
}

framework::CredentialResult<void> GtkBackend::credential_delete(const std::string& service,
                                                                const std::string& user) {
  SecretOutcome out = secret_delete(service, user);
  if (!out.ok) return credential_error(out);
  return {};
}

// ---- outside --------------------------------------------------------------------

Result<void> GtkBackend::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // GIO can fail without filling in error, so a generic reason stands in; a filled-in error is
    // freed after its message is copied.
    std::string reason = error != nullptr ? error->message : "no application handles it";
    if (error != nullptr) g_error_free(error);
    return make_error("Could not open " + url + ": " + reason);
  }
  return {};
}

}  // namespace vessmark::platform::gtk
