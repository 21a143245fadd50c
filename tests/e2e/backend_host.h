/*
 * RecordingHost implements framework::BackendHost for tests that drive the GTK backend directly. A
 * test fills pages, denied, new_window and ready before a run and reads the recorded vectors
 * afterwards; each callback only appends to those fields or consults them. describe() prints the
 * navigations, loads and completions for failure messages. run_until runs the backend loop,
 * starting the test from the host's ready hook, polling a done predicate on a GLib timer and
 * quitting with 0 when it holds or 1 on timeout.
 */
#pragma once
// A BackendHost for tests that drive the GTK backend directly: serves pages
// from a table, answers IPC messages with "echo:" + body, denies the URLs it
// is told to, and records everything it is told.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/backend.h"

namespace vessmark::e2e {

// One answer served for a local request; the page's own headers come first and Content-Type is
// appended after them.
struct Page {
  std::string content_type = "text/html";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct IpcRecord {
  std::string webview;
  framework::IpcSenderFacts facts;
  std::string body;
};

class RecordingHost : public framework::BackendHost {
 public:
  std::function<void()> ready;
  std::map<std::string, Page> pages;  // by full URL without query
  std::set<std::string> denied;
  // When unset, on_new_window answers with a default-constructed NewWindowAnswer.
  std::function<framework::NewWindowAnswer(const std::string&, const std::string&)> new_window;

  std::vector<std::string> navigations_asked;
  std::vector<std::pair<std::string, framework::PageLoad>> loads;
  std::vector<std::pair<std::string, framework::NavigationCompletion>> completions;
  std::map<std::string, std::string> titles;
  std::vector<IpcRecord> ipc;
  std::vector<framework::KeyEvent> keys;
  std::vector<std::string> close_requests;
  std::vector<std::string> destroyed;
  std::vector<std::string> local_requests;

  void on_loop_ready() override {
    if (ready) ready();
  }
  bool on_navigation(const std::string&, const std::string& url) override {
    navigations_asked.push_back(url);
    // URLs are compared whole, so a URL listed in denied is refused only when it matches exactly,
    // query included.
    return !denied.contains(url);
  }
  void on_page_load(const std::string& webview, const framework::PageLoad& load) override {
    loads.emplace_back(webview, load);
  }
  void on_document_replaced(const std::string&) override {}
  void on_navigation_completed(const std::string& webview, const framework::NavigationCompletion& c) override {
    completions.emplace_back(webview, c);
  }
  framework::NewWindowAnswer on_new_window(const std::string& opener, const std::string& url,
                                           const framework::NewWindowFeatures&) override {
    if (new_window) return new_window(opener, url);
    return {};
  }
  void on_title_changed(const std::string& webview, const std::string& title) override { titles[webview] = title; }
  bool on_key(const std::string&, const framework::KeyEvent& key) override {
    keys.push_back(key);
    // Every key is recorded, but only F11 is reported as handled.
    return key.key == framework::Key::F11;
  }
  void on_close_requested(const std::string& window) override { close_requests.push_back(window); }
  void on_window_event(const std::string&, const framework::WindowEvent&) override {}
  void on_window_destroyed(const std::string& window) override { destroyed.push_back(window); }
  void on_ipc_message(const std::string& webview, const framework::IpcSenderFacts& facts, std::string_view body,
                      framework::IpcResponder respond) override {
    ipc.push_back({webview, facts, std::string(body)});
    // The responder is called before returning, so each IPC message is answered synchronously with
    // "echo:" followed by its body.
    respond("echo:" + std::string(body));
  }
  framework::LocalResponse on_local_request(const std::string&, const std::string& url) override {
    local_requests.push_back(url);
    // Strips the query and fragment, so "…/a.html?x#y" is looked up as "…/a.html". An unknown key
    // gets 404 with a text/plain type and an empty body.
    std::string key = url.substr(0, url.find_first_of("?#"));
    auto it = pages.find(key);
    if (it == pages.end()) return {404, {{"Content-Type", "text/plain"}}, {}};
    framework::LocalResponse r;
    r.headers = it->second.headers;
    r.headers.emplace_back("Content-Type", it->second.content_type);
    r.body.assign(it->second.body.begin(), it->second.body.end());
    return r;
  }
  void on_tray_event(const framework::TrayEvent&) override {}
  void on_menu_event(const framework::MenuEvent&) override {}
  void on_notification_activated(const std::string&) override {}
};

// What the host was told, one event a line, for failure messages.
inline std::string describe(const RecordingHost& host) {
  std::string out;
  for (const auto& url : host.navigations_asked) out += "asked " + url + "\n";
  for (const auto& [view, load] : host.loads)
    out += view + (load.kind == framework::PageLoadKind::Started ? " started " : " finished ") + load.url + "\n";
  for (const auto& [view, c] : host.completions)
    out += view + " completed success=" + std::to_string(c.success) + " status=" +
           std::to_string(c.web_error_status) + "\n";
  return out;
}

// Runs `backend`'s loop: `start` once it is ready, then `done` every 20 ms
// until it is true (the loop then ends with 0) or `ms` pass (ends with 1).
template <typename B>
int run_until(B& backend, RecordingHost& host, std::function<void()> start, std::function<bool()> done,
              int ms = 60000) {
  // Poll lives on run_until's stack and the timer gets its address, so it is used only while
  // backend.run is running.
  struct Poll {
    B* backend;
    std::function<bool()> done;
    guint source = 0;
  };
  Poll poll{&backend, std::move(done)};
  // start is copied into the hook and poll is captured by reference; the hook runs when the loop
  // reports ready.
  host.ready = [&poll, start] {
    start();
    // Once done() holds, the callback clears source before returning G_SOURCE_REMOVE, so the
    // cleanup after run does not remove an id that is already gone.
    poll.source = g_timeout_add(20, [](gpointer p) -> gboolean {
      auto* self = static_cast<Poll*>(p);
      if (!self->done()) return G_SOURCE_CONTINUE;
      self->source = 0;
      self->backend->quit(0);
      return G_SOURCE_REMOVE;
    }, &poll);
  };
  (void)backend.post_delayed(std::chrono::milliseconds(ms), [&backend] { backend.quit(1); });
  int code = backend.run(host);
  // When the loop ended through the timeout, the poll timer is still registered and is removed
  // here before poll goes out of scope.
  if (poll.source != 0) g_source_remove(poll.source);
  return code;
}

}  // namespace vessmark::e2e
