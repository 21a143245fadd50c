// The GTK backend's side of the command channel: the relay script in the
// isolated world of a channel's webview, and the relay's messages, which the
// web-process extension sends to the page's own webview as user messages and
// which are answered with their replies (webext_protocol.h).
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/script_patterns.h"

namespace vessmark::platform::gtk {

using Impl = GtkBackend::Impl;

namespace {

// Bytes that GLib holds without a copy; the string goes when they do.
GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

// A message of a relay, sent by the extension to the page's own webview:
// the webview that receives it is the sender.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  if (g_strcmp0(webkit_user_message_get_name(message), webext::kIpcMessage) != 0) return FALSE;
  WebviewRec* sender = self->webviews.of(view);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (sender == nullptr || !sender->ipc || self->host == nullptr || params == nullptr ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING))
    return FALSE;  // the page hears nothing back
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
  std::string_view body(data != nullptr ? data : "", size);  // read in place

  framework::IpcSenderFacts facts;
  facts.source_url = document_uri(*sender);
  facts.top_frame = true;  // the extension posts from main frames only

  // Released on the loop thread while the loop runs (the framework's promise
  // to backends); one let go elsewhere after the loop has ended is left to
  // the process's end rather than finalized off the loop thread.
  struct Pending {
    WebKitUserMessage* message;
    std::thread::id owner = std::this_thread::get_id();
    explicit Pending(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
    Pending(const Pending&) = delete;
    ~Pending() {
      if (std::this_thread::get_id() == owner) g_object_unref(message);
    }
  };
  auto pending = std::make_shared<Pending>(message);
  std::string label = sender->label;
  std::uint64_t generation = sender->generation;
  framework::IpcResponder respond = [self, pending, label, generation](std::string answer) {
    WebviewRec* rec = self->webviews.find(label);
    if (rec == nullptr || rec->generation != generation) return;  // the document is gone
    GBytes* bytes = bytes_of(std::move(answer));
    GVariant* reply = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    webkit_user_message_send_reply(pending->message, webkit_user_message_new(webext::kIpcMessage, reply));
  };
  self->host->on_ipc_message(label, facts, body, std::move(respond));
  return TRUE;
}

}  // namespace

void IpcChannel::set_origins(const std::vector<std::string>& origins) {
  relay_patterns.clear();
  for (const auto& origin : origins) relay_patterns.push_back(user_script_pattern(origin));
}

void IpcChannel::add_relay(WebKitUserContentManager* ucm, const std::string& script) const {
  std::vector<const char*> allow;
  for (const auto& p : relay_patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  // A blob: document gets no relay, whatever its origin: its page made it up.
  std::string gated = "if (location.protocol !== 'blob:') {\n" + script + "\n}";
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      gated.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      webext::kIpcWorld, relay_patterns.empty() ? nullptr : allow.data(), nullptr);
  webkit_user_content_manager_add_script(ucm, relay);
  webkit_user_script_unref(relay);
}

void IpcChannel::listen(WebKitWebView* view, Impl& impl) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(&on_user_message), &impl);
}

std::string GtkBackend::ipc_post_function() const {
  // Runs in the isolated world, where the extension puts the native function
  // (looked up at each call: it may come after this script has run); the
  // page's own scripts cannot reach either. A message is written as UTF-8
  // into a buffer that the next messages reuse, and its reply comes back in
  // that buffer when it fits: a page that sends or receives large texts does
  // not touch new memory for each.
  // ipc_post.js names the native function IPC_POST_GLOBAL.
  static constexpr std::string_view kScript =
#include "ipc_post.js.inc"
      ;
  constexpr std::string_view placeholder = "IPC_POST_GLOBAL";
  std::string script(kScript);
  script.replace(script.find(placeholder), placeholder.size(), webext::kIpcPostGlobal);
  return script;
}

}  // namespace vessmark::platform::gtk
