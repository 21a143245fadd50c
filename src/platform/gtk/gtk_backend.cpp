#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_backend_impl.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/executable_path.h"
#include "platform/gtk/navigation_tracker.h"
#include "platform/gtk/notifier.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/script_patterns.h"
#include "platform/gtk/secret_store.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/webext_protocol.h"


namespace vessmark::platform::gtk {

using framework::LogicalRect;
using framework::PhysicalPosition;
using framework::PhysicalSize;

namespace {

constexpr const char* kClientFilesMessage = "vessmark.client-files";

Error window_not_found(const std::string& label) { return make_error("Window not found: " + label); }
Error webview_not_found(const std::string& label) { return make_error("Webview not found: " + label); }
Error tray_not_found(const std::string& id) { return make_error("Tray icon not found: " + id); }

std::string web_extension_dir(const std::string& configured) {
  if (!configured.empty()) return configured;
  std::optional<std::filesystem::path> program;
  if (auto found = current_executable_path(); found.ok()) program = std::move(found).value();
  for (const auto& folder : web_extension_folders(program)) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
  }
  return {};
}

// Adds `scripts` to `ucm` as main-world scripts of the webviews of script set
// `set` only (webext_protocol.h); hands them to `kept` when given.
void add_page_scripts(WebKitUserContentManager* ucm, const std::vector<std::string>& scripts, unsigned set,
                      std::vector<WebKitUserScript*>* kept) {
  const std::string gate = "if (window." + std::string(webext::kScriptSetGlobal) + " === " + std::to_string(set) + ") {\n";
  for (const auto& script : scripts) {
    std::string text = gate + script + "\n}";
    WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    if (kept != nullptr)
      kept->push_back(s);
    else
      webkit_user_script_unref(s);
  }
}

// Bytes that GLib holds without a copy; the string goes when they do.
GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

GVariant* client_files_variant(const ClientFileSet& files) {
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("as"));
  for (const auto& p : files.paths) g_variant_builder_add(&paths, "s", p.c_str());
  return g_variant_new("(ssas)", std::string(kScheme).c_str(), files.site_origin.c_str(), &paths);
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url.substr(0, url.find(':')));
  auto path = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path));
}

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
  return {CredentialErrorKind::PlatformFailure, framework::credential_platform_failure_text(outcome.detail)};
}

}  // namespace

int web_error_status(std::string_view domain, int code) {
  namespace we = framework::web_error;
  if (domain == g_quark_to_string(WEBKIT_NETWORK_ERROR)) {
    switch (code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED: return we::kOperationCanceled;
      case WEBKIT_NETWORK_ERROR_TRANSPORT: return we::kConnectionAborted;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return we::kUnknown;
      default: return we::kUnexpectedError;
    }
  }
  if (domain == g_quark_to_string(WEBKIT_POLICY_ERROR)) {
    if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) return we::kOperationCanceled;
    return we::kUnexpectedError;
  }
  if (domain == g_quark_to_string(G_RESOLVER_ERROR)) return we::kHostNameNotResolved;
  if (domain == g_quark_to_string(G_TLS_ERROR)) return we::kCertificateIsInvalid;
  if (domain == g_quark_to_string(G_IO_ERROR)) {
    switch (code) {
      case G_IO_ERROR_CANCELLED: return we::kOperationCanceled;
      case G_IO_ERROR_CONNECTION_REFUSED: return we::kCannotConnect;
      case G_IO_ERROR_TIMED_OUT: return we::kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return we::kServerUnreachable;
      case G_IO_ERROR_CONNECTION_CLOSED: return we::kConnectionReset;
      case G_IO_ERROR_NOT_CONNECTED: return we::kDisconnected;
      case G_IO_ERROR_HOST_NOT_FOUND: return we::kHostNameNotResolved;
      case G_IO_ERROR_PROXY_AUTH_FAILED: return we::kValidProxyAuthenticationRequired;
      default: return we::kUnknown;
    }
  }
  return we::kUnknown;
}

std::vector<std::filesystem::path> web_extension_folders(const std::optional<std::filesystem::path>& program) {
  std::vector<std::filesystem::path> out;
  if (program && program->has_parent_path()) out.push_back(program->parent_path() / kWebExtensionFolder);
#ifdef VESSMARK_WEB_EXTENSION_INSTALL_DIR
  out.emplace_back(VESSMARK_WEB_EXTENSION_INSTALL_DIR);
#endif
#ifdef VESSMARK_WEB_EXTENSION_BUILD_DIR
  out.emplace_back(VESSMARK_WEB_EXTENSION_BUILD_DIR);
#endif
  return out;
}

// ---------------------------------------------------------------------------

struct WindowRec {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool file_drop = true;
  int last_width = -1;
  int last_height = -1;
  int last_x = INT_MIN;
  int last_y = INT_MIN;
  int last_scale = 0;
  std::set<guint16> keys_down;
};

struct WebviewRec;

// Connects one webview's navigation events to the host.
class ViewSink final : public NavigationSink {
 public:
  ViewSink(GtkBackend::Impl& impl, WebviewRec& rec) : impl_(impl), rec_(rec) {}
  bool allow(const std::string& url) override;
  void page_load(const std::string& url, framework::PageLoadKind kind) override;
  void completed(const framework::NavigationCompletion& completion) override;

 private:
  GtkBackend::Impl& impl_;
  WebviewRec& rec_;
};

struct WebviewRec {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::optional<LogicalRect> bounds;  // set for a child webview
  bool ipc = false;                   // carries the relay: its messages are taken
  unsigned script_set = webext::kOwnScriptSet;
  // A webview opened by another shares the opener's content manager (held
  // here); the scripts it added there go when it does.
  bool shares_ucm = false;
  std::vector<WebKitUserScript*> shared_scripts;
  std::string committed_uri;
  std::uint64_t generation = 0;
  std::unique_ptr<ViewSink> sink;
  std::unique_ptr<NavigationTracker> tracker;
};

struct GtkBackend::Impl {
  GtkBackendOptions options;
  framework::BackendHost* host = nullptr;
  Loop loop;

  WebKitWebContext* context = nullptr;
  std::map<std::string, WindowRec> windows;
  std::map<std::string, std::unique_ptr<WebviewRec>> webviews;
  std::map<std::string, std::unique_ptr<Tray>> trays;
  std::unique_ptr<Notifier> notifier;
  unsigned next_script_set = webext::kOwnScriptSet + 1;

  std::mutex client_mutex;
  ClientFileSet client_files;
  framework::SiteFileAnswerer client_answer;  // none: the host's local-origin lookup

  Notifier& notifications() {
    if (!notifier) notifier = std::make_unique<Notifier>(options.app_name, options.desktop_entry);
    return *notifier;
  }

  // ---- lookups ----
  WindowRec* window(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  WebviewRec* webview(const std::string& label) {
    auto it = webviews.find(label);
    return it == webviews.end() ? nullptr : it->second.get();
  }
  WebviewRec* webview_of(WebKitWebView* view) {
    for (auto& [label, rec] : webviews)
      if (rec->view == view) return rec.get();
    return nullptr;
  }
  WindowRec* window_of(GtkWidget* widget) {
    for (auto& [label, rec] : windows)
      if (rec.window == widget) return &rec;
    return nullptr;
  }

  // Lets go of a webview's native parts (its window is going or gone).
  void release(WebviewRec& rec) {
    g_signal_handlers_disconnect_by_data(rec.view, this);
    for (WebKitUserScript* script : rec.shared_scripts) {
      webkit_user_content_manager_remove_script(rec.ucm, script);
      webkit_user_script_unref(script);
    }
    rec.shared_scripts.clear();
    if (rec.shares_ucm) g_object_unref(rec.ucm);
    g_object_unref(rec.view);
  }

  // ---- the web context ----
  void ensure_context() {
    if (context != nullptr) return;
    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + options.app_name + "/webkit";
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options.app_name + "/webkit";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                     "base-cache-directory", cache_dir.c_str(),
                                                                     nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), &Impl::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    for (const auto& trusted : options.trusted_certificates) {
      GError* error = nullptr;
      GTlsCertificate* certificate = g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
      if (certificate == nullptr) {
        std::fprintf(stderr, "Could not read the certificate %s: %s\n", trusted.pem_file.c_str(),
                     error != nullptr ? error->message : "unknown error");
        if (error != nullptr) g_error_free(error);
        continue;
      }
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
      g_object_unref(certificate);
    }

    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&Impl::on_initialize_extensions), this);
    g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), this);
  }

  static void on_initialize_extensions(WebKitWebContext* ctx, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    std::string dir = web_extension_dir(self->options.web_extension_dir);
    if (!dir.empty()) webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
    std::lock_guard lock(self->client_mutex);
    webkit_web_context_set_web_extensions_initialization_user_data(ctx, client_files_variant(self->client_files));
  }

  void send_client_files() {
    if (context == nullptr) return;
    GVariant* params = nullptr;
    {
      std::lock_guard lock(client_mutex);
      params = client_files_variant(client_files);
    }
    webkit_web_context_send_message_to_all_extensions(context, webkit_user_message_new(kClientFilesMessage, params));
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (WebviewRec* rec = self->webview_of(view)) rec->tracker->on_download_started();
  }

  // ---- the application's scheme ----
  static void finish(WebKitURISchemeRequest* request, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                     ByteBuffer body) {
    gsize size = body.size();
    // GLib takes the body's buffer as it is: it lives on inside the GBytes.
    auto* owned = new ByteBuffer(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer buffer) { delete static_cast<ByteBuffer*>(buffer); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), phrase != nullptr ? phrase : "");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      soup_message_headers_append(h, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WebviewRec* rec = view != nullptr ? self->webview_of(view) : nullptr;
    std::string label = rec != nullptr ? rec->label : std::string();
    if (self->host == nullptr) {
      finish(request, 503, {}, {});
      return;
    }
    std::string client_origin = std::string(kScheme) + "://" + std::string(kClientHost);
    if (origin_of(uri) == client_origin) {
      self->serve_client_file(request, label, uri);
      return;
    }
    framework::LocalResponse response = self->host->on_local_request(label, uri);
    finish(request, response.status, response.headers, std::move(response.body));
  }

  void serve_client_file(WebKitURISchemeRequest* request, const std::string& label, const std::string& uri) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::optional<std::string> path;
    {
      std::lock_guard lock(client_mutex);
      path = client_host_path(uri, client_files, kScheme);
    }
    if (method == nullptr || std::string_view(method) != "GET" || !path) {
      finish(request, 404, {{"Access-Control-Allow-Origin", "*"}}, {});
      return;
    }
    framework::SiteFileAnswerer answer;
    std::string site_url;
    {
      std::lock_guard lock(client_mutex);
      answer = client_answer;
      // Back to the URL the page asked for: the site origin, the path and the
      // query that the redirect kept.
      std::string client_origin = std::string(kScheme) + "://" + std::string(kClientHost);
      std::string_view rest = std::string_view(uri).substr(client_origin.size());
      rest = rest.substr(0, rest.find('#'));
      site_url = client_files.site_origin + std::string(rest);
    }
    if (answer) {
      std::optional<framework::LocalResponse> answered = answer(framework::SiteFileRequest{label, method, site_url});
      if (!answered) {
        finish(request, 404, {{"Access-Control-Allow-Origin", "*"}}, {});
        return;
      }
      // The page asked another origin; its scripts may read the file too.
      answered->headers.emplace_back("Access-Control-Allow-Origin", "*");
      finish(request, answered->status, answered->headers, std::move(answered->body));
      return;
    }
    // The store holds the client's files under "client" + their site path.
    std::string store_url = std::string(kScheme) + "://" + std::string(kLocalHost) + "/client" + *path;
    framework::LocalResponse found = host->on_local_request(label, store_url);
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : found.headers)
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
    if (found.status != 200) {
      finish(request, found.status, {{"Access-Control-Allow-Origin", "*"}}, {});
      return;
    }
    finish(request, 200,
           {{"Content-Type", type},
            {"Cache-Control", "public, max-age=31536000, immutable"},
            {"X-Content-Type-Options", "nosniff"},
            {"Access-Control-Allow-Origin", "*"}},
           std::move(found.body));
  }

  // ---- windows ----
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (WindowRec* w = self->window_of(widget)) {
      std::string label = w->label;
      self->host->on_close_requested(label);
    }
    return TRUE;  // the framework closes through destroy_window
  }

  static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WindowRec* w = self->window_of(widget);
    if (w == nullptr) return;
    std::string label = w->label;
    for (auto it = self->webviews.begin(); it != self->webviews.end();) {
      if (it->second->window_label == label) {
        self->release(*it->second);
        it = self->webviews.erase(it);
      } else {
        ++it;
      }
    }
    self->windows.erase(label);
    if (self->host != nullptr) self->host->on_window_destroyed(label);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WindowRec* w = self->window_of(widget);
    if (w == nullptr || self->host == nullptr) return FALSE;
    int scale = gtk_widget_get_scale_factor(widget);
    std::string label = w->label;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    bool resized = width != w->last_width || height != w->last_height;
    bool moved = event->x != w->last_x || event->y != w->last_y;
    w->last_width = width;
    w->last_height = height;
    w->last_x = event->x;
    w->last_y = event->y;
    if (resized) {
      self->host->on_window_event(label, framework::WindowResized{PhysicalSize{
                                             static_cast<std::uint32_t>(width * scale),
                                             static_cast<std::uint32_t>(height * scale)}});
    }
    if (moved && self->window(label) != nullptr) {
      self->host->on_window_event(label, framework::WindowMoved{PhysicalPosition{event->x * scale, event->y * scale}});
    }
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (WindowRec* w = self->window_of(widget)) {
      std::string label = w->label;
      self->host->on_window_event(label, framework::WindowFocused{true});
    }
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (WindowRec* w = self->window_of(widget)) {
      std::string label = w->label;
      self->host->on_window_event(label, framework::WindowFocused{false});
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WindowRec* w = self->window_of(widget);
    if (w == nullptr) return FALSE;
    // The window manager confirms (or undoes) what was asked. Without one the
    // fullscreen and minimized flags keep what was asked last; the maximized
    // flag is only ever what the window reports.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
      w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
      w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
      w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static void on_scale(GtkWidget* widget, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WindowRec* w = self->window_of(widget);
    if (w == nullptr || self->host == nullptr) return;
    int scale = gtk_widget_get_scale_factor(widget);
    if (scale == w->last_scale) return;
    w->last_scale = scale;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    std::string label = w->label;
    self->host->on_window_event(
        label, framework::WindowScaleFactorChanged{static_cast<double>(scale),
                                                    PhysicalSize{static_cast<std::uint32_t>(width * scale),
                                                                 static_cast<std::uint32_t>(height * scale)}});
  }

  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WindowRec* w = self->window_of(widget);
    if (w == nullptr) return FALSE;
    std::optional<framework::Key> key;
    if (event->keyval == GDK_KEY_F11) key = framework::Key::F11;
    if (event->keyval == GDK_KEY_Escape) key = framework::Key::Escape;
    if (!key) return FALSE;
    // A held key repeats its press without a release in between.
    bool repeat = !w->keys_down.insert(event->hardware_keycode).second;
    std::string label = w->label;
    return self->host->on_key(label, framework::KeyEvent{*key, repeat}) ? TRUE : FALSE;
  }

  static gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (WindowRec* w = self->window_of(widget)) w->keys_down.erase(event->hardware_keycode);
    return FALSE;
  }

  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    for (auto& [label, rec] : self->webviews) {
      if (GTK_WIDGET(rec->view) == child && rec->bounds) {
        allocation->x = static_cast<int>(rec->bounds->x);
        allocation->y = static_cast<int>(rec->bounds->y);
        allocation->width = std::max(1, static_cast<int>(rec->bounds->width));
        allocation->height = std::max(1, static_cast<int>(rec->bounds->height));
        return TRUE;
      }
    }
    return FALSE;
  }

  // ---- webviews ----
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr) return FALSE;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri != nullptr ? uri : "";
        if (rec->tracker->on_navigation_action(url)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Decided in "create", which follows when this is used.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            !rec->tracker->on_main_response(uri != nullptr ? uri : "")) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;  // the engine's own choice (show, or download)
      }
      default:
        return FALSE;
    }
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri != nullptr ? uri : "";
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        rec->tracker->on_started();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED:
        rec->committed_uri = url;
        ++rec->generation;
        if (self->host != nullptr) self->host->on_document_replaced(rec->label);
        rec->tracker->on_committed();
        break;
      case WEBKIT_LOAD_FINISHED:
        rec->tracker->on_finished(url);
        break;
    }
  }

  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr) return FALSE;
    std::string domain = g_quark_to_string(error->domain);
    bool interrupted = error->domain == WEBKIT_POLICY_ERROR &&
                       error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
    rec->tracker->on_failed(failing_uri != nullptr ? failing_uri : "", web_error_status(domain, error->code),
                            interrupted);
    if (rec->tracker->has_pending_completion()) {
      // A download announces itself right after; report after it had its turn.
      std::string label = rec->label;
      self->loop.push([self, label] {
        if (WebviewRec* r = self->webview(label)) r->tracker->flush();
      });
    }
    return TRUE;  // no engine error page: the application shows its own
  }

  static gboolean on_load_failed_tls(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                                     gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr) return FALSE;
    rec->tracker->on_failed(failing_uri != nullptr ? failing_uri : "", framework::web_error::kCertificateIsInvalid,
                            false);
    return TRUE;
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr || self->host == nullptr) return;
    const char* title = webkit_web_view_get_title(view);
    std::string label = rec->label;
    self->host->on_title_changed(label, title != nullptr ? title : "");
  }

  // The URL of the document shown now. The view's own URI runs ahead to a
  // load's target before it commits (and keeps a failed target); the current
  // history item follows commits and same-document changes (pushState,
  // fragments) only.
  static std::string document_uri(const WebviewRec& rec) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(rec.view);
    WebKitBackForwardListItem* item = list != nullptr ? webkit_back_forward_list_get_current_item(list) : nullptr;
    const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    if (uri != nullptr && rec.generation > 0) return uri;
    return rec.committed_uri;
  }

  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    if (rec == nullptr || self->host == nullptr) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string opener = rec->label;
    framework::NewWindowAnswer answer = self->host->on_new_window(opener, uri != nullptr ? uri : "", {});
    if (!answer.created_webview_label) return nullptr;
    WebviewRec* created = self->webview(*answer.created_webview_label);
    if (created == nullptr) return nullptr;
    return GTK_WIDGET(created->view);
  }

  // A view opened by a page: the window features it asked for (window.open's
  // "left", "top", "width", "height") are known from here on. They give the
  // window's position and its inner size, the view's size since it fills its
  // window; a feature not asked for leaves the window as it was made.
  static void on_ready_to_show(WebKitWebView* view, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    WebviewRec* rec = self->webview_of(view);
    WindowRec* w = rec != nullptr ? self->window(rec->window_label) : nullptr;
    if (w == nullptr || rec->bounds) return;
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    if (asked.width > 0 && asked.height > 0) gtk_window_resize(GTK_WINDOW(w->window), asked.width, asked.height);
    if (asked.x != 0 || asked.y != 0) gtk_window_move(GTK_WINDOW(w->window), asked.x, asked.y);
  }

  // A message of a relay, sent by the extension to the page's own webview:
  // the webview that receives it is the sender.
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (g_strcmp0(webkit_user_message_get_name(message), webext::kIpcMessage) != 0) return FALSE;
    WebviewRec* sender = self->webview_of(view);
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

    // Released on the loop thread (the framework's promise to backends).
    struct Pending {
      WebKitUserMessage* message;
      explicit Pending(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
      Pending(const Pending&) = delete;
      ~Pending() { g_object_unref(message); }
    };
    auto pending = std::make_shared<Pending>(message);
    std::string label = sender->label;
    std::uint64_t generation = sender->generation;
    framework::IpcResponder respond = [self, pending, label, generation](std::string answer) {
      WebviewRec* rec = self->webview(label);
      if (rec == nullptr || rec->generation != generation) return;  // the document is gone
      GBytes* bytes = bytes_of(std::move(answer));
      GVariant* reply = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
      g_bytes_unref(bytes);
      webkit_user_message_send_reply(pending->message, webkit_user_message_new(webext::kIpcMessage, reply));
    };
    self->host->on_ipc_message(label, facts, body, std::move(respond));
    return TRUE;
  }

  // Tells the page of a webview opened by another which scripts are its own.
  static void tell_script_set(WebKitWebView* view, unsigned set) {
    webkit_web_view_send_message_to_page(view, webkit_user_message_new(webext::kScriptSetMessage, g_variant_new_uint32(set)),
                                         nullptr, nullptr, nullptr);
  }

  static void on_page_id(WebKitWebView* view, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // A page that moved to another web process starts unknown there.
    if (WebviewRec* rec = self->webview_of(view); rec != nullptr && rec->script_set != webext::kOwnScriptSet)
      tell_script_set(view, rec->script_set);
  }

  void place_child(WebviewRec& rec) {
    if (!rec.bounds) return;
    GtkWidget* widget = GTK_WIDGET(rec.view);
    gtk_widget_set_size_request(widget, std::max(1, static_cast<int>(rec.bounds->width)),
                                std::max(1, static_cast<int>(rec.bounds->height)));
    // The overlay places its children in size-allocate (get-child-position);
    // a child's rectangle does not change the overlay's own size, so ask for
    // a new allocation explicitly.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
      gtk_widget_queue_resize(widget);
      gtk_widget_queue_allocate(parent);
    }
  }
};

// ---- ViewSink ---------------------------------------------------------------

bool ViewSink::allow(const std::string& url) {
  if (impl_.host == nullptr) return true;
  std::string label = rec_.label;
  return impl_.host->on_navigation(label, url);
}

void ViewSink::page_load(const std::string& url, framework::PageLoadKind kind) {
  if (impl_.host == nullptr) return;
  std::string label = rec_.label;
  impl_.host->on_page_load(label, framework::PageLoad{url, kind});
}

void ViewSink::completed(const framework::NavigationCompletion& completion) {
  if (impl_.host == nullptr) return;
  std::string label = rec_.label;
  impl_.host->on_navigation_completed(label, completion);
}


// ---- GtkBackend -------------------------------------------------------------

GtkBackend::GtkBackend(GtkBackendOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  apply_rendering_switches();
}

GtkBackend::~GtkBackend() {
  for (auto& [label, rec] : impl_->webviews) impl_->release(*rec);
  impl_->webviews.clear();
  for (auto& [label, w] : impl_->windows) g_signal_handlers_disconnect_by_data(w.window, impl_.get());
  impl_->trays.clear();
  impl_->notifier.reset();
}

void GtkBackend::serve_site_files(framework::SiteFiles files) {
  ClientFileSet client;
  if (!files.empty()) {
    client.site_origin = files.origin;
    client.paths = files.paths;
  }
  {
    std::lock_guard lock(impl_->client_mutex);
    impl_->client_answer = client.empty() ? framework::SiteFileAnswerer() : std::move(files.answer);
  }
  set_client_files(std::move(client));
}

void GtkBackend::set_client_files(ClientFileSet files) {
  {
    std::lock_guard lock(impl_->client_mutex);
    impl_->client_files = std::move(files);
  }
  Impl* impl = impl_.get();
  if (impl->loop.running) {
    impl->loop.push([impl] { impl->send_client_files(); });
  }
}

int GtkBackend::run(framework::BackendHost& host) {
  // The program name is the window class and names the data folders.
  g_set_prgname(impl_->options.app_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Could not open a display\n");
    return 1;
  }
  impl_->host = &host;
  impl_->loop.start();
  impl_->ensure_context();
  Impl* impl = impl_.get();
  return impl_->loop.run([impl] { impl->host->on_loop_ready(); });
}

bool GtkBackend::post(std::function<void()> task) { return impl_->loop.push(std::move(task)); }

bool GtkBackend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  return impl_->loop.push_delayed(delay, std::move(task));
}

void GtkBackend::quit(int code) { impl_->loop.quit(code); }

std::string GtkBackend::local_origin() const { return std::string(kScheme) + "://" + std::string(kLocalHost); }

std::string GtkBackend::ipc_post_function() const {
  // Runs in the isolated world, where the extension put the function; the
  // page's own scripts cannot reach it.
  return "(function (line, text, answered, failed) { " + std::string(webext::kIpcPostGlobal) +
         "(String(line), typeof text === 'string' ? text : null, answered, failed); })";
}

// ---- windows ----------------------------------------------------------------

Result<void> GtkBackend::create_window(const framework::NativeWindowConfig& config) {
  Impl& d = *impl_;
  if (d.windows.contains(config.label)) return make_error("A window with the label " + config.label + " exists");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, static_cast<int>(config.inner_size.width)),
                              std::max(1, static_cast<int>(config.inner_size.height)));
  if (config.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_inner_size->width);
    hints.min_height = static_cast<int>(config.min_inner_size->height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  } else if (config.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(config.position->x), static_cast<int>(config.position->y));
  }
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
  if (config.icon) {
    if (GdkPixbuf* icon = pixbuf_from_rgba(*config.icon)) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(&Impl::on_child_position), &d);

  WindowRec rec;
  rec.label = config.label;
  rec.window = window;
  rec.overlay = overlay;
  rec.file_drop = config.file_drop;
  rec.last_scale = gtk_widget_get_scale_factor(window);
  d.windows.emplace(config.label, std::move(rec));

  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), &d);
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), &d);
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), &d);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), &d);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), &d);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), &d);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&Impl::on_scale), &d);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&Impl::on_key_press), &d);
  g_signal_connect(window, "key-release-event", G_CALLBACK(&Impl::on_key_release), &d);
  if (config.visible) {
    gtk_widget_show(window);
    if (config.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return {};
}

#define VM_WINDOW(var, label)                      \
  WindowRec* var = impl_->window(label);           \
  if (var == nullptr) return window_not_found(label)

Result<void> GtkBackend::destroy_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_widget_destroy(w->window);  // "destroy" reports it
  return {};
}

Result<void> GtkBackend::show_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_widget_show(w->window);
  return {};
}

Result<void> GtkBackend::hide_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_widget_hide(w->window);
  return {};
}

Result<void> GtkBackend::focus_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkBackend::minimize_window(const std::string& window) {
  VM_WINDOW(w, window);
  w->minimized = true;
  gtk_window_iconify(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkBackend::unminimize_window(const std::string& window) {
  VM_WINDOW(w, window);
  w->minimized = false;
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return {};
}

// The maximized flag follows the window's state events only: the window
// manager decides, and without one nothing happens.
Result<void> GtkBackend::maximize_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_window_maximize(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkBackend::unmaximize_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_window_unmaximize(GTK_WINDOW(w->window));
  return {};
}

Result<bool> GtkBackend::is_window_maximized(const std::string& window) {
  VM_WINDOW(w, window);
  return w->maximized;
}

Result<bool> GtkBackend::is_window_minimized(const std::string& window) {
  VM_WINDOW(w, window);
  return w->minimized;
}

Result<bool> GtkBackend::is_window_visible(const std::string& window) {
  VM_WINDOW(w, window);
  return gtk_widget_get_visible(w->window) != FALSE;
}

Result<bool> GtkBackend::is_window_fullscreen(const std::string& window) {
  VM_WINDOW(w, window);
  return w->fullscreen;
}

Result<void> GtkBackend::set_window_fullscreen(const std::string& window, bool fullscreen) {
  VM_WINDOW(w, window);
  w->fullscreen = fullscreen;
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  }
  return {};
}

Result<void> GtkBackend::set_window_decorations(const std::string& window, bool decorations) {
  VM_WINDOW(w, window);
  gtk_window_set_decorated(GTK_WINDOW(w->window), decorations);
  return {};
}

Result<void> GtkBackend::start_window_dragging(const std::string& window) {
  VM_WINDOW(w, window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk == nullptr) return make_error("The window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return make_error("No pointer to drag the window with");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void> GtkBackend::set_window_title(const std::string& window, const std::string& title) {
  VM_WINDOW(w, window);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  return {};
}

Result<std::string> GtkBackend::window_title(const std::string& window) {
  VM_WINDOW(w, window);
  const char* title = gtk_window_get_title(GTK_WINDOW(w->window));
  return std::string(title != nullptr ? title : "");
}

Result<PhysicalSize> GtkBackend::window_inner_size(const std::string& window) {
  VM_WINDOW(w, window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  int scale = gtk_widget_get_scale_factor(w->window);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

Result<PhysicalSize> GtkBackend::window_outer_size(const std::string& window) {
  VM_WINDOW(w, window);
  int scale = gtk_widget_get_scale_factor(w->window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk != nullptr && gtk_widget_get_visible(w->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
  }
  return window_inner_size(window);
}

Result<PhysicalPosition> GtkBackend::window_outer_position(const std::string& window) {
  VM_WINDOW(w, window);
  int scale = gtk_widget_get_scale_factor(w->window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk != nullptr && gtk_widget_get_visible(w->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

Result<void> GtkBackend::set_window_inner_size(const std::string& window, PhysicalSize size) {
  VM_WINDOW(w, window);
  int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  gtk_window_resize(GTK_WINDOW(w->window), std::max(1, static_cast<int>(size.width) / scale),
                    std::max(1, static_cast<int>(size.height) / scale));
  return {};
}

Result<void> GtkBackend::set_window_outer_position(const std::string& window, PhysicalPosition position) {
  VM_WINDOW(w, window);
  int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  gtk_window_move(GTK_WINDOW(w->window), position.x / scale, position.y / scale);
  return {};
}

Result<double> GtkBackend::window_scale_factor(const std::string& window) {
  VM_WINDOW(w, window);
  return static_cast<double>(gtk_widget_get_scale_factor(w->window));
}

Result<std::vector<framework::MonitorInfo>> GtkBackend::monitors() {
  using Monitors = Result<std::vector<framework::MonitorInfo>>;
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Monitors>(
      [impl]() -> Monitors {
        // Before run() GTK has no display yet.
        GdkDisplay* display = impl->loop.running ? gdk_display_get_default() : nullptr;
        if (display == nullptr) return make_error("the monitor list is not available");
        std::vector<framework::MonitorInfo> out;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
          GdkMonitor* monitor = gdk_display_get_monitor(display, i);
          if (monitor == nullptr) continue;
          GdkRectangle g{};
          gdk_monitor_get_geometry(monitor, &g);
          const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
          out.push_back(framework::MonitorInfo{
              framework::PhysicalRect{{g.x * scale, g.y * scale},
                                      {static_cast<std::uint32_t>(std::max(0, g.width) * scale),
                                       static_cast<std::uint32_t>(std::max(0, g.height) * scale)}},
              static_cast<double>(scale)});
        }
        if (out.empty()) return make_error("the monitor list is not available");
        return out;
      },
      make_error(kLoopEnded));
}

// ---- webviews ---------------------------------------------------------------

#define VM_WEBVIEW(var, label)                     \
  WebviewRec* var = impl_->webview(label);         \
  if (var == nullptr) return webview_not_found(label)

Result<void> GtkBackend::create_webview(const framework::NativeWebviewConfig& config) {
  Impl& d = *impl_;
  if (d.webviews.contains(config.label)) return make_error("A webview with the label " + config.label + " exists");
  WindowRec* w = d.window(config.window_label);
  if (w == nullptr) return window_not_found(config.window_label);
  if (!config.bounds && gtk_bin_get_child(GTK_BIN(w->overlay)) != nullptr)
    return make_error("The window " + config.window_label + " already has its webview");
  d.ensure_context();

  auto rec = std::make_unique<WebviewRec>();
  rec->label = config.label;
  rec->window_label = config.window_label;
  rec->bounds = config.bounds;

  rec->ipc = !config.ipc_relay_script.empty();
  WebKitWebView* view = nullptr;
  if (config.related_to) {
    WebviewRec* opener = d.webview(*config.related_to);
    if (opener == nullptr) return webview_not_found(*config.related_to);
    // The engine gives a related view its opener's content (scripts, relay),
    // whatever the view's own content manager says: this view's scripts join
    // the opener's manager as a script set of their own.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener->view, nullptr));
    rec->ucm = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(opener->ucm));
    rec->shares_ucm = true;
    rec->script_set = d.next_script_set++;
    add_page_scripts(rec->ucm, config.initialization_scripts, rec->script_set, &rec->shared_scripts);
    Impl::tell_script_set(view, rec->script_set);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(&Impl::on_ready_to_show), &d);
  } else {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    add_page_scripts(ucm, config.initialization_scripts, webext::kOwnScriptSet, nullptr);
    if (rec->ipc) {
      std::vector<std::string> patterns;
      for (const auto& origin : d.options.ipc_origins) patterns.push_back(user_script_pattern(origin));
      std::vector<const char*> allow;
      for (const auto& p : patterns) allow.push_back(p.c_str());
      allow.push_back(nullptr);
      WebKitUserScript* relay = webkit_user_script_new_for_world(
          config.ipc_relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, webext::kIpcWorld, patterns.empty() ? nullptr : allow.data(),
          nullptr);
      webkit_user_content_manager_add_script(ucm, relay);
      webkit_user_script_unref(relay);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // A document restored from the page cache would keep a key that its
    // webview has since given up, and its event subscriptions are gone: a
    // channel's document is loaded anew instead.
    if (rec->ipc) webkit_settings_set_enable_page_cache(settings, FALSE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
    g_object_unref(settings);
    rec->ucm = ucm;
    g_object_unref(ucm);  // the view holds it
  }
  g_object_ref_sink(view);
  rec->view = view;
  rec->sink = std::make_unique<ViewSink>(d, *rec);
  rec->tracker = std::make_unique<NavigationTracker>(*rec->sink);

  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &d);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &d);
  g_signal_connect(view, "load-failed", G_CALLBACK(&Impl::on_load_failed), &d);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&Impl::on_load_failed_tls), &d);
  g_signal_connect(view, "notify::title", G_CALLBACK(&Impl::on_title), &d);
  g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), &d);
  g_signal_connect(view, "user-message-received", G_CALLBACK(&Impl::on_user_message), &d);
  g_signal_connect(view, "notify::page-id", G_CALLBACK(&Impl::on_page_id), &d);

  if (config.bounds) {
    gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), GTK_WIDGET(view));
  } else {
    gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(view));
  }
  if (!w->file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  WebviewRec& placed = *rec;
  d.webviews.emplace(config.label, std::move(rec));
  d.place_child(placed);
  if (config.visible) gtk_widget_show(GTK_WIDGET(view));
  if (!config.related_to && !config.url.empty()) webkit_web_view_load_uri(view, config.url.c_str());
  return {};
}

Result<std::string> GtkBackend::webview_url(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  return Impl::document_uri(*v);
}

Result<void> GtkBackend::navigate_webview(const std::string& webview, const std::string& url) {
  VM_WEBVIEW(v, webview);
  webkit_web_view_load_uri(v->view, url.c_str());
  return {};
}

Result<void> GtkBackend::evaluate_script(const std::string& webview, const std::string& script) {
  VM_WEBVIEW(v, webview);
  webkit_web_view_evaluate_javascript(v->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

void GtkBackend::evaluate_script_then(const std::string& webview, const std::string& script,
                                      std::function<void()> done) {
  WebviewRec* v = impl_->webview(webview);
  if (v == nullptr) {
    if (done) done();
    return;
  }
  // WebKit answers every evaluation, also when the page goes away first.
  auto* pending = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      v->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        if (*then) (*then)();
      },
      pending);
}

Result<void> GtkBackend::set_webview_bounds(const std::string& webview, const LogicalRect& bounds) {
  VM_WEBVIEW(v, webview);
  if (!v->bounds) return make_error("The webview " + webview + " fills its window");
  v->bounds = bounds;
  impl_->place_child(*v);
  return {};
}

Result<LogicalRect> GtkBackend::webview_bounds(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  if (v->bounds) return *v->bounds;
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(v->view), &a);
  return LogicalRect{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.width),
                     static_cast<double>(a.height)};
}

Result<void> GtkBackend::show_webview(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  gtk_widget_show(GTK_WIDGET(v->view));
  return {};
}

Result<void> GtkBackend::hide_webview(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  gtk_widget_hide(GTK_WIDGET(v->view));
  return {};
}

// ---- tray -------------------------------------------------------------------

Result<void> GtkBackend::create_tray(const framework::TrayDefinition& tray) {
  Impl* impl = impl_.get();
  if (impl->trays.contains(tray.id)) return make_error("A tray icon with the id " + tray.id + " exists");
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

#define VM_TRAY(var, id)                                      \
  auto var##_it = impl_->trays.find(id);                      \
  if (var##_it == impl_->trays.end()) return tray_not_found(id); \
  Tray& var = *var##_it->second

Result<void> GtkBackend::remove_tray(const std::string& tray) {
  VM_TRAY(t, tray);
  (void)t;
  impl_->trays.erase(t_it);
  return {};
}

Result<void> GtkBackend::set_tray_tooltip(const std::string& tray, const std::string& tooltip) {
  VM_TRAY(t, tray);
  t.set_tooltip(tooltip);
  return {};
}

Result<void> GtkBackend::set_tray_title(const std::string& tray, const std::string& title) {
  VM_TRAY(t, tray);
  t.set_title(title);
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

Result<void> GtkBackend::set_menu_item_enabled(const std::string& tray, const std::string& item, bool enabled) {
  VM_TRAY(t, tray);
  return t.set_item_enabled(item, enabled);
}

// ---- notifications ----------------------------------------------------------
// libnotify delivers a notification's actions on the main context of the
// thread that first used it, so every call runs on the loop thread.

Result<void> GtkBackend::show_notification(const framework::Notification& notification) {
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Result<void>>(
      [impl, notification]() -> Result<void> {
        std::string reason = impl->notifications().show(
            notification.title, notification.body, notification.deep_link, [impl](const std::string& link) {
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
    std::string reason = error != nullptr ? error->message : "no application handles it";
    if (error != nullptr) g_error_free(error);
    return make_error("Could not open " + url + ": " + reason);
  }
  return {};
}

}  // namespace vessmark::platform::gtk
