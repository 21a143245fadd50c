// The application handle (running it, ending it, finding its windows and
// webviews, the tray, notifications, credentials) and the Builder that makes it.
#include "framework/app.h"

#include <thread>

#include "framework/app_core.h"

namespace vessmark::framework {

Result<int> App::run() {
  // A second call fails at once; the flag is set before the loop starts, so a call from inside a
  // handler fails too.
  if (core_->ran) return Error("the application has already run");
  core_->ran = true;
  // Recording the thread before backend->run lets on_loop_thread answer correctly from the first
  // callback on.
  core_->loop.set_loop_thread(std::this_thread::get_id());
  // Blocks until the loop ends; the backend calls back into the core as its host.
  int code = core_->backend->run(*core_);
  core_->loop.mark_ended();
  // Handlers may hold App copies; drop them so the application can go away.
  {
    // Held because other threads may still be looking records up.
    std::lock_guard lock(core_->mutex);
    core_->windows.clear();
    core_->webviews.clear();
    core_->trays.clear();
    core_->app_listeners.clear();
  }
  // The command handler and set-up hook may also capture App copies, so they are dropped as well.
  core_->handler = nullptr;
  core_->setup = nullptr;
  // A failed set-up outranks the loop's exit code.
  if (core_->setup_error) return *core_->setup_error;
  return code;
}

void App::exit(int code) const {
  // The copy keeps the core alive inside the posted task even if every App handle is dropped
  // first.
  auto core = core_;
  if (core->loop.on_loop_thread()) {
    core->begin_exit(code);
    return;
  }
  (void)core->loop.post([core, code] { core->begin_exit(code); });
}

const Context& App::context() const { return core_->context; }
Backend& App::backend() const { return *core_->backend; }
StateRegistry& App::states() const { return core_->states; }
EventLoop& App::loop() const { return core_->loop; }
bool App::on_loop_thread() const { return core_->loop.on_loop_thread(); }
void App::spawn(std::function<void()> task) const { (void)core_->pool.spawn(std::move(task)); }

std::optional<Window> App::get_window(const std::string& label) const {
  std::lock_guard lock(core_->mutex);
  // Only checks that the label is registered now; the handle carries the core and the label, not
  // the record.
  if (!core_->windows.count(label)) return std::nullopt;
  return Window(core_, label);
}

std::optional<Webview> App::get_webview(const std::string& label) const {
  std::lock_guard lock(core_->mutex);
  if (!core_->webviews.count(label)) return std::nullopt;
  return Webview(core_, label);
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(core_->mutex);
  std::vector<std::string> out;
  // Labels come out sorted, as the map keeps them.
  for (auto& [label, _] : core_->windows) out.push_back(label);
  return out;
}

std::vector<std::string> App::webview_labels() const {
  std::lock_guard lock(core_->mutex);
  std::vector<std::string> out;
  for (auto& [label, _] : core_->webviews) out.push_back(label);
  return out;
}

std::string App::local_origin() const { return core_->backend->local_origin(); }
std::string App::resolve_url(const WebviewUrl& url) const { return core_->resolve_url(url); }

void App::serve_site_files(SiteFiles files) const { core_->backend->serve_site_files(std::move(files)); }

Result<Asset> App::asset(std::string_view path) const {
  // Without an asset provider in the context, every lookup fails.
  if (!core_->context.assets) return Error("no asset provider");
  return core_->context.assets->get(path);
}
Result<TrayIcon> App::create_tray(const TrayDefinition& definition, TrayEventHandler on_tray_event,
                                  MenuEventHandler on_menu_event) const {
  auto core = core_;
  // query runs the lambda through the loop and hands its result back; the definition and handlers
  // are captured by copy.
  return core->query([core, definition, on_tray_event, on_menu_event]() -> Result<TrayIcon> {
    {
      std::lock_guard lock(core->mutex);
      if (core->trays.count(definition.id))
        return Error("a tray icon with id `" + definition.id + "` already exists");
    }
    // The mutex is released before the backend call, since it is never held while calling out; a
    // backend error returns with no record stored.
    VM_TRY(core->backend->create_tray(definition));
    std::lock_guard lock(core->mutex);
    core->trays[definition.id] = TrayRecord{on_tray_event, on_menu_event};
    return TrayIcon(core, definition.id);
  });
}

std::optional<TrayIcon> App::get_tray(const std::string& id) const {
  std::lock_guard lock(core_->mutex);
  if (!core_->trays.count(id)) return std::nullopt;
  return TrayIcon(core_, id);
}

Result<void> App::show_notification(const Notification& n) const {
  return core_->backend->show_notification(n);
}
Result<void> App::clear_notifications() const { return core_->backend->clear_notifications(); }
Result<bool> App::notifications_enabled() const { return core_->backend->notifications_enabled(); }
CredentialResult<std::string> App::credential_get(const std::string& service,
                                                  const std::string& user) const {
  return core_->backend->credential_get(service, user);
}
CredentialResult<void> App::credential_set(const std::string& service, const std::string& user,
                                           const std::string& secret) const {
  return core_->backend->credential_set(service, user, secret);
}
CredentialResult<void> App::credential_delete(const std::string& service,
                                              const std::string& user) const {
  return core_->backend->credential_delete(service, user);
}
Result<void> App::open_url(const std::string& url) const { return core_->backend->open_url(url); }

std::vector<Service*> App::services() const {
  std::vector<Service*> out;
  // The pointers stay owned by the core and are valid only while it lives.
  for (auto& s : core_->services) out.push_back(s.get());
  return out;
}

void App::activate(std::vector<std::string> args, std::string cwd) const {
  // A weak pointer, so a posted activation does not keep the application alive; if it has gone by
  // then, nothing runs.
  std::weak_ptr<AppCore> weak = core_;
  (void)core_->change([weak, args = std::move(args), cwd = std::move(cwd)]() -> Result<void> {
    auto core = weak.lock();
    if (!core) return {};
    App self = core->app();
    // Services see the activation in the order they were added.
    for (auto& service : core->services) service->on_activation(self, args, cwd);
    return {};
  });
}

// ---------------------------------------------------------------------------
// Builder

struct Builder::Parts {
  std::vector<std::unique_ptr<Service>> services;
  CommandHandler handler;
  SetupHook setup;
};

// Parts holds what build moves into the core, so a second build starts with no services, handler
// or set-up hook.
Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::service(std::unique_ptr<Service> service) {
  parts_->services.push_back(std::move(service));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Result<App> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  if (!backend) return Error("no backend");
  auto core = std::make_shared<AppCore>(std::move(context), std::move(backend));
  core->handler = std::move(parts_->handler);
  core->setup = std::move(parts_->setup);
  core->services = std::move(parts_->services);
  App app(core);
  // on_build runs in order and the first error is returned; the core then goes away with the local
  // App unless a service kept a copy.
  for (auto& service : core->services) VM_TRY(service->on_build(app));
  return app;
}

}  // namespace vessmark::framework
