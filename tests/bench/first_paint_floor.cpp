// The platform's floor for the first-paint benchmark: the least a WebKitGTK
// program does to show a page of a custom scheme. It serves the files of one
// folder on vessmark://localhost and prints the wall-clock time (Unix epoch,
// milliseconds) at which the page reports its first contentful paint, then
// ends; with --hold it stays until it is ended, for reading its memory.
//
//   first_paint_floor [--hold] <folder> [path]   (path defaults to index.html)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "first_paint_probe.h"

namespace {

// Set once in main before the page loads; on_request builds each file's path from it.
std::string folder;
bool hold = false;

// Uses the text after the last dot: "a.tar.gz" gives "gz", which falls through to
// application/octet-stream, as does a name with no dot.
const char* mime_of(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  // The request path starts with '/', so folder "dist" and "/app.js" give "dist/app.js". An empty
  // path or "/" serves index.html.
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string file = folder + path;
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_free as the destroy function hands `data` to the stream. Dropping our reference after finish
  // leaves the stream to the request.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
  g_object_unref(stream);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  // The title can be null before the page sets one, so it is treated as empty.
  if (auto ms = vessmark::bench::first_paint_from_title(title != nullptr ? title : "")) {
    std::printf("first-paint-epoch-ms %s\n", ms->c_str());
    std::fflush(stdout);
    // With --hold the loop keeps running after printing, so the process stays up for its memory to
    // be read.
    if (!hold) gtk_main_quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int first = 1;
  // --hold is recognized only as the first argument.
  if (argc > 1 && std::string(argv[1]) == "--hold") {
    hold = true;
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: first_paint_floor [--hold] <folder> [path]\n");
    return 2;
  }
  folder = argv[first];
  std::string path = argc > first + 1 ? argv[first + 1] : "index.html";
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "vessmark", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vessmark");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vessmark");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Injected at document start so the observer exists before the first paint. Its buffered option
  // also delivers a paint that happened before it was registered.
  WebKitUserScript* probe = webkit_user_script_new(vessmark::bench::kFirstPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, probe);
  webkit_user_script_unref(probe);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 850);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string url = "vessmark://localhost/" + path;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  // The 30-second limit applies only without --hold.
  if (!hold)
    g_timeout_add_seconds(30, [](gpointer) -> gboolean {
      std::fprintf(stderr, "no first paint within 30 s\n");
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  gtk_main();
  // The exit code is 0 even when the limit ran out; that case shows only as the stderr line.
  return 0;
}
