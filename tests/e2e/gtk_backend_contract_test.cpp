// The backend contract on the GTK backend, on the e2e runner's display: real
// pages play the page side, GTK's own close the user's, and a notification
// server of the test's own the desktop's.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "framework/backend_contract.h"
#include "notification_server.h"
#include "platform/gtk/gtk_backend.h"

namespace vessmark::framework::contract {

using platform::gtk::GtkBackend;

struct GtkRig {
  using Backend = GtkBackend;
  GtkBackend gtk;
  std::optional<e2e::NotificationServer> notifications;

  GtkBackend& backend() { return gtk; }
  std::string page_url(std::string_view name) { return gtk.local_origin() + "/" + std::string(name); }
  // A loopback port that was free a moment ago: the connection is refused.
  // (The engine blocks the well-known ports, such as 9, before any request.)
  std::string unreachable_url() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/";
  }
  // Says hello at document start; main-world "contract-call" events are sent,
  // and their replies become the document's title.
  std::string relay_script() {
    return "(function () { const post = " + gtk.ipc_post_function() +
           ";\n"
           "post('hello', undefined, () => {}, () => {});\n"
           "window.addEventListener('contract-call', (e) => {\n"
           "  post(String(e.detail), undefined, (r) => { document.title = 'reply:' + r; }, () => {});\n"
           "});\n"
           "})();";
  }
  std::optional<std::string> page_call(ContractDriver& d, const std::string& webview, const std::string& body) {
    std::string script = "window.dispatchEvent(new CustomEvent('contract-call', { detail: " +
                         nlohmann::json(body).dump() + " }));";
    if (!d.on_loop([&] { return gtk.evaluate_script(webview, script).ok(); }).value_or(false)) return std::nullopt;
    std::string reply;
    bool answered = d.eventually([&](const ContractHost& h) {
      auto it = h.titles.find(webview);
      if (it == h.titles.end() || !it->second.starts_with("reply:")) return false;
      reply = it->second.substr(6);
      return reply.ends_with(body);
    });
    if (!answered) return std::nullopt;
    return reply;
  }
  void page_sets_title(ContractDriver& d, const std::string& webview, const std::string& title) {
    (void)d.on_loop([&] { return gtk.evaluate_script(webview, "document.title = " + nlohmann::json(title).dump()).ok(); });
  }
  // The window manager's close: GTK's delete event on the window with that title.
  void user_closes(ContractDriver& d, const std::string&, const std::string& title) {
    (void)d.on_loop([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* it = all; it != nullptr; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        const char* t = gtk_window_get_title(window);
        if (t != nullptr && title == t) gtk_window_close(window);
      }
      g_list_free(all);
      return true;
    });
  }
  std::vector<std::string> window_titles(ContractDriver& d) {
    return d
        .on_loop([] {
          std::vector<std::string> titles;
          GList* all = gtk_window_list_toplevels();
          for (GList* it = all; it != nullptr; it = it->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
            if (t != nullptr) titles.emplace_back(t);
          }
          g_list_free(all);
          return titles;
        })
        .value_or(std::vector<std::string>{});
  }
  bool start_notification_service() {
    notifications.emplace();
    return notifications->started();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, BackendContract, GtkRig);

}  // namespace vessmark::framework::contract
