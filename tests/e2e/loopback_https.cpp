/*
 * Serves one fixed HTML page over TLS on a loopback port chosen by the system. The constructor
 * makes a temporary directory, has the openssl command write a self-signed certificate and key
 * into it, loads them, binds a threaded socket service and starts it. Each accepted connection
 * then runs on_run on a worker thread, with a Served block that pairs the certificate with the
 * page. Any failed step leaves port_ at 0, so started() reports false. The destructor stops the
 * service before releasing the certificate, then deletes the directory.
 */
#include "loopback_https.h"

#include <gio/gio.h>

#include <cstdlib>

namespace vessmark::e2e {
namespace {

// Holds a borrowed certificate pointer and the handler's own copy of the page, which is all that
// each connection thread reads.
struct Served {
  GTlsCertificate* certificate;
  std::string page;
};

gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* served = static_cast<Served*>(data);
  GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), served->certificate, nullptr);
  if (tls == nullptr) return TRUE;
  if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
    GInputStream* in = g_io_stream_get_input_stream(tls);
    std::string request;
    char buf[4096];
    // Reads only up to the blank line that ends the request head. The path and any body are
    // ignored, so every request gets the same page. A read of 0 or an error ends the loop, and the
    // page is still sent.
    while (request.find("\r\n\r\n") == std::string::npos) {
      gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(served->page.size()) + "\r\nConnection: close\r\n\r\n" + served->page;
    g_output_stream_write_all(g_io_stream_get_output_stream(tls), response.data(), response.size(), nullptr,
                              nullptr, nullptr);
  }
  // Also reached after a failed handshake, so the TLS stream is closed and released on every path.
  g_io_stream_close(tls, nullptr, nullptr);
  g_object_unref(tls);
  // TRUE tells the socket service that the connection was handled, so no later run handler is
  // called.
  return TRUE;
}

}  // namespace

LoopbackHttps::LoopbackHttps(std::string page) : page_(std::move(page)) {
  char tmpl[] = "/tmp/vessmark-tls.XXXXXX";
  if (g_mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  cert_file_ = dir_ + "/cert.pem";
  std::string key_file = dir_ + "/key.pem";
  // The subjectAltName entry lets a client that checks hostnames accept the certificate for
  // 127.0.0.1.
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                        key_file + " -out " + cert_file_ + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  certificate_ = g_tls_certificate_new_from_files(cert_file_.c_str(), key_file.c_str(), nullptr);
  if (certificate_ == nullptr) return;
  // Up to 4 connections are handled at once, each on its own thread.
  service_ = g_threaded_socket_service_new(4);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port. The bound address returned below carries the port it
  // picked.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
    g_object_unref(address);
    return;
  }
  g_object_unref(address);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  auto* served = new Served{certificate_, page_};
  // The destroy notify deletes Served when the handler is disconnected, which happens when the
  // service is finalized.
  g_signal_connect_data(service_, "run", G_CALLBACK(on_run), served,
                        [](gpointer data, GClosure*) { delete static_cast<Served*>(data); }, GConnectFlags(0));
  g_socket_service_start(service_);
}

LoopbackHttps::~LoopbackHttps() {
  if (service_ != nullptr) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  // Released after the service, because the service's Served block points at it without holding a
  // reference of its own.
  if (certificate_ != nullptr) g_object_unref(certificate_);
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    (void)std::system(command.c_str());
  }
}

}  // namespace vessmark::e2e
