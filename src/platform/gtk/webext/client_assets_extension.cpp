// Web-process extension: redirects a page's GET requests for the site's
// listed client files ("/_next/static/...") to the client host of the
// application's scheme, where the main process answers them from the embedded
// store. The list arrives with the process's initialization data and is
// replaced by a "vessmark.client-files" message whenever the main process
// installs a new one. It also carries the web-process side of the command
// channel (webext/page_channel.h), and asks the main process about each
// request of a page's top frame to the network before it is sent
// (webext/top_request_gate.h).
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "client_redirect.h"
#include "webext/page_channel.h"
#include "webext/top_request_gate.h"

namespace {

using vessmark::platform::gtk::ClientFileSet;

constexpr const char* kMessageName = "vessmark.client-files";

struct ExtensionState {
  ClientFileSet files;
  std::string scheme;
};

ExtensionState& state() {
  static ExtensionState* s = new ExtensionState();
  return *s;
}

// Parameters: (scheme, site origin, listed paths) as "(ssas)".
void load_files(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ssas)"))) return;
  const char* scheme = nullptr;
  const char* origin = nullptr;
  GVariantIter* paths = nullptr;
  g_variant_get(data, "(&s&sas)", &scheme, &origin, &paths);
  ClientFileSet files;
  files.site_origin = origin;
  const char* path = nullptr;
  while (g_variant_iter_loop(paths, "&s", &path)) files.paths.emplace(path);
  g_variant_iter_free(paths);
  state().scheme = scheme;
  state().files = std::move(files);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const auto& s = state();
  if (!vessmark::platform::gtk::webext::top_request_may_leave(page, request, redirected)) {
    // Sent to the application's own scheme instead, never to the network: the
    // main process refuses its response as it refuses any denied target's,
    // and the page stays as it is. (A request cancelled here outright makes
    // the engine load the page shown again.)
    if (s.scheme.empty()) return TRUE;
    webkit_uri_request_set_uri(request, (s.scheme + "://refused/").c_str());
    return FALSE;
  }
  if (s.files.empty()) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  if (uri == nullptr || method == nullptr) return FALSE;
  auto target = vessmark::platform::gtk::client_redirect_target(method, uri, s.files, s.scheme);
  if (target) webkit_uri_request_set_uri(request, target->c_str());
  return FALSE;  // unlisted requests go to the network
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

gboolean on_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
  load_files(webkit_user_message_get_parameters(message));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* user_data) {
  // Initialization data "((ssas)s)": the client files, the gate's socket name.
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("((ssas)s)"))) {
    GVariant* files = g_variant_get_child_value(data, 0);
    load_files(files);
    g_variant_unref(files);
    const char* gate = nullptr;
    g_variant_get_child(data, 1, "&s", &gate);
    vessmark::platform::gtk::webext::set_top_request_gate(gate);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
  vessmark::platform::gtk::webext::start_page_channel(extension);
}
