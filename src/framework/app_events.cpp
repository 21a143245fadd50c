// Events: the pages' listen and unlisten commands, and the emitting of events
// to the listeners of pages and of the application.
#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/bridge.h"
#include "framework/command_args.h"

namespace vessmark::framework {
namespace {

// Accepts a non-empty name made of ASCII letters, digits, "-", "/", ":" and "_": "app:ready/2"
// passes, while "a b" and "" do not.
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

Result<std::string> event_name_value(const OrderedJson& v) {
  if (!v.is_string()) return Error("expected a string, found " + std::string(v.type_name()));
  std::string event = v.get<std::string>();
  if (!is_event_name(event))
    return Error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  return event;
}

Result<std::uint64_t> id_value(const OrderedJson& v) {
  // Non-negative JSON integers are unsigned, so -1, 1.5 and "7" are all refused.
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
  // `label` is optional and is kept for every kind, though matching reads it only for some kinds.
  if (auto l = target.find("label"); l != target.end()) {
    if (!l->is_string()) return Error("`label` must be a string");
    out.label = l->get<std::string>();
  }
  static const char* kKinds[] = {"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"};
  bool known = false;
  // The kind must be one of six exact names, and case counts.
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
    // Fields decode in this order and the first failure is returned, so a bad event name is
    // reported before a bad target.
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
    // listen and unlisten share one entry point and branch on the command name.
    if (invoke.command() == kUnlistenCommand) {
      VM_TRY_ASSIGN(UnlistenArgs args, UnlistenArgs::decode(in));
      std::lock_guard lock(mutex);
      auto it = webviews.find(invoke.webview_label());
      // An unknown webview or an unmatched id still resolves with null, so unlisten can be
      // repeated.
      if (it != webviews.end()) {
        std::erase_if(it->second.listeners, [&](const PageListener& l) {
          // Both id and event must match; an id paired with the wrong event removes nothing.
          return l.id == args.listener && l.event == args.event;
        });
      }
      return OrderedJson(nullptr);
    }
    VM_TRY_ASSIGN(ListenArgs args, ListenArgs::decode(in));
    std::lock_guard lock(mutex);
    auto it = webviews.find(invoke.webview_label());
    if (it == webviews.end()) return Error(webview_not_found_text(invoke.webview_label()));
    // Ids come from next_id, the counter App::listen also draws from under the same mutex, so page
    // and native listener ids never coincide.
    PageListener listener{next_id++, args.event, args.target.kind, args.target.label, args.handler};
    it->second.listeners.push_back(listener);
    return OrderedJson(listener.id);
  };
  // Errors go back to the page as their message text.
  auto r = run();
  if (r.ok())
    invoke.resolve(std::move(r).value());
  else
    invoke.reject(OrderedJson(r.error().message()));
}

namespace {

// The page listeners of `event` in the webview whose target is that webview.
std::vector<PageListener> page_listeners(AppCore& core, const std::string& webview_label,
                                         const std::string& event) {
  std::vector<PageListener> targets;
  // The matches are copied under the mutex so the caller can deliver without holding it.
  std::lock_guard lock(core.mutex);
  auto it = core.webviews.find(webview_label);
  if (it == core.webviews.end()) return targets;
  for (const auto& l : it->second.listeners) {
    if (l.event != event) continue;
    // "Any" always matches; "Webview", "WebviewWindow" and "AnyLabel" match only with this
    // webview's label; "App" and "Window" never match here, so a {Window, "main"} listener gets
    // nothing from emit_to("main", ...).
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
        // Listeners are looked up when the change runs on the loop, not when emit_batch_to is
        // called, so one registered in between still receives the batch.
        auto core = weak.lock();
        if (!core) return no_core();
        std::string script;
        // Events go out in the given order, and within each event in the order its listeners
        // registered, all joined into one script with ";" between calls.
        for (const auto& e : events) {
          for (const auto& l : page_listeners(*core, webview_label, e.event)) {
            script += bridge::delivery_call(l.handler, e.event, l.id, e.payload_json);
            script += ';';
          }
        }
        if (script.empty()) {
          // With nothing to deliver, `done` runs right away on the loop thread instead of after a
          // script.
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
      // One script per listener; the first failing evaluation stops the remaining deliveries and
      // becomes the change's result.
      VM_TRY(core->backend->evaluate_script(
          webview_label, bridge::delivery_script(l.handler, event, l.id, payload)));
    }
    return {};
  });
}

EventListenerId App::listen(const std::string& event, AppEventListener listener) const {
  std::lock_guard lock(core_->mutex);
  // Callable from any thread; the mutex guards both the counter and the map.
  EventListenerId id = core_->next_id++;
  core_->app_listeners.emplace(id, std::make_pair(event, std::move(listener)));
  return id;
}

void App::unlisten(EventListenerId id) const {
  std::lock_guard lock(core_->mutex);
  // An unknown id is ignored.
  core_->app_listeners.erase(id);
}

void App::emit(const std::string& event, const OrderedJson& payload) const {
  std::weak_ptr<AppCore> weak = core_;
  (void)core_->change([weak, event, payload]() -> Result<void> {
    auto core = weak.lock();
    if (!core) return {};
    // Listeners are copied under the mutex and called after it is released, so a listener may call
    // listen, unlisten or emit without deadlocking; one removed during this run still gets this
    // payload.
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

}  // namespace vessmark::framework
