#pragma once
// The application object and its builder.
//
//   framework::Builder builder;
//   builder.service(std::make_unique<SingleInstance>(...))   // in order
//          .invoke_handler(dispatch_command)
//          .setup([](App& app) -> Result<void> { ...; return {}; });
//   VM_TRY_ASSIGN(App app, builder.build(std::move(context), make_backend()));
//   Result<int> code = app.run();   // blocks; the loop runs on this thread
//
// `App` is a shared handle: copy it into handlers and tasks freely. The loop
// thread owns every window, webview and the tray; see window.h for how calls
// from other threads reach it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "framework/backend.h"
#include "framework/context.h"
#include "framework/event_loop.h"
#include "framework/ipc.h"
#include "framework/service.h"
#include "framework/state.h"
#include "framework/tray.h"
#include "framework/window.h"

namespace vessmark::framework {

struct AppCore;

using SetupHook = std::function<Result<void>(App& app)>;
using EventListenerId = std::uint64_t;
// A native listener of an application event; loop thread.
using AppEventListener = std::function<void(const OrderedJson& payload)>;

class App {
 public:
  // ---- life ----
  // Runs the loop on the calling thread: the services' on_setup, then the
  // set-up hook, once, when the loop is ready. Returns the exit code, or the
  // set-up's error (the loop is then ended). Called once.
  Result<int> run();
  // Asks the loop to end with `code` (services' on_exit run first, on the
  // loop thread). Safe from any thread; a second call is ignored.
  void exit(int code) const;

  const Context& context() const;
  Backend& backend() const;

  // ---- managed states ----
  StateRegistry& states() const;
  template <typename T>
  bool manage(std::shared_ptr<T> value) const {
    return states().manage<T>(std::move(value));
  }
  template <typename T>
  T& state() const {
    return states().get<T>();
  }
  template <typename T>
  std::shared_ptr<T> try_state() const {
    return states().try_get<T>();
  }

  // ---- loop and tasks ----
  EventLoop& loop() const;
  bool on_loop_thread() const;
  // Runs `task` detached on the elastic task pool (one task per command call).
  void spawn(std::function<void()> task) const;

  // ---- windows and webviews ----
  std::optional<Window> get_window(const std::string& label) const;
  std::optional<Webview> get_webview(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::vector<std::string> webview_labels() const;
  // The origin of the local pages, e.g. "vessmark://localhost" (no "/").
  std::string local_origin() const;
  // The URL a WebviewUrl stands for (App paths resolved on the local origin).
  std::string resolve_url(const WebviewUrl& url) const;
  // The asset provider's lookup for native readers.
  Result<Asset> asset(std::string_view path) const;

  // Answers the pages' requests for these files of a site origin from the
  // application (see SiteFiles); an empty set turns that off.
  void serve_site_files(SiteFiles files) const;

  // ---- events ----
  // Delivers {payload} to the page listeners in the webview `webview_label`
  // whose target is that webview (or any target). No listener: success.
  Result<void> emit_to(const std::string& webview_label, const std::string& event,
                       const OrderedJson& payload) const;
  // Several events for the same listeners, in order, as one script in which
  // each delivery is a plain call. `payload_json` is JSON text. `done` runs
  // on the loop thread once the webview has run the script, or at once when
  // nothing was sent; it is dropped without running only when the loop has
  // ended. With `done` the sender knows when the page has caught up.
  struct PageEvent {
    std::string event;
    std::string payload_json;
  };
  Result<void> emit_batch_to(const std::string& webview_label, std::vector<PageEvent> events,
                             std::function<void()> done) const;
  // Native, application-wide events (pages can neither emit nor see them).
  EventListenerId listen(const std::string& event, AppEventListener listener) const;
  void unlisten(EventListenerId id) const;
  // Runs the native listeners of `event` on the loop thread (inline there,
  // posted from elsewhere).
  void emit(const std::string& event, const OrderedJson& payload) const;

  // ---- tray ----
  Result<TrayIcon> create_tray(const TrayDefinition& definition, TrayEventHandler on_tray_event,
                               MenuEventHandler on_menu_event) const;
  std::optional<TrayIcon> get_tray(const std::string& id) const;

  // ---- platform services (any thread) ----
  Result<void> show_notification(const Notification& notification) const;
  Result<void> clear_notifications() const;
  Result<bool> notifications_enabled() const;
  CredentialResult<std::string> credential_get(const std::string& service,
                                               const std::string& user) const;
  CredentialResult<void> credential_set(const std::string& service, const std::string& user,
                                        const std::string& secret) const;
  CredentialResult<void> credential_delete(const std::string& service,
                                           const std::string& user) const;
  Result<void> open_url(const std::string& url) const;

  // Services by type (the first of that type), or nullptr.
  template <typename S>
  S* service() const {
    for (Service* s : services())
      if (auto* typed = dynamic_cast<S*>(s)) return typed;
    return nullptr;
  }
  std::vector<Service*> services() const;

  // A command line of a second start or a notification: the services'
  // on_activation hooks, on the loop thread.
  void activate(std::vector<std::string> args, std::string cwd) const;

  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  friend class Builder;
  friend struct AppCore;
  friend class Invoke;
  friend class Webview;
  friend class Window;
  friend class TrayIcon;
  friend class MenuItem;
  friend class WebviewWindowBuilder;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Services start in the order they are added.
  Builder& service(std::unique_ptr<Service> service);
  Builder& invoke_handler(CommandHandler handler);
  // Runs once on the loop thread when it is ready; an error ends the start.
  Builder& setup(SetupHook hook);

  // Builds the application: services' on_build in order, then the windows of
  // the context that ask to be created at start are queued for the loop.
  Result<App> build(Context context, std::unique_ptr<Backend> backend);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vessmark::framework
