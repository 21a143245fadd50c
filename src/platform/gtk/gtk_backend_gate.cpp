// The GTK backend's gate for the top frame's requests: the web-process
// extension asks here, before a page's top frame sends a request to the
// network, and the webview's navigation tracker answers on the loop thread.
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/top_request.h"

namespace vessmark::platform::gtk {

using Impl = GtkBackend::Impl;

namespace {

// Lines longer than this are no query: the peer is dropped.
constexpr std::size_t kLongestLine = 1 << 20;

struct PeerWatch {
  Impl* impl;
  int fd;
};

void drop_peer(TopRequestGate& gate, int fd) {
  auto it = gate.peers.find(fd);
  if (it == gate.peers.end()) return;
  if (it->second.watch != 0) g_source_remove(it->second.watch);
  gate.peers.erase(it);
  close(fd);
}

bool answer(int fd, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  return send_line(fd, line);
}

// A request of a page that no webview of ours shows is not ours to decide.
bool decide(Impl& impl, const TopRequestQuery& query) {
  WebviewRec* rec = impl.webviews.of_page(query.page_id);
  if (rec == nullptr) return true;
  return rec->tracker->on_top_request(query.uri);
}

gboolean on_peer(gint fd, GIOCondition condition, gpointer data) {
  auto* watch = static_cast<PeerWatch*>(data);
  Impl& impl = *watch->impl;
  TopRequestGate& gate = impl.gate;
  auto it = gate.peers.find(fd);
  if (it == gate.peers.end()) return G_SOURCE_REMOVE;
  char buffer[4096];
  ssize_t n = (condition & G_IO_IN) != 0 ? recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    it->second.watch = 0;  // removed by returning
    drop_peer(gate, fd);
    return G_SOURCE_REMOVE;
  }
  it->second.pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t end; (end = it->second.pending.find('\n', start)) != std::string::npos; start = end + 1) {
    auto query = parse_top_request_line(std::string_view(it->second.pending).substr(start, end - start));
    bool allowed = query && decide(impl, *query);
    // The tracker's host may have dropped this peer's webview, not the peer.
    if (!answer(fd, allowed ? kTopRequestAllowed : kTopRequestRefused)) {
      it->second.watch = 0;
      drop_peer(gate, fd);
      return G_SOURCE_REMOVE;
    }
  }
  it->second.pending.erase(0, start);
  if (it->second.pending.size() > kLongestLine) {
    it->second.watch = 0;
    drop_peer(gate, fd);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_listen(gint fd, GIOCondition, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (peer < 0) return G_SOURCE_CONTINUE;
  // Anyone may connect to an abstract name: only this user's processes ask.
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != geteuid()) {
    close(peer);
    return G_SOURCE_CONTINUE;
  }
  auto* watch = new PeerWatch{impl, peer};
  guint id = g_unix_fd_add_full(G_PRIORITY_HIGH, peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &on_peer, watch, [](gpointer p) { delete static_cast<PeerWatch*>(p); });
  impl->gate.peers[peer].watch = id;
  return G_SOURCE_CONTINUE;
}

std::string random_name() {
  std::random_device random;
  std::string name = "vessmark-top-requests-" + std::to_string(getpid()) + "-";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) name.push_back(kHex[random() % 16]);
  return name;
}

}  // namespace

bool TopRequestGate::open(Impl& impl) {
  if (listen_fd >= 0) return true;
  std::string wanted = random_name();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, wanted.data(), wanted.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + wanted.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  listen_fd = fd;
  name = wanted;
  // Above the page's own events: a web process waits for each answer.
  listen_watch = g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, &on_listen, &impl, nullptr);
  return true;
}

TopRequestGate::~TopRequestGate() {
  while (!peers.empty()) drop_peer(*this, peers.begin()->first);
  if (listen_watch != 0) g_source_remove(listen_watch);
  if (listen_fd >= 0) close(listen_fd);
}

}  // namespace vessmark::platform::gtk
