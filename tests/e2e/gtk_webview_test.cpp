// The GTK backend's windows and webviews on a real display: the local origin
// with its headers, the isolated IPC channel and who can reach it, the
// navigation decisions, child webviews laid over a window, keys, closing,
// new windows, and the site's client files served from the store.
#include <JavaScriptCore/JSContextRef.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "backend_host.h"
#include "loopback_http.h"
#include "loopback_https.h"
#include "platform/gtk/gtk_backend.h"
#include "screenshot.h"

// JavaScript contexts made in this process. The engine makes one in the
// application's process only for values that it hands to it (a script's
// result, say); the application's own pages run theirs in the web process.
namespace {
// Counts contexts made through the two definitions below. PageScripts compares it before and after
// running scripts.
std::atomic<int> javascript_contexts_made{0};

// RTLD_NEXT finds the next definition of the symbol after this object in lookup order, which is
// the library's own. The overrides below forward to it.
template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// Defined with C linkage in the test program, this definition is found first for calls in this
// process under dynamic linking. It counts the call, then makes the context with the library's
// function.
extern "C" JSGlobalContextRef JSGlobalContextCreate(JSClassRef global_class) {
  ++javascript_contexts_made;
  // Static, so the lookup runs once, on the first call.
  static auto next = next_definition<JSGlobalContextRef (*)(JSClassRef)>("JSGlobalContextCreate");
  return next(global_class);
}

// The group variant is counted too, so either way of making a context shows in the counter.
extern "C" JSGlobalContextRef JSGlobalContextCreateInGroup(JSContextGroupRef group, JSClassRef global_class) {
  ++javascript_contexts_made;
  static auto next =
      next_definition<JSGlobalContextRef (*)(JSContextGroupRef, JSClassRef)>("JSGlobalContextCreateInGroup");
  return next(group, global_class);
}

namespace vessmark::platform::gtk {
namespace {

using e2e::Page;
using e2e::RecordingHost;
using e2e::run_until;
namespace we = framework::web_error;

// The relay of these tests: main-world "vm-call" events go to the channel,
// replies come back as "vm-reply" events.
std::string test_relay(const GtkBackend& backend) {
  // The backend's post function is wrapped in a function that runs at once. Each vm-call event's
  // detail is posted as the body, and a reply is dispatched back as vm-reply. The second argument
  // is left undefined, and failures are ignored.
  return "(function () { const post = " + backend.ipc_post_function() +
         ";\n"
         "window.addEventListener('vm-call', (e) => {\n"
         "  post(String(e.detail), undefined, (r) => window.dispatchEvent(new CustomEvent('vm-reply', { detail: r })),"
         " () => {});\n"
         "});\n"
         "})();";
}

// The window sits at 0,0 with a 640×480 inside. The pixel checks in ChildWebview depend on that
// position.
framework::NativeWindowConfig window_config(const std::string& label = "main") {
  framework::NativeWindowConfig w;
  w.label = label;
  w.title = "Vessmark test";
  w.inner_size = {640, 480};
  w.position = framework::LogicalPosition{0, 0};
  return w;
}

// The webview and its window share one label by default. A child webview overrides window_label to
// lay itself over another window.
framework::NativeWebviewConfig webview_config(const GtkBackend& backend, const std::string& url,
                                              const std::string& label = "main") {
  framework::NativeWebviewConfig v;
  v.label = label;
  v.window_label = label;
  v.url = url;
  v.ipc_relay_script = test_relay(backend);
  return v;
}

const std::string kOrigin = "vessmark://localhost";

// An ASSERT failure here returns only from this helper, not from the calling test.
void open_main(GtkBackend& backend, const std::string& url) {
  ASSERT_TRUE(backend.create_window(window_config()).ok());
  auto created = backend.create_webview(webview_config(backend, url));
  ASSERT_TRUE(created.ok()) << created.error().message();
}

// A body must match exactly; prefixes do not count.
bool has_ipc(const RecordingHost& host, const std::string& body) {
  return std::any_of(host.ipc.begin(), host.ipc.end(), [&](const e2e::IpcRecord& r) { return r.body == body; });
}

// The policy's script-src 'self' blocks the inline script but lets page.js run. The main world has
// no window.webkit, so the page reaches the host only through the relay.
TEST(LocalOrigin, PageIsServedWithItsPolicyAndTalksToTheHost) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {
      "text/html",
      "<!DOCTYPE html><html><head><title>start</title>"
      "<script>window.inlineRan = true;</script><script src=\"page.js\"></script></head><body></body></html>",
      {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}}};
  host.pages[kOrigin + "/page.js"] = {
      "text/javascript",
      "window.addEventListener('vm-reply', (e) => { document.title = 'reply:' + e.detail; });\n"
      "window.dispatchEvent(new CustomEvent('vm-call', { detail: 'ping webkit=' + typeof window.webkit +"
      " ' inline=' + (window.inlineRan === true) + ' origin=' + location.origin }));",
      {}};
  // The host answers with "echo:" and the body, and the vm-reply handler writes that answer into
  // the title. The title therefore shows the whole round trip.
  const std::string expected = "reply:echo:ping webkit=undefined inline=false origin=vessmark://localhost";
  // The first function starts the test and the second is polled until true. These tests expect
  // code 0 once it holds.
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html?state=offline"); },
      [&] { return host.titles["main"] == expected; });
  EXPECT_EQ(code, 0) << "title: " << host.titles["main"];
  // Only page.js dispatched a call; the blocked inline script sent nothing.
  ASSERT_EQ(host.ipc.size(), 1u);
  EXPECT_EQ(host.ipc[0].webview, "main");
  EXPECT_EQ(host.ipc[0].facts.source_url, kOrigin + "/index.html?state=offline");
  EXPECT_EQ(host.ipc[0].facts.top_frame, true);
  // The query reaches the page, and the host sees the whole URL.
  EXPECT_EQ(host.local_requests.front(), kOrigin + "/index.html?state=offline");
}

// One same-origin and one cross-origin frame each try to send through their own window, through
// the parent, and, for the cross-origin frame, straight to the message handler.
TEST(IpcChannel, ChildFramesReachItOnlyThroughTheirParentsTrust) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {
      "text/html",
      "<!DOCTYPE html><html><body><iframe src=\"same.html\"></iframe>"
      "<iframe src=\"vessmark://other/cross.html\"></iframe><script src=\"top.js\"></script></body></html>",
      {}};
  // top-done is sent 500 ms after both frames have loaded, so the frames' own attempts have had
  // time to arrive before the test stops on it.
  host.pages[kOrigin + "/top.js"] = {
      "text/javascript",
      "let loaded = 0; for (const f of document.querySelectorAll('iframe')) f.addEventListener('load', () => {"
      " if (++loaded === 2) setTimeout(() => window.dispatchEvent(new CustomEvent('vm-call', { detail: 'top-done' })),"
      " 500); });",
      {}};
  // The frame's own dispatch finds no relay in its window. The parent's dispatch reaches the top
  // frame's relay.
  const char* same =
      "<!DOCTYPE html><script>"
      "window.dispatchEvent(new CustomEvent('vm-call', { detail: 'same-own' }));"
      "parent.dispatchEvent(new parent.CustomEvent('vm-call', { detail: 'same-parent' }));"
      "</script>";
  // Each attempt is wrapped in try, so a cross-origin access that throws does not stop the next
  // attempt.
  const char* cross =
      "<!DOCTYPE html><script>"
      "window.dispatchEvent(new CustomEvent('vm-call', { detail: 'cross-own' }));"
      "try { parent.dispatchEvent(new CustomEvent('vm-call', { detail: 'cross-parent' })); } catch (e) {}"
      "try { window.webkit.messageHandlers.vessmarkIpc.postMessage({ h: 'x', m: 'cross-direct' }); } catch (e) {}"
      "</script>";
  host.pages[kOrigin + "/same.html"] = {"text/html", same, {}};
  // A different host on the application scheme, so a different origin from kOrigin.
  host.pages["vessmark://other/cross.html"] = {"text/html", cross, {}};
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] { return has_ipc(host, "top-done"); });
  EXPECT_EQ(code, 0);
  // A same-origin frame may use its parent's DOM: that is the page's own trust.
  EXPECT_TRUE(has_ipc(host, "same-parent"));
  // The relay runs in the top frame only, and a cross-origin frame cannot
  // reach the top frame's DOM.
  EXPECT_FALSE(has_ipc(host, "same-own"));
  EXPECT_FALSE(has_ipc(host, "cross-own"));
  EXPECT_FALSE(has_ipc(host, "cross-parent"));
  EXPECT_FALSE(has_ipc(host, "cross-direct"));
  // Every message that arrived, including the same-origin frame's, is attributed to the top
  // document's URL.
  for (const auto& r : host.ipc) EXPECT_EQ(r.facts.source_url, kOrigin + "/index.html") << r.body;
}

TEST(Navigation, DeniedTargetsStayPutAndCompleteCancelled) {
  // The loopback server answers only /ok; the denied URL on it is never meant to be fetched.
  e2e::LoopbackHttp server({{"/ok", {"text/html", "<!DOCTYPE html><title>loopback ok</title>"}}});
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {"text/html", "<!DOCTYPE html><title>home</title>", {}};
  const std::string denied_web = server.origin() + "/denied";
  const std::string denied_link = "thevessmark://post/abc";
  // host.denied holds the URLs the host refuses: one web page and one custom-scheme link.
  host.denied = {denied_web, denied_link};
  int phase = 0;
  std::size_t completions_before = 0;
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] {
        // Each phase waits for one more completion than the last before starting the next
        // navigation. First home, then the denied web URL, then the denied link, then /ok through
        // navigate_webview.
        switch (phase) {
          case 0:
            if (host.titles["main"] != "home" || host.completions.empty()) return false;
            completions_before = host.completions.size();
            (void)backend.evaluate_script("main", "location.href = '" + denied_web + "';");
            phase = 1;
            return false;
          case 1:
            if (host.completions.size() == completions_before) return false;
            completions_before = host.completions.size();
            (void)backend.evaluate_script("main", "location.href = '" + denied_link + "';");
            phase = 2;
            return false;
          case 2:
            if (host.completions.size() == completions_before) return false;
            completions_before = host.completions.size();
            (void)backend.navigate_webview("main", server.origin() + "/ok");
            phase = 3;
            return false;
          default:
            return host.titles["main"] == "loopback ok" && host.completions.size() > completions_before;
        }
      });
  ASSERT_EQ(code, 0) << "phase " << phase << "\n" << e2e::describe(host);
  SCOPED_TRACE(e2e::describe(host));
  // The denied web page was asked about, stopped, never reported as loading,
  // and its request never got an answer the page saw.
  ASSERT_GE(host.completions.size(), 4u);
  // completions[0] is home, [1] and [2] the two denied targets, and [3] /ok. A refusal completes
  // as a failed, cancelled load.
  EXPECT_FALSE(host.completions[1].second.success);
  EXPECT_EQ(host.completions[1].second.web_error_status, we::kOperationCanceled);
  EXPECT_FALSE(host.completions[2].second.success);
  EXPECT_EQ(host.completions[2].second.web_error_status, we::kOperationCanceled);
  EXPECT_TRUE(host.completions[3].second.success);
  // No load event ever names a denied URL.
  for (const auto& [view, load] : host.loads) {
    EXPECT_NE(load.url, denied_web);
    EXPECT_NE(load.url, denied_link);
  }
  // The custom-scheme link was put to the host before it was refused.
  EXPECT_NE(std::find(host.navigations_asked.begin(), host.navigations_asked.end(), denied_link),
            host.navigations_asked.end());
}

TEST(Navigation, LoadFailureIsReportedWithItsStatusAndTheViewKeepsItsDocument) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {"text/html", "<!DOCTYPE html><title>home</title>", {}};
  // A port nobody listens on: the connection is refused at once.
  std::string refused;
  {
    // Only the origin string outlives the server, so the URL points at a closed port.
    e2e::LoopbackHttp closed({});
    refused = closed.origin() + "/";
  }
  int phase = 0;
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] {
        if (phase == 0) {
          // Waits for exactly the home page's completion before trying the refused URL.
          if (host.completions.size() != 1) return false;
          (void)backend.navigate_webview("main", refused);
          phase = 1;
          return false;
        }
        return host.completions.size() == 2;
      });
  ASSERT_EQ(code, 0);
  const auto& failed = host.completions[1].second;
  EXPECT_FALSE(failed.success);
  // A refused connection maps to kCannotConnect, as in the web error test, and no HTTP response
  // was received.
  EXPECT_EQ(failed.web_error_status, we::kCannotConnect);
  EXPECT_FALSE(failed.http_response_received);
  EXPECT_EQ(failed.url, refused);
  // The view's URL is still the home page after the failure.
  EXPECT_EQ(backend.webview_url("main").value_or(""), kOrigin + "/index.html");
  // The failed load replaced nothing: only the first page's load is reported.
  ASSERT_EQ(host.loads.size(), 2u);
  // The two entries are index.html's start and its Finished; the refused URL adds none.
  EXPECT_EQ(host.loads[0].second.url, kOrigin + "/index.html");
  EXPECT_EQ(host.loads[1].second.kind, framework::PageLoadKind::Finished);
}

// The main page is green and the child page red, so screenshot pixels show where the child is.
TEST(ChildWebview, IsLaidOverTheWindowAtItsLogicalRectangle) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {
      "text/html", "<!DOCTYPE html><html style=\"background:#147828\"><title>main</title></html>", {}};
  host.pages[kOrigin + "/child.html"] = {
      "text/html", "<!DOCTYPE html><html style=\"background:#e01010\"><title>child</title></html>", {}};
  // Logical x 100, y 80, 300 wide and 200 high: the child covers x 100 to 400 and y 80 to 280.
  const framework::LogicalRect rect{100, 80, 300, 200};
  auto is_red = [](e2e::Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  auto is_green = [](e2e::Rgb c) { return c.r < 60 && c.g > 90 && c.b < 80; };
  // The window sits at the top left of the display (no window manager).
  auto placed = [&](const e2e::Image& i) {
    // Pixel (250,180) is the centre and (102,82) just inside the top left, so both are red. Pixels
    // (98,78) and (402,282) lie just outside two corners and (50,400) far outside, so all three
    // are green.
    return is_red(i.at(250, 180)) && is_red(i.at(102, 82)) && is_green(i.at(98, 78)) && is_green(i.at(402, 282)) &&
           is_green(i.at(50, 400));
  };
  // The new bounds cover x 300 to 500 and y 200 to 350. (400,275) falls inside them, and the old
  // centre (250,180) is green again.
  auto moved_there = [&](const e2e::Image& i) { return is_red(i.at(400, 275)) && is_green(i.at(250, 180)); };
  // Once hidden, both the new and the old spots show the main page.
  auto gone = [&](const e2e::Image& i) { return is_green(i.at(400, 275)) && is_green(i.at(250, 180)); };
  int phase = 0;
  e2e::Image shown;
  e2e::Image moved;
  e2e::Image hidden;
  // Screenshots are taken until the display shows what a phase expects (a
  // loaded machine repaints late), at most for the test's time limit. Taking
  // one blocks the loop, so the loop gets a whole second after each to lay
  // out and paint: the second counts from the end of the screenshot (on a
  // loaded machine the screenshot itself can take longer than that).
  gint64 next_shot = 0;
  auto due = [&] { return g_get_monotonic_time() >= next_shot; };
  // The next shot is due one second after this one ends, however long the capture took.
  auto shot = [&](const char* name) {
    e2e::Image image = e2e::screenshot(name);
    next_shot = g_get_monotonic_time() + 1000000;
    return image;
  };
  int code = run_until(
      backend, host,
      [&] {
        open_main(backend, kOrigin + "/index.html");
        // A second webview labelled vessmark-client, placed over the main window at rect.
        framework::NativeWebviewConfig child = webview_config(backend, kOrigin + "/child.html", "vessmark-client");
        child.window_label = "main";
        child.bounds = rect;
        ASSERT_TRUE(backend.create_webview(child).ok());
      },
      [&] {
        switch (phase) {
          case 0:
            if (host.titles["main"] != "main" || host.titles["vessmark-client"] != "child") return false;
            // The first screenshot waits 0.7 s after both titles arrive.
            next_shot = g_get_monotonic_time() + 700000;
            phase = 1;
            return false;
          case 1:
            if (!due()) return false;
            shown = shot("gtk_child_webview.png");
            // A shot that does not match leaves the phase unchanged, so another is taken once due.
            if (!placed(shown)) return false;
            (void)backend.set_webview_bounds("vessmark-client", {300, 200, 200, 150});
            phase = 2;
            return false;
          case 2:
            if (!due()) return false;
            moved = shot("gtk_child_webview_moved.png");
            if (!moved_there(moved)) return false;
            (void)backend.hide_webview("vessmark-client");
            phase = 3;
            return false;
          default:
            if (!due()) return false;
            hidden = shot("gtk_child_webview_hidden.png");
            return gone(hidden);
        }
      });
  ASSERT_EQ(code, 0) << "phase " << phase;
  EXPECT_FALSE(shown.blank());
  // The backend reports the bounds last set, in logical units.
  auto bounds = backend.webview_bounds("vessmark-client");
  ASSERT_TRUE(bounds.ok());
  EXPECT_EQ(bounds.value(), (framework::LogicalRect{300, 200, 200, 150}));
}

// The window is referenced because gdk_event_free releases the event's window. send_event marks
// the event as synthetic, and the device is the default seat's keyboard.
GdkEvent* key_event(GtkWidget* window, GdkEventType type, guint keyval, guint16 keycode) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.hardware_keycode = keycode;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  return event;
}

// GTK owns the windows in the list, so only the list itself is freed. If several windows share a
// title, the last one found wins.
GtkWidget* toplevel_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// F11 is pressed twice without a release, then pressed again after one. Escape follows, then a
// press of "a".
TEST(Window, F11AndEscapeReachTheHostWithTheirRepeats) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {"text/html", "<!DOCTYPE html><title>keys</title>", {}};
  int code = run_until(
      backend, host,
      [&] {
        open_main(backend, kOrigin + "/index.html");
      },
      [&] {
        if (host.titles["main"] != "keys") return false;
        GtkWidget* window = toplevel_titled("Vessmark test");
        if (window == nullptr || gtk_widget_get_window(window) == nullptr) return false;
        const struct {
          GdkEventType type;
          guint keyval;
          guint16 code;
        } events[] = {{GDK_KEY_PRESS, GDK_KEY_F11, 95},    {GDK_KEY_PRESS, GDK_KEY_F11, 95},
                      {GDK_KEY_RELEASE, GDK_KEY_F11, 95},  {GDK_KEY_PRESS, GDK_KEY_F11, 95},
                      {GDK_KEY_RELEASE, GDK_KEY_F11, 95},  {GDK_KEY_PRESS, GDK_KEY_Escape, 9},
                      {GDK_KEY_RELEASE, GDK_KEY_Escape, 9}, {GDK_KEY_PRESS, GDK_KEY_a, 38}};
        // All events go through GTK's dispatch in one poll, and the condition returns true at
        // once.
        for (const auto& e : events) {
          GdkEvent* event = key_event(window, e.type, e.keyval, e.code);
          gtk_main_do_event(event);
          gdk_event_free(event);
        }
        return true;
      });
  ASSERT_EQ(code, 0);
  // Only presses of F11 and Escape reach the host; releases and "a" do not. The second F11 press,
  // with no release before it, counts as a repeat.
  ASSERT_EQ(host.keys.size(), 4u);
  EXPECT_EQ(host.keys[0].key, framework::Key::F11);
  EXPECT_FALSE(host.keys[0].repeat);
  EXPECT_TRUE(host.keys[1].repeat);
  EXPECT_FALSE(host.keys[2].repeat);
  EXPECT_EQ(host.keys[3].key, framework::Key::Escape);
  EXPECT_FALSE(host.keys[3].repeat);
}

// A close from the window system must only ask the host. The window stays until destroy_window is
// called.
TEST(Window, CloseIsOnlyARequestUntilTheHostDestroysIt) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {"text/html", "<!DOCTYPE html><title>close</title>", {}};
  int phase = 0;
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] {
        if (phase == 0) {
          if (host.titles["main"] != "close") return false;
          gtk_window_close(GTK_WINDOW(toplevel_titled("Vessmark test")));
          phase = 1;
          return false;
        }
        if (phase == 1) {
          if (host.close_requests.empty()) return false;
          // At the close request, the window is still visible and nothing has been destroyed.
          EXPECT_TRUE(backend.is_window_visible("main").value_or(false));
          EXPECT_TRUE(host.destroyed.empty());
          EXPECT_TRUE(backend.destroy_window("main").ok());
          phase = 2;
          return false;
        }
        return !host.destroyed.empty();
      });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(host.close_requests, std::vector<std::string>{"main"});
  EXPECT_EQ(host.destroyed, std::vector<std::string>{"main"});
  auto gone = backend.change_window("main", framework::WindowChange::Show);
  ASSERT_FALSE(gone.ok());
  // After destruction the label is unknown to every call that looks it up.
  EXPECT_EQ(gone.error().message(), "Window not found: main");
  EXPECT_FALSE(backend.webview_url("main").ok());
}

// The window is created hidden with decorations, and every query is checked in one poll.
TEST(Window, StateQueriesAnswerWithoutAWindowManager) {
  GtkBackend backend;
  RecordingHost host;
  int code = run_until(
      backend, host,
      [&] {
        auto config = window_config();
        config.visible = false;
        config.decorations = true;
        ASSERT_TRUE(backend.create_window(config).ok());
      },
      [&] {
        // Visibility and fullscreen follow the requests, while maximize reports the actual state,
        // which nothing changes here.
        EXPECT_FALSE(backend.is_window_visible("main").value());
        EXPECT_TRUE(backend.change_window("main", framework::WindowChange::Show).ok());
        EXPECT_TRUE(backend.is_window_visible("main").value());
        EXPECT_TRUE(backend.change_window("main", framework::WindowChange::EnterFullscreen).ok());
        EXPECT_TRUE(backend.is_window_fullscreen("main").value());
        EXPECT_TRUE(backend.change_window("main", framework::WindowChange::LeaveFullscreen).ok());
        EXPECT_FALSE(backend.is_window_fullscreen("main").value());
        // No window manager maximizes the window: it reports what it is.
        EXPECT_TRUE(backend.change_window("main", framework::WindowChange::Maximize).ok());
        EXPECT_FALSE(backend.is_window_maximized("main").value());
        EXPECT_TRUE(backend.change_window("main", framework::WindowChange::Unmaximize).ok());
        EXPECT_FALSE(backend.is_window_maximized("main").value());
        EXPECT_TRUE(backend.set_window_title("main", "Otro título").ok());
        EXPECT_NE(toplevel_titled("Otro título"), nullptr);
        auto size = backend.window_inner_size("main");
        EXPECT_TRUE(size.ok());
        EXPECT_EQ(size.value(), (framework::PhysicalSize{640, 480}));
        EXPECT_EQ(backend.window_scale_factor("main").value(), 1.0);
        // A second window with a label already in use is refused.
        EXPECT_FALSE(backend.create_window(window_config()).ok());  // the label is taken
        EXPECT_FALSE(backend.is_window_fullscreen("nope").ok());
        return true;
      });
  EXPECT_EQ(code, 0);
}

// Each window.open goes to the host's new_window. The answer decides whether a window opens and
// which webview it is.
TEST(NewWindow, WindowOpenIsTheHostsDecision) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {
      "text/html",
      "<!DOCTYPE html><title>opener</title><script>"
      "const refused = window.open('vessmark://localhost/refused.html');"
      "window.open('vessmark://localhost/popup.html');"
      "document.title = 'opened refused=' + (refused === null);</script>",
      {}};
  host.pages[kOrigin + "/popup.html"] = {"text/html", "<!DOCTYPE html><title>popup</title>", {}};
  std::vector<std::string> asked;
  host.new_window = [&](const std::string& opener, const std::string& url) -> framework::NewWindowAnswer {
    asked.push_back(opener + " " + url);
    // An empty answer refuses, and the page's window.open returns null.
    if (url != kOrigin + "/popup.html") return {};
    EXPECT_TRUE(backend.create_window(window_config("popup-1")).ok());
    framework::NativeWebviewConfig v = webview_config(backend, url, "popup-1");
    // related_to ties the new webview to the opener's webview.
    v.related_to = opener;
    EXPECT_TRUE(backend.create_webview(v).ok());
    return {std::string("popup-1")};
  };
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] { return host.titles["popup-1"] == "popup" && host.titles["main"] == "opened refused=true"; });
  ASSERT_EQ(code, 0) << host.titles["main"];
  // The host is asked in call order with the opener's label and the URL: the refused one first,
  // then the popup.
  EXPECT_EQ(asked, (std::vector<std::string>{"main " + kOrigin + "/refused.html", "main " + kOrigin + "/popup.html"}));
  EXPECT_EQ(backend.webview_url("popup-1").value_or(""), kOrigin + "/popup.html");
}

// A window opened by a page shares its opener's engine content (scripts and
// relay) but runs only its own scripts, and its messages arrive as its own:
// a page there cannot speak for the opener.
TEST(NewWindow, TheOpenedWindowRunsItsOwnScriptsAndSpeaksAsItself) {
  GtkBackend backend;
  RecordingHost host;
  const char* report =
      "window.dispatchEvent(new CustomEvent('vm-call', { detail: location.pathname + ' owner=' + (window.ownerScript === true)"
      " + ' opened=' + (window.openedScript === true) }));";
  // The page reports its own flags, opens about:blank and reads the blank window's flags from
  // outside. 300 ms later it sends that window to opened.html.
  host.pages[kOrigin + "/index.html"] = {
      "text/html",
      std::string("<!DOCTYPE html><title>opener</title><script>") + report +
          "const w = window.open('about:blank');"
          "const blank = 'blank owner=' + (w.ownerScript === true) + ' opened=' + (w.openedScript === true);"
          "window.dispatchEvent(new CustomEvent('vm-call', { detail: blank }));"
          "setTimeout(() => { w.location.href = 'vessmark://localhost/opened.html'; }, 300);</script>",
      {}};
  host.pages[kOrigin + "/opened.html"] = {"text/html", std::string("<!DOCTYPE html><script>") + report + "</script>", {}};
  host.new_window = [&](const std::string& opener, const std::string&) -> framework::NewWindowAnswer {
    EXPECT_TRUE(backend.create_window(window_config("popup-1")).ok());
    framework::NativeWebviewConfig v = webview_config(backend, "about:blank", "popup-1");
    v.related_to = opener;
    // Only the opened window's webview gets this script; main gets ownerScript instead.
    v.initialization_scripts = {"window.openedScript = true;"};
    EXPECT_TRUE(backend.create_webview(v).ok());
    return {std::string("popup-1")};
  };
  framework::NativeWebviewConfig main = webview_config(backend, kOrigin + "/index.html");
  main.initialization_scripts = {"window.ownerScript = true;"};
  int code = run_until(
      backend, host,
      [&] {
        ASSERT_TRUE(backend.create_window(window_config()).ok());
        ASSERT_TRUE(backend.create_webview(main).ok());
      },
      [&] { return host.ipc.size() >= 3; });
  ASSERT_EQ(code, 0);
  std::vector<std::string> seen;
  for (const auto& r : host.ipc) seen.push_back(r.webview + ": " + r.body);
  std::sort(seen.begin(), seen.end());
  // Sorted, because messages from the two windows can arrive in either order. The opened page saw
  // only its own script, and its message is labelled popup-1, not main.
  EXPECT_EQ(seen, (std::vector<std::string>{"main: /index.html owner=true opened=false",
                                            "main: blank owner=false opened=false",
                                            "popup-1: /opened.html owner=false opened=true"}));
}

// Listed paths on the site origin are answered from the store under kOrigin/client plus the path.
// A query such as ?dpl=1 still matches, and a fetch of the same path also gets the store copy.
TEST(ClientFiles, ListedSiteFilesComeFromTheStoreOthersFromTheNetwork) {
  const std::string site_page =
      "<!DOCTYPE html><title>site</title>"
      "<script src=\"/_next/static/chunks/app.js?dpl=1\"></script><script src=\"/_next/static/chunks/net.js\"></script>";
  const std::string net_js =
      "fetch('/_next/static/chunks/app.js').then((r) => r.text()).then((t) => {"
      " document.title = window.a + ',' + window.b + ',' + (t.includes('store') ? 'fetch-store' : 'fetch-net'); },"
      " (e) => { document.title = 'fetch failed ' + e; });"
      "window.b = 'network';";
  e2e::LoopbackHttp server({{"/", {"text/html", site_page}},
                            {"/_next/static/chunks/app.js", {"text/javascript", "window.a = 'network';"}},
                            {"/_next/static/chunks/net.js", {"text/javascript", net_js}}});
  GtkBackend backend;
  ClientFileSet files;
  files.site_origin = server.origin();
  files.paths = {"/_next/static/chunks/app.js"};
  backend.set_client_files(files);
  RecordingHost host;
  // The store's key is the local origin, /client, then the site path.
  host.pages[kOrigin + "/client/_next/static/chunks/app.js"] = {"text/javascript", "window.a = 'store';", {}};
  int code = run_until(
      backend, host, [&] { open_main(backend, server.origin() + "/"); },
      [&] { return host.titles["main"].find(',') != std::string::npos || host.titles["main"].starts_with("fetch"); });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(host.titles["main"], "store,network,fetch-store");
  auto requests = server.requests();
  // The server never saw app.js requested, by the script tag or the fetch. net.js was fetched once
  // from the network.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /_next/static/chunks/app.js"), 0);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /_next/static/chunks/net.js"), 1);
}

// serve_site_files hands each listed request to the application's answer, with webview, method and
// full URL including the query.
TEST(ClientFiles, TheApplicationsAnswererServesTheRedirectedRequests) {
  const std::string site_page =
      "<!DOCTYPE html><title>site</title>"
      "<script src=\"/_next/static/chunks/app.js?dpl=1\"></script>"
      "<script src=\"/_next/static/chunks/none.js\"></script>"
      "<script>document.title = window.a + ',' + (window.n || 'none');</script>";
  e2e::LoopbackHttp server({{"/", {"text/html", site_page}},
                            {"/_next/static/chunks/app.js", {"text/javascript", "window.a = 'network';"}},
                            {"/_next/static/chunks/none.js", {"text/javascript", "window.n = 'network';"}}});
  GtkBackend backend;
  std::vector<std::string> asked;
  framework::SiteFiles files;
  files.origin = server.origin();
  files.paths = {"/_next/static/chunks/app.js", "/_next/static/chunks/none.js"};
  files.answer = [&](const framework::SiteFileRequest& request) -> std::optional<framework::LocalResponse> {
    asked.push_back(request.webview + " " + request.method + " " + request.url);
    // none.js gets no answer. The title's "none" shows the network copy did not run either:
    // window.n stays unset.
    if (request.url.find("app.js") == std::string::npos) return std::nullopt;
    std::string body = "window.a = 'store';";
    return framework::LocalResponse{200,
                                    {{"Content-Type", "text/javascript"},
                                     {"Cache-Control", "public, max-age=31536000, immutable"},
                                     {"X-Content-Type-Options", "nosniff"}},
                                    {body.begin(), body.end()}};
  };
  backend.serve_site_files(files);
  RecordingHost host;
  int code = run_until(
      backend, host, [&] { open_main(backend, server.origin() + "/"); },
      [&] { return host.titles["main"].find(',') != std::string::npos; });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(host.titles["main"], "store,none");
  // Sorted, because the two scripts' requests need not reach the answer in page order.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"main GET " + server.origin() + "/_next/static/chunks/app.js?dpl=1",
                                             "main GET " + server.origin() + "/_next/static/chunks/none.js"}));
  auto requests = server.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /_next/static/chunks/app.js"), 0);
}

// The scripts that the application runs in a page: in the page's main
// world, in the order given, each one's "then" called once (also for a
// script that throws), and all of it without a JavaScript engine in the
// application's own process.
TEST(PageScripts, RunInTheMainWorldOfThePageWithoutAnEngineInTheApplication) {
  // Four scripts are queued in one poll. The second throws, yet the third still runs and every
  // script's then is called.
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {
      "text/html", "<!DOCTYPE html><title>home</title><script>window.pageOwn = 'page';</script>", {}};
  const int made_before = javascript_contexts_made.load();
  const std::vector<std::string> scripts = {
      "window.seen = [window.pageOwn];",
      "window.seen.push('one'); throw new Error('broken');",
      "window.seen.push('\u00e9t\u00e9');",
      "document.title = window.seen.join(',');",
  };
  std::vector<int> thens(scripts.size(), 0);
  bool sent = false;
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] {
        // sent makes the scripts queue only once, though the condition is polled many times.
        if (!sent && host.titles["main"] == "home") {
          sent = true;
          for (std::size_t i = 0; i < scripts.size(); ++i)
            backend.evaluate_script_then("main", scripts[i], [&thens, i] { ++thens[i]; });
        }
        return std::all_of(thens.begin(), thens.end(), [](int n) { return n > 0; }) &&
               host.titles["main"] != "home";
      });
  ASSERT_EQ(code, 0) << e2e::describe(host);
  // The first entry is the page's own value, so the scripts ran in the page's main world and in
  // order. The non-ASCII text arrives as UTF-8.
  EXPECT_EQ(host.titles["main"], "page,one,\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(thens, std::vector<int>(scripts.size(), 1));
  // No JavaScript context was made in this process while the scripts ran.
  EXPECT_EQ(javascript_contexts_made.load() - made_before, 0);
}

// A script for a page that is gone still calls its "then".
TEST(PageScripts, ThenIsCalledForAWebviewThatIsGone) {
  GtkBackend backend;
  RecordingHost host;
  host.pages[kOrigin + "/index.html"] = {"text/html", "<!DOCTYPE html><title>home</title>", {}};
  bool called = false;
  int code = run_until(
      backend, host, [&] { open_main(backend, kOrigin + "/index.html"); },
      [&] {
        if (host.titles["main"] != "home") return false;
        // After destroy_window the URL lookup fails, so the script is queued once, just before its
        // webview goes.
        if (backend.webview_url("main").ok()) {
          backend.evaluate_script_then("main", "document.title = 'late';", [&] { called = true; });
          (void)backend.destroy_window("main");
        }
        return called;
      });
  ASSERT_EQ(code, 0) << e2e::describe(host);
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace vessmark::platform::gtk

namespace vessmark::platform::gtk {
namespace {

// The loopback server's certificate is not trusted by default. The first completion fails with the
// certificate status, and the page's title never shows.
TEST(Tls, AnUntrustedCertificateFailsWithTheCertificateStatus) {
  e2e::LoopbackHttps server("<!DOCTYPE html><title>tls ok</title>");
  ASSERT_TRUE(server.started());
  GtkBackend backend;
  RecordingHost host;
  int code = run_until(
      backend, host, [&] { open_main(backend, server.origin() + "/"); },
      [&] { return !host.completions.empty(); });
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(host.completions[0].second.success);
  EXPECT_EQ(host.completions[0].second.web_error_status, we::kCertificateIsInvalid);
  EXPECT_NE(host.titles["main"], "tls ok");
}

TEST(Tls, ACertificateTrustedForItsHostLoads) {
  e2e::LoopbackHttps server("<!DOCTYPE html><title>tls ok</title>");
  ASSERT_TRUE(server.started());
  GtkBackendOptions options;
  options.trusted_certificates = {{"127.0.0.1", server.certificate_file()}};
  GtkBackend backend(options);
  RecordingHost host;
  int code = run_until(
      backend, host, [&] { open_main(backend, server.origin() + "/"); },
      [&] { return host.titles["main"] == "tls ok" && !host.completions.empty(); });
  ASSERT_EQ(code, 0) << e2e::describe(host);
  EXPECT_TRUE(host.completions[0].second.success);
}

}  // namespace
}  // namespace vessmark::platform::gtk
