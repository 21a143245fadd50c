// The GTK backend's webviews: WebKit views in their windows' overlays, their
// loads reported through a navigation tracker each, the views that pages open,
// the page scripts of each view's own script set, and the webview calls of
// the Backend.
#include <algorithm>

#include "platform/gtk/gtk_backend_impl.h"

namespace vessmark::platform::gtk {

using framework::LogicalRect;
using Impl = GtkBackend::Impl;

Error webview_not_found(const std::string& label) { return make_error("Webview not found: " + label); }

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

WebviewRec* Webviews::find(const std::string& label) {
  auto it = by_label_.find(label);
  return it == by_label_.end() ? nullptr : it->second.get();
}

WebviewRec* Webviews::of(const void* view) {
  auto it = by_view_.find(view);
  return it == by_view_.end() ? nullptr : it->second;
}

WebviewRec* Webviews::of_page(std::uint64_t page_id) {
  for (auto& [label, rec] : by_label_)
    if (webkit_web_view_get_page_id(rec->view) == page_id) return rec.get();
  return nullptr;
}

WebviewRec& Webviews::add(std::unique_ptr<WebviewRec> rec) {
  WebviewRec& placed = *rec;
  std::string label = placed.label;
  by_label_.emplace(label, std::move(rec));
  by_view_[placed.view] = &placed;
  return placed;
}

// Lets go of a webview's native parts (its window is going or gone).
void Webviews::release(WebviewRec& rec, gpointer data) {
  by_view_.erase(rec.view);
  g_signal_handlers_disconnect_by_data(rec.view, data);
  for (WebKitUserScript* script : rec.page_scripts) {
    webkit_user_content_manager_remove_script(rec.ucm, script);
    webkit_user_script_unref(script);
  }
  rec.page_scripts.clear();
  if (rec.shares_ucm) g_object_unref(rec.ucm);
  g_object_unref(rec.view);
}

void Webviews::drop_window(const std::string& window, gpointer data) {
  for (auto it = by_label_.begin(); it != by_label_.end();) {
    if (it->second->window_label == window) {
      release(*it->second, data);
      it = by_label_.erase(it);
    } else {
      ++it;
    }
  }
}

void Webviews::drop_all(gpointer data) {
  for (auto& [label, rec] : by_label_) release(*rec, data);
  by_label_.clear();
}

// The URL of the document shown now. The view's own URI runs ahead to a
// load's target before it commits (and keeps a failed target); the current
// history item follows commits and same-document changes (pushState,
// fragments) only.
std::string document_uri(const WebviewRec& rec) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(rec.view);
  WebKitBackForwardListItem* item = list != nullptr ? webkit_back_forward_list_get_current_item(list) : nullptr;
  const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  if (uri != nullptr && rec.generation > 0) return uri;
  return rec.committed_uri;
}

gboolean place_child_webview(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(child);
  if (rec == nullptr || !rec->bounds) return FALSE;
  allocation->x = static_cast<int>(rec->bounds->x);
  allocation->y = static_cast<int>(rec->bounds->y);
  allocation->width = std::max(1, static_cast<int>(rec->bounds->width));
  allocation->height = std::max(1, static_cast<int>(rec->bounds->height));
  return TRUE;
}

void webview_download_started(Impl& impl, WebKitWebView* view) {
  if (WebviewRec* rec = impl.webviews.of(view)) rec->tracker->on_download_started();
}

bool ViewSink::allow(const std::string& url) {
  std::string label = rec_.label;
  bool allowed = impl_.host == nullptr || impl_.host->on_navigation(label, url);
  // (The handler may have let go of the view meanwhile.)
  if (WebviewRec* rec = impl_.webviews.find(label)) rec->allowed_target = allowed ? url : std::string();
  return allowed;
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

namespace {

// Adds `scripts` to `ucm` as main-world scripts of the webviews of script set
// `set` only (webext_protocol.h), never of a blob: document (a page's own
// made-up document is no page of the application's); hands them to `kept`
// when given.
void add_page_scripts(WebKitUserContentManager* ucm, const std::vector<std::string>& scripts, unsigned set,
                      std::vector<WebKitUserScript*>* kept) {
  const std::string gate = "if (window." + std::string(webext::kScriptSetGlobal) + " === " + std::to_string(set) +
                           " && location.protocol !== 'blob:') {\n";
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

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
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

// A document that the policy denies committed (one without a response of its
// own): the view goes back to the document it showed before, as if the
// navigation had been refused. A view that showed nothing before is stopped.
void show_again(Impl& impl, WebviewRec& rec, const std::string& before) {
  webkit_web_view_stop_loading(rec.view);
  if (before.empty()) return;
  std::string label = rec.label;
  impl.loop.push([&impl, label, before] {
    if (WebviewRec* r = impl.webviews.find(label)) webkit_web_view_load_uri(r->view, before.c_str());
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
  if (rec == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri != nullptr ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      rec->tracker->on_started();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      std::string before = rec->committed_uri;
      rec->committed_uri = url;
      ++rec->generation;
      if (self->host != nullptr) self->host->on_document_replaced(rec->label);
      if (!rec->tracker->on_committed(url)) show_again(*self, *rec, before);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      rec->tracker->on_finished(url);
      break;
  }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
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
      if (WebviewRec* r = self->webviews.find(label)) r->tracker->flush();
    });
  }
  return TRUE;  // no engine error page: the application shows its own
}

gboolean on_load_failed_tls(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                            gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
  if (rec == nullptr) return FALSE;
  rec->tracker->on_failed(failing_uri != nullptr ? failing_uri : "", framework::web_error::kCertificateIsInvalid,
                          false);
  return TRUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
  if (rec == nullptr || self->host == nullptr) return;
  const char* title = webkit_web_view_get_title(view);
  std::string label = rec->label;
  self->host->on_title_changed(label, title != nullptr ? title : "");
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
  if (rec == nullptr || self->host == nullptr) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string opener = rec->label;
  framework::NewWindowAnswer answer = self->host->on_new_window(opener, uri != nullptr ? uri : "", {});
  if (!answer.created_webview_label) return nullptr;
  WebviewRec* created = self->webviews.find(*answer.created_webview_label);
  if (created == nullptr) return nullptr;
  return GTK_WIDGET(created->view);
}

// A view opened by a page: the window features it asked for (window.open's
// "left", "top", "width", "height") are known from here on. They give the
// window's position and its inner size, the view's size since it fills its
// window; a feature not asked for leaves the window as it was made.
void on_ready_to_show(WebKitWebView* view, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WebviewRec* rec = self->webviews.of(view);
  WindowRec* w = rec != nullptr ? self->windows.find(rec->window_label) : nullptr;
  if (w == nullptr || rec->bounds) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  if (asked.width > 0 && asked.height > 0) gtk_window_resize(GTK_WINDOW(w->window), asked.width, asked.height);
  if (asked.x != 0 || asked.y != 0) gtk_window_move(GTK_WINDOW(w->window), asked.x, asked.y);
}

// Tells the page of a webview opened by another which scripts are its own.
void tell_script_set(WebKitWebView* view, unsigned set) {
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(webext::kScriptSetMessage, g_variant_new_uint32(set)),
                                       nullptr, nullptr, nullptr);
}

// Has the web-process extension run `script` in the page's main world
// (webext_protocol.h); `done`, when given, is called with its answer.
void send_script(WebKitWebView* view, const std::string& script, GAsyncReadyCallback done, gpointer data) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script.data(), script.size(), 1);
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(webext::kEvaluateMessage, bytes), nullptr, done,
                                       data);
}

void on_page_id(WebKitWebView* view, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  // A page that moved to another web process starts unknown there.
  if (WebviewRec* rec = self->webviews.of(view); rec != nullptr && rec->script_set != webext::kOwnScriptSet)
    tell_script_set(view, rec->script_set);
}

}  // namespace

#define VM_WEBVIEW(var, label)                    \
  WebviewRec* var = impl_->webviews.find(label); \
  if (var == nullptr) return webview_not_found(label)

Result<void> GtkBackend::create_webview(const framework::NativeWebviewConfig& config) {
  Impl& d = *impl_;
  if (d.webviews.contains(config.label)) return make_error("A webview with the label " + config.label + " exists");
  WindowRec* w = d.windows.find(config.window_label);
  if (w == nullptr) return window_not_found(config.window_label);
  if (!config.bounds && gtk_bin_get_child(GTK_BIN(w->overlay)) != nullptr)
    return make_error("The window " + config.window_label + " already has its webview");
  d.scheme.ensure_context(d);

  auto rec = std::make_unique<WebviewRec>();
  rec->label = config.label;
  rec->window_label = config.window_label;
  rec->bounds = config.bounds;

  rec->ipc = !config.ipc_relay_script.empty();
  WebKitWebView* view = nullptr;
  if (config.related_to) {
    WebviewRec* opener = d.webviews.find(*config.related_to);
    if (opener == nullptr) return webview_not_found(*config.related_to);
    // The engine gives a related view its opener's content (scripts, relay),
    // whatever the view's own content manager says: this view's scripts join
    // the opener's manager as a script set of their own.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener->view, nullptr));
    rec->ucm = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(opener->ucm));
    rec->shares_ucm = true;
    rec->script_set = d.webviews.next_script_set++;
    add_page_scripts(rec->ucm, config.initialization_scripts, rec->script_set, &rec->page_scripts);
    tell_script_set(view, rec->script_set);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(&on_ready_to_show), &d);
  } else {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    add_page_scripts(ucm, config.initialization_scripts, webext::kOwnScriptSet, &rec->page_scripts);
    if (rec->ipc) d.ipc.add_relay(ucm, config.ipc_relay_script);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // A document restored from the page cache would keep a key that its
    // webview has since given up, and its event subscriptions are gone: a
    // channel's document is loaded anew instead.
    if (rec->ipc) webkit_settings_set_enable_page_cache(settings, FALSE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.scheme.context, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
    g_object_unref(settings);
    rec->ucm = ucm;
    g_object_unref(ucm);  // the view holds it
  }
  g_object_ref_sink(view);
  rec->view = view;
  rec->sink = std::make_unique<ViewSink>(d, *rec);
  rec->tracker = std::make_unique<NavigationTracker>(*rec->sink);

  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &d);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &d);
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), &d);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&on_load_failed_tls), &d);
  g_signal_connect(view, "notify::title", G_CALLBACK(&on_title), &d);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), &d);
  IpcChannel::listen(view, d);
  g_signal_connect(view, "notify::page-id", G_CALLBACK(&on_page_id), &d);

  if (config.bounds) {
    gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), GTK_WIDGET(view));
  } else {
    gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(view));
  }
  if (!w->file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  WebviewRec& placed = d.webviews.add(std::move(rec));
  place_child(placed);
  if (config.visible) gtk_widget_show(GTK_WIDGET(view));
  if (!config.related_to && !config.url.empty()) webkit_web_view_load_uri(view, config.url.c_str());
  return {};
}

Result<std::string> GtkBackend::webview_url(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  return document_uri(*v);
}

Result<void> GtkBackend::navigate_webview(const std::string& webview, const std::string& url) {
  VM_WEBVIEW(v, webview);
  webkit_web_view_load_uri(v->view, url.c_str());
  return {};
}

Result<void> GtkBackend::evaluate_script(const std::string& webview, const std::string& script) {
  VM_WEBVIEW(v, webview);
  send_script(v->view, script, nullptr, nullptr);
  return {};
}

void GtkBackend::evaluate_script_then(const std::string& webview, const std::string& script,
                                      std::function<void()> done) {
  WebviewRec* v = impl_->webviews.find(webview);
  if (v == nullptr) {
    if (done) done();
    return;
  }
  // Every message to a page is answered: by the extension once the script
  // has run, or with an error when the page goes away first.
  auto* pending = new std::function<void()>(std::move(done));
  send_script(
      v->view, script,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(reply);
        if (error) g_error_free(error);
        if (*then) (*then)();
      },
      pending);
}

Result<void> GtkBackend::set_webview_initialization_scripts(const std::string& webview,
                                                            const std::vector<std::string>& scripts) {
  VM_WEBVIEW(v, webview);
  for (WebKitUserScript* script : v->page_scripts) {
    webkit_user_content_manager_remove_script(v->ucm, script);
    webkit_user_script_unref(script);
  }
  v->page_scripts.clear();
  add_page_scripts(v->ucm, scripts, v->script_set, &v->page_scripts);
  return {};
}

Result<void> GtkBackend::set_webview_bounds(const std::string& webview, const LogicalRect& bounds) {
  VM_WEBVIEW(v, webview);
  if (!v->bounds) return make_error("The webview " + webview + " fills its window");
  v->bounds = bounds;
  place_child(*v);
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

// WebKitGTK zooms every page by the screen's font resolution over 96 (what
// GDK_DPI_SCALE and the desktop's text scale change) on top of the view's own
// zoom level, which leaves that factor out; the window scale (GDK_SCALE) is
// not part of it: a CSS pixel stays a logical pixel there.
Result<double> GtkBackend::webview_page_zoom(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  double zoom = webkit_web_view_get_zoom_level(v->view);
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(v->view)));
  if (resolution > 0) zoom *= resolution / 96.0;
  return zoom > 0 ? zoom : 1.0;
}

// A hidden child webview also leaves its window's overlay: the engine's
// accessible tree of its page goes on saying that it shows, whatever GTK
// says of the widget, so a screen reader would read a page nobody sees.
// The record keeps the view, and its page, until it is shown again.
Result<void> GtkBackend::show_webview(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  GtkWidget* widget = GTK_WIDGET(v->view);
  if (v->bounds && gtk_widget_get_parent(widget) == nullptr) {
    WindowRec* w = impl_->windows.find(v->window_label);
    if (w == nullptr) return window_not_found(v->window_label);
    gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), widget);
    place_child(*v);
  }
  gtk_widget_show(widget);
  return {};
}

Result<void> GtkBackend::hide_webview(const std::string& webview) {
  VM_WEBVIEW(v, webview);
  GtkWidget* widget = GTK_WIDGET(v->view);
  gtk_widget_hide(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget); v->bounds && parent != nullptr)
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  return {};
}

}  // namespace vessmark::platform::gtk
