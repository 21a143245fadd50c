// Admission of the pages' messages: the relay's hello, each call checked
// against its document and grants before a handler sees it, the reply carried
// back to the same document, and the lanes the calls of one webview run in.
#include <cstdio>
#include <random>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/bridge.h"
#include "framework/ipc_internal.h"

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

}  // namespace vessmark::framework
