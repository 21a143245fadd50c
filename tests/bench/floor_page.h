#pragma once
// The bare WebKitGTK programs of the benchmarks: one page of a custom scheme
// in a window of its own, with the script-message handlers of a content
// manager, and the same time limit as the application's side.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "roundtrip_probe.h"

namespace vessmark::bench {

// Shows `html` (which outlives the main loop) at vessmark://localhost/ in a
// view of `ucm`; the main loop ends when the time is up.
inline void open_floor_page(const std::string& html, WebKitUserContentManager* ucm) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "vessmark",
      [](WebKitURISchemeRequest* request, gpointer data) {
        const auto* page = static_cast<const std::string*>(data);
        GInputStream* stream =
            g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
        g_object_unref(stream);
      },
      const_cast<std::string*>(&html), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "vessmark");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vessmark://localhost/index.html");
  g_timeout_add_seconds(kRoundTripLimitSeconds, [](gpointer) -> gboolean {
    std::fprintf(stderr, "out of time\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace vessmark::bench
