#include "framework/app.h"

#include <cstdio>
#include <random>
#include <thread>

#include "framework/app_core.h"
#include "framework/bridge.h"
#include "framework/command_args.h"
#include "framework/ipc_internal.h"
#include "framework/local_origin.h"

namespace vessmark::framework {
namespace {

std::string fresh_key() {
  static thread_local std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = device();
    for (int j = 0; j < 8; ++j) key += kHex[(v >> (j * 4)) & 0xF];
  }
  return key;
}

bool is_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Error no_core() { return Error(std::string(kLoopEndedText)); }

// The backend's responder of one call, shared by the call's copies, which may
// let go of it on any thread. It holds native handles, so whoever lets go
// last, it is destroyed on the loop thread; once there is no loop to do that
// it is left alone rather than released elsewhere.
std::shared_ptr<IpcResponder> loop_bound(std::weak_ptr<AppCore> weak, IpcResponder respond) {
  return std::shared_ptr<IpcResponder>(new IpcResponder(std::move(respond)), [weak](IpcResponder* r) {
    auto core = weak.lock();
    if (core && core->loop.on_loop_thread()) {
      delete r;
      return;
    }
    // Once the loop has ended (the post fails, or its queue is dropped unrun)
    // there is no loop thread left: the responder goes where the last holder
    // lets go of it.
    auto owned = std::make_shared<std::unique_ptr<IpcResponder>>(r);
    if (core) (void)core->loop.post([owned] { owned->reset(); });
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// AppCore

AppCore::AppCore(Context ctx, std::unique_ptr<Backend> be)
    : context(std::move(ctx)), backend(std::move(be)), loop(*backend) {}

AppCore::~AppCore() = default;

Result<void> AppCore::change(std::function<Result<void>()> fn) {
  if (loop.on_loop_thread()) return fn();
  return loop.post([fn = std::move(fn)] { (void)fn(); });
}

std::optional<WebviewRecord> AppCore::webview_record(const std::string& label) {
  std::lock_guard lock(mutex);
  auto it = webviews.find(label);
  if (it == webviews.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> AppCore::document_scripts(const std::vector<std::string>& scripts) const {
  std::vector<std::string> out{bridge::page_script()};
  for (const auto& service : services)
    for (auto& s : service->page_scripts()) out.push_back(s);
  out.insert(out.end(), scripts.begin(), scripts.end());
  return out;
}

std::string AppCore::resolve_url(const WebviewUrl& url) const {
  if (url.is_external()) return url.value;
  std::string path = url.value;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return backend->local_origin() + "/" + path;
}

bool AppCore::is_local_url(const std::string& url) const {
  return is_local_origin_url(backend->local_origin(), url);
}

void AppCore::on_loop_ready() {
  App self = app();
  for (auto& service : services) {
    auto r = service->on_setup(self);
    if (!r.ok()) {
      setup_error = std::move(r).error();
      exiting = true;
      backend->quit(1);
      return;
    }
  }
  for (const auto& def : context.windows) {
    if (!def.create) continue;
    auto r = build_window(def, WebviewOptions{}, std::nullopt);
    if (!r.ok()) {
      setup_error = r.error();
      exiting = true;
      backend->quit(1);
      return;
    }
  }
  if (setup) {
    auto r = setup(self);
    if (!r.ok()) {
      setup_error = std::move(r).error();
      exiting = true;
      backend->quit(1);
    }
  }
}

void AppCore::on_start_failed(const std::string& reason) {
  setup_error = Error(reason);
  exiting = true;
}

void AppCore::on_quit_requested() { begin_exit(0); }

bool AppCore::on_navigation(const std::string& webview, const std::string& url) {
  if (!is_valid_url(url)) return false;
  auto rec = webview_record(webview);
  if (!rec) return false;
  if (!rec->options.on_navigation) return true;
  return rec->options.on_navigation(url);
}

void AppCore::on_page_load(const std::string& webview, const PageLoad& load) {
  PageLoadHandler handler;
  {
    std::lock_guard lock(mutex);
    auto it = webviews.find(webview);
    if (it == webviews.end()) return;
    handler = it->second.options.on_page_load;
  }
  if (handler) handler(Webview(weak_from_this(), webview), load);
}

void AppCore::on_document_replaced(const std::string& webview) {
  // The previous document is gone: its key, its pending replies and its
  // listeners go with it. A navigation that fails before this point leaves
  // the document in place, and it keeps its channel.
  std::lock_guard lock(mutex);
  auto it = webviews.find(webview);
  if (it == webviews.end()) return;
  it->second.document_key.clear();
  it->second.listeners.clear();
}

void AppCore::on_navigation_completed(const std::string& webview,
                                      const NavigationCompletion& completion) {
  auto rec = webview_record(webview);
  if (rec && rec->options.on_navigation_completed)
    rec->options.on_navigation_completed(Webview(weak_from_this(), webview), completion);
}

NewWindowAnswer AppCore::on_new_window(const std::string& opener, const std::string& url,
                                       const NewWindowFeatures& features) {
  if (!is_valid_url(url)) return {};
  auto rec = webview_record(opener);
  if (!rec || !rec->options.on_new_window) return {};
  NewWindowRequest request{url, features, opener};
  NewWindowResponse response = rec->options.on_new_window(request);
  return NewWindowAnswer{response.webview_label()};
}

void AppCore::on_title_changed(const std::string& webview, const std::string& title) {
  auto rec = webview_record(webview);
  if (rec && rec->options.on_document_title_changed)
    rec->options.on_document_title_changed(Webview(weak_from_this(), webview), title);
}

bool AppCore::on_key(const std::string& window, const KeyEvent& key) {
  std::vector<KeyHandler> handlers;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end()) return false;
    handlers = it->second.key_handlers;
  }
  for (auto& h : handlers)
    if (h(Window(weak_from_this(), window), key)) return true;
  return false;
}

void AppCore::dispatch_window_event(const std::string& window, const WindowEvent& event) {
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end()) return;
    handlers = it->second.event_handlers;
  }
  App self = app();
  Window handle(weak_from_this(), window);
  for (auto& service : services) service->on_window_event(self, handle, event);
  for (auto& h : handlers) h(handle, event);
}

void AppCore::request_close(const std::string& window) {
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.closing) return;
  }
  CloseRequest request;
  dispatch_window_event(window, WindowCloseRequested{&request});
  if (request.prevented()) return;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end()) return;
    it->second.closing = true;
  }
  (void)backend->destroy_window(window);
}

void AppCore::on_close_requested(const std::string& window) { request_close(window); }

void AppCore::on_window_event(const std::string& window, const WindowEvent& event) {
  dispatch_window_event(window, event);
}

void AppCore::on_window_destroyed(const std::string& window) {
  dispatch_window_event(window, WindowDestroyed{});
  bool last = false;
  {
    std::lock_guard lock(mutex);
    if (windows.erase(window) == 0) return;
    for (auto it = webviews.begin(); it != webviews.end();) {
      if (it->second.window == window)
        it = webviews.erase(it);
      else
        ++it;
    }
    last = windows.empty();
  }
  if (last && !exiting) begin_exit(0);
}

void AppCore::begin_exit(int code) {
  if (exiting.exchange(true)) return;
  App self = app();
  for (auto& service : services) service->on_exit(self, code);
  backend->quit(code);
}

void AppCore::deliver_reply(const std::string& webview, const std::string& key,
                            IpcResponder& respond, std::string text) {
  {
    std::lock_guard lock(mutex);
    auto it = webviews.find(webview);
    // The calling document is gone: the answer has nobody to go to.
    if (it == webviews.end() || it->second.document_key.empty() ||
        it->second.document_key != key)
      return;
  }
  respond(std::move(text));
}

void AppCore::on_ipc_message(const std::string& webview, const IpcSenderFacts& sender,
                             std::string_view body, IpcResponder respond) {
  bridge::Message message = bridge::parse_message(body);
  switch (message.kind) {
    case bridge::Message::Kind::Malformed:
      return;
    case bridge::Message::Kind::Hello: {
      if (sender.top_frame == false || message.hello.top != true) return;
      std::string key = fresh_key();
      {
        std::lock_guard lock(mutex);
        auto it = webviews.find(webview);
        if (it == webviews.end()) return;
        it->second.document_key = key;
        it->second.listeners.clear();
      }
      respond(bridge::hello_reply(key));
      return;
    }
    case bridge::Message::Kind::Call:
      handle_call(webview, sender, message.call, std::move(respond));
      return;
  }
}

void AppCore::handle_call(const std::string& webview, const IpcSenderFacts& sender,
                          bridge::Call& call, IpcResponder respond) {
  const std::uint64_t id = call.id;
  auto reject_now = [&](const std::string& text) {
    respond(bridge::call_reply(id, false, OrderedJson(text)));
  };
  auto rec = webview_record(webview);
  if (!rec) return;
  if (sender.top_frame == false || call.top != true || rec->document_key.empty() ||
      call.key != rec->document_key) {
    reject_now(command_refused_document_text(call.command));
    return;
  }
  auto url = backend->webview_url(webview);
  if (!url.ok() || (sender.source_url && *sender.source_url != url.value())) {
    reject_now(command_refused_document_text(call.command));
    return;
  }
  CallingDocument document{is_local_url(url.value()), url.value()};
  std::optional<std::vector<MatchedGrant>> grants;
  if (context.authority) {
    grants = context.authority->resolve_command_access(
        AccessRequest{call.command, rec->window, webview, document});
  }
  if (!grants) {
    reject_now(command_not_allowed_text(call.command));
    return;
  }
  if (call.unreadable) {
    reject_now(invalid_args_text(call.command, call.unreadable->argument, call.unreadable->description));
    return;
  }

  auto shared = std::make_shared<Invoke::Shared>();
  shared->core = weak_from_this();
  shared->command = call.command;
  if (call.raw_base64) {
    auto bytes = decode_base64(*call.raw_base64);
    if (!bytes) {
      reject_now(invalid_args_text(call.command, "", "the bytes payload is not Base64"));
      return;
    }
    shared->body = std::move(*bytes);
  } else {
    shared->body = call.args ? std::move(*call.args) : OrderedJson::object();
    shared->args_fault = std::move(call.args_fault);
  }
  shared->webview = webview;
  shared->window = rec->window;
  shared->document = std::move(document);
  shared->grants = std::move(*grants);
  std::weak_ptr<AppCore> weak = weak_from_this();
  auto responder = loop_bound(weak, std::move(respond));
  std::string key = rec->document_key;
  shared->sink = [weak, webview, key, responder, id](InvokeReply reply) {
    auto core = weak.lock();
    if (!core) return;
    std::string text = bridge::call_reply(id, reply.ok, reply.value);
    if (core->loop.on_loop_thread()) {
      core->deliver_reply(webview, key, *responder, std::move(text));
      return;
    }
    (void)core->loop.post([weak, webview, key, responder, text = std::move(text)]() mutable {
      if (auto c = weak.lock()) c->deliver_reply(webview, key, *responder, std::move(text));
    });
  };
  Invoke invoke = IpcChannel::make(shared);
  shared.reset();

  const std::string& command = invoke.command();
  if (command == kListenCommand || command == kUnlistenCommand) {
    handle_listen(invoke);
    return;
  }
  App self = app();
  if (command.rfind(kServiceCommandPrefix, 0) == 0) {
    auto bar = command.find('|');
    std::string name = command.substr(kServiceCommandPrefix.size(),
                                      bar == std::string::npos ? std::string::npos
                                                               : bar - kServiceCommandPrefix.size());
    for (auto& service : services) {
      if (service->name() == name && service->on_command(self, invoke)) return;
    }
    invoke.reject(OrderedJson(command_not_found_text(command)));
    return;
  }
  bool taken = handler ? handler(invoke) : false;
  if (!taken) invoke.reject(OrderedJson(command_not_found_text(command)));
}

namespace {

Result<std::string> event_name_value(const OrderedJson& v) {
  if (!v.is_string()) return Error("expected a string, found " + std::string(v.type_name()));
  std::string event = v.get<std::string>();
  if (!is_event_name(event))
    return Error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  return event;
}

Result<std::uint64_t> id_value(const OrderedJson& v) {
  if (!v.is_number_unsigned()) return Error("expected an unsigned integer, found " + std::string(v.type_name()));
  return v.get<std::uint64_t>();
}

struct ListenTarget {
  std::string kind;
  std::string label;
};

Result<ListenTarget> target_value(const OrderedJson& target) {
  if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string())
    return Error("expected an object with a string `kind`");
  ListenTarget out{target["kind"].get<std::string>(), {}};
  if (auto l = target.find("label"); l != target.end()) {
    if (!l->is_string()) return Error("`label` must be a string");
    out.label = l->get<std::string>();
  }
  static const char* kKinds[] = {"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"};
  bool known = false;
  for (const char* k : kKinds) known = known || out.kind == k;
  if (!known) return Error("unknown target kind `" + out.kind + "`");
  return out;
}

// listen {event, target: {kind, label?}, handler}
struct ListenArgs {
  std::string event;
  ListenTarget target;
  std::uint64_t handler = 0;
  static Result<ListenArgs> decode(const CommandArgs& in) {
    ListenArgs args;
    VM_TRY_ASSIGN(args.event, in.required("event", event_name_value));
    VM_TRY_ASSIGN(args.target, in.required("target", target_value));
    VM_TRY_ASSIGN(args.handler, in.required("handler", id_value));
    return args;
  }
};

// unlisten {event, eventId}
struct UnlistenArgs {
  std::string event;
  std::uint64_t listener = 0;
  static Result<UnlistenArgs> decode(const CommandArgs& in) {
    UnlistenArgs args;
    VM_TRY_ASSIGN(args.event, in.required("event", event_name_value));
    VM_TRY_ASSIGN(args.listener, in.required("eventId", id_value));
    return args;
  }
};

}  // namespace

void AppCore::handle_listen(const Invoke& invoke) {
  auto run = [&]() -> Result<OrderedJson> {
    const CommandArgs in(invoke);
    if (invoke.command() == kUnlistenCommand) {
      VM_TRY_ASSIGN(UnlistenArgs args, UnlistenArgs::decode(in));
      std::lock_guard lock(mutex);
      auto it = webviews.find(invoke.webview_label());
      if (it != webviews.end()) {
        std::erase_if(it->second.listeners, [&](const PageListener& l) {
          return l.id == args.listener && l.event == args.event;
        });
      }
      return OrderedJson(nullptr);
    }
    VM_TRY_ASSIGN(ListenArgs args, ListenArgs::decode(in));
    std::lock_guard lock(mutex);
    auto it = webviews.find(invoke.webview_label());
    if (it == webviews.end()) return Error(webview_not_found_text(invoke.webview_label()));
    PageListener listener{next_id++, args.event, args.target.kind, args.target.label, args.handler};
    it->second.listeners.push_back(listener);
    return OrderedJson(listener.id);
  };
  auto r = run();
  if (r.ok())
    invoke.resolve(std::move(r).value());
  else
    invoke.reject(OrderedJson(r.error().message()));
}

LocalResponse AppCore::on_local_request(const std::string& webview, const std::string& url) {
  (void)webview;
  return serve_local_request(backend->local_origin(), context.assets.get(), url);
}

void AppCore::on_tray_event(const TrayEvent& event) {
  TrayEventHandler handler;
  {
    std::lock_guard lock(mutex);
    auto it = trays.find(event.tray_id);
    if (it == trays.end()) return;
    handler = it->second.on_tray_event;
  }
  if (handler) handler(app(), event);
}

void AppCore::on_menu_event(const MenuEvent& event) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex);
    auto it = trays.find(event.tray_id);
    if (it == trays.end()) return;
    handler = it->second.on_menu_event;
  }
  if (handler) handler(app(), event);
}

void AppCore::on_notification_activated(const std::string& deep_link) {
  if (deep_link.empty()) return;
  app().activate({context.package.crate_name, deep_link}, "");
}

Result<Window> AppCore::build_window(const WindowDefinition& def, const WebviewOptions& options,
                                     const std::optional<std::string>& opener) {
  {
    std::lock_guard lock(mutex);
    if (windows.count(def.label) || webviews.count(def.label))
      return Error("a window labelled `" + def.label + "` already exists");
  }
  NativeWindowConfig cfg;
  cfg.label = def.label;
  cfg.title = def.title;
  cfg.inner_size = def.inner_size;
  cfg.min_inner_size = def.min_inner_size;
  cfg.position = def.position;
  cfg.center = def.center;
  cfg.visible = def.visible;
  cfg.focus = def.focus;
  cfg.decorations = def.decorations;
  cfg.file_drop = def.file_drop;
  cfg.icon = context.default_window_icon;
  {
    std::lock_guard lock(mutex);
    WindowRecord wr;
    wr.label = def.label;
    wr.decorated = def.decorations;
    windows.emplace(def.label, std::move(wr));
    WebviewRecord vr;
    vr.label = def.label;
    vr.window = def.label;
    vr.options = options;
    webviews.emplace(def.label, std::move(vr));
  }
  auto rollback = [&] {
    std::lock_guard lock(mutex);
    windows.erase(def.label);
    webviews.erase(def.label);
  };
  if (auto r = backend->create_window(cfg); !r.ok()) {
    rollback();
    return std::move(r).error();
  }
  NativeWebviewConfig wv;
  wv.label = def.label;
  wv.window_label = def.label;
  wv.url = resolve_url(def.url);
  if (options.bridge) {
    wv.initialization_scripts = document_scripts(options.initialization_scripts);
    wv.ipc_relay_script = bridge::relay_script(backend->ipc_post_function());
  } else {
    wv.initialization_scripts = options.initialization_scripts;
  }
  wv.related_to = opener;
  if (auto r = backend->create_webview(wv); !r.ok()) {
    (void)backend->destroy_window(def.label);
    rollback();
    return std::move(r).error();
  }
  Window window(weak_from_this(), def.label);
  App self = app();
  for (auto& service : services) service->on_window_created(self, window);
  return window;
}

Result<Webview> AppCore::build_child(const std::string& window, const WebviewBuilder& builder,
                                     LogicalRect bounds) {
  {
    std::lock_guard lock(mutex);
    if (!windows.count(window)) return Error(window_not_found_text(window));
    if (webviews.count(builder.label()))
      return Error("a webview labelled `" + builder.label() + "` already exists");
    WebviewRecord vr;
    vr.label = builder.label();
    vr.window = window;
    vr.options = builder.options();
    webviews.emplace(builder.label(), std::move(vr));
  }
  NativeWebviewConfig wv;
  wv.label = builder.label();
  wv.window_label = window;
  wv.url = resolve_url(builder.url());
  wv.initialization_scripts = document_scripts(builder.options().initialization_scripts);
  wv.ipc_relay_script = bridge::relay_script(backend->ipc_post_function());
  wv.bounds = bounds;
  if (auto r = backend->create_webview(wv); !r.ok()) {
    std::lock_guard lock(mutex);
    webviews.erase(builder.label());
    return std::move(r).error();
  }
  return Webview(weak_from_this(), builder.label());
}

// ---------------------------------------------------------------------------
// App

Result<int> App::run() {
  if (core_->ran) return Error("the application has already run");
  core_->ran = true;
  core_->loop.set_loop_thread(std::this_thread::get_id());
  int code = core_->backend->run(*core_);
  core_->loop.mark_ended();
  // Handlers may hold App copies; drop them so the application can go away.
  {
    std::lock_guard lock(core_->mutex);
    core_->windows.clear();
    core_->webviews.clear();
    core_->trays.clear();
    core_->app_listeners.clear();
  }
  core_->handler = nullptr;
  core_->setup = nullptr;
  if (core_->setup_error) return *core_->setup_error;
  return code;
}

void App::exit(int code) const {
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

void AppCore::run_call(const std::string& webview, bool local, std::function<void()> task) {
  if (local) {
    (void)pool.spawn(std::move(task));
    return;
  }
  {
    std::lock_guard lock(lanes_mutex);
    auto [lane, idle] = lanes.try_emplace(webview);
    if (!idle) {
      lane->second.waiting.push_back(std::move(task));
      return;
    }
  }
  std::weak_ptr<AppCore> weak = weak_from_this();
  auto run = [weak, webview, task = std::move(task)]() mutable { run_lane(weak, webview, std::move(task)); };
  if (!pool.spawn(std::move(run))) {
    std::lock_guard lock(lanes_mutex);
    lanes.erase(webview);
  }
}

// Runs `task`, then the lane's waiting tasks one by one, on this thread.
void AppCore::run_lane(std::weak_ptr<AppCore> weak, std::string webview, std::function<void()> task) {
  for (;;) {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "command task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "command task failed\n");
    }
    task = nullptr;  // the call's copy goes before the next task starts
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard lock(core->lanes_mutex);
    auto lane = core->lanes.find(webview);
    if (lane == core->lanes.end()) return;
    if (lane->second.waiting.empty()) {
      core->lanes.erase(lane);
      return;
    }
    task = std::move(lane->second.waiting.front());
    lane->second.waiting.pop_front();
  }
}

std::optional<Window> App::get_window(const std::string& label) const {
  std::lock_guard lock(core_->mutex);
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
  if (!core_->context.assets) return Error("no asset provider");
  return core_->context.assets->get(path);
}

namespace {

// The page listeners of `event` in the webview whose target is that webview.
std::vector<PageListener> page_listeners(AppCore& core, const std::string& webview_label,
                                         const std::string& event) {
  std::vector<PageListener> targets;
  std::lock_guard lock(core.mutex);
  auto it = core.webviews.find(webview_label);
  if (it == core.webviews.end()) return targets;
  for (const auto& l : it->second.listeners) {
    if (l.event != event) continue;
    bool match = l.target_kind == "Any" ||
                 ((l.target_kind == "Webview" || l.target_kind == "WebviewWindow" ||
                   l.target_kind == "AnyLabel") &&
                  l.target_label == webview_label);
    if (match) targets.push_back(l);
  }
  return targets;
}

}  // namespace

Result<void> App::emit_batch_to(const std::string& webview_label, std::vector<PageEvent> events,
                                std::function<void()> done) const {
  std::weak_ptr<AppCore> weak = core_;
  return core_->change(
      [weak, webview_label, events = std::move(events), done = std::move(done)]() mutable -> Result<void> {
        auto core = weak.lock();
        if (!core) return no_core();
        std::string script;
        for (const auto& e : events) {
          for (const auto& l : page_listeners(*core, webview_label, e.event)) {
            script += bridge::delivery_call(l.handler, e.event, l.id, e.payload_json);
            script += ';';
          }
        }
        if (script.empty()) {
          if (done) done();
          return {};
        }
        core->backend->evaluate_script_then(webview_label, script, std::move(done));
        return {};
      });
}

Result<void> App::emit_to(const std::string& webview_label, const std::string& event,
                          const OrderedJson& payload) const {
  std::weak_ptr<AppCore> weak = core_;
  return core_->change([weak, webview_label, event, payload]() -> Result<void> {
    auto core = weak.lock();
    if (!core) return no_core();
    for (const auto& l : page_listeners(*core, webview_label, event)) {
      VM_TRY(core->backend->evaluate_script(
          webview_label, bridge::delivery_script(l.handler, event, l.id, payload)));
    }
    return {};
  });
}

EventListenerId App::listen(const std::string& event, AppEventListener listener) const {
  std::lock_guard lock(core_->mutex);
  EventListenerId id = core_->next_id++;
  core_->app_listeners.emplace(id, std::make_pair(event, std::move(listener)));
  return id;
}

void App::unlisten(EventListenerId id) const {
  std::lock_guard lock(core_->mutex);
  core_->app_listeners.erase(id);
}

void App::emit(const std::string& event, const OrderedJson& payload) const {
  std::weak_ptr<AppCore> weak = core_;
  (void)core_->change([weak, event, payload]() -> Result<void> {
    auto core = weak.lock();
    if (!core) return {};
    std::vector<AppEventListener> targets;
    {
      std::lock_guard lock(core->mutex);
      for (auto& [id, entry] : core->app_listeners)
        if (entry.first == event) targets.push_back(entry.second);
    }
    for (auto& l : targets) l(payload);
    return {};
  });
}

Result<TrayIcon> App::create_tray(const TrayDefinition& definition, TrayEventHandler on_tray_event,
                                  MenuEventHandler on_menu_event) const {
  auto core = core_;
  return core->query([core, definition, on_tray_event, on_menu_event]() -> Result<TrayIcon> {
    {
      std::lock_guard lock(core->mutex);
      if (core->trays.count(definition.id))
        return Error("a tray icon with id `" + definition.id + "` already exists");
    }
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
  for (auto& s : core_->services) out.push_back(s.get());
  return out;
}

void App::activate(std::vector<std::string> args, std::string cwd) const {
  std::weak_ptr<AppCore> weak = core_;
  (void)core_->change([weak, args = std::move(args), cwd = std::move(cwd)]() -> Result<void> {
    auto core = weak.lock();
    if (!core) return {};
    App self = core->app();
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
  for (auto& service : core->services) VM_TRY(service->on_build(app));
  return app;
}

}  // namespace vessmark::framework
