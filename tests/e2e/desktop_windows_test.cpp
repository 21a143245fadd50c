// The application's windows under Xvfb: the offline page when the site cannot
// be reached at start (read through the accessibility bus, as a screen reader
// reads it), the window features of a pop-up, and what the window-state file
// records of a maximize, without a window manager and under openbox.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOfflineHeading = "Sin conexión";
constexpr const char* kConnectingHeading = "Conectando con The Vessmark";
constexpr const char* kRetryButton = "Reintentar";
constexpr const char* kEngineStoppedLine = "[motor] detenido";

template <typename Check>
bool poll(Millis limit, Check check) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{200});
  }
}

bool shows_offline_page(pid_t pid) {
  std::string texts = accessible_texts(pid);
  return texts.find(kOfflineHeading) != std::string::npos &&
         texts.find(kConnectingHeading) == std::string::npos;
}

// The application talks to the accessibility bus, which the runner keeps off
// for the other tests.
void with_accessibility() { ::unsetenv("NO_AT_BRIDGE"); }

// _NET_FRAME_EXTENTS of a managed window: the window manager's frame around it.
std::string frame_extents(const std::string& window) {
  return run_command("xprop -id " + window + " _NET_FRAME_EXTENTS").out;
}

// The stand-in site and the application; each test starts them itself.
class DesktopWindows : public ::testing::Test {
 protected:
  // Starts the application (after the site, when `with_site`) and finds its
  // main window; with the site, it waits for the site's home page.
  void open(bool with_site) {
    if (with_site) {
      ASSERT_TRUE(site.start()) << site.describe();
    }
    app = std::make_unique<RunningApp>(std::vector<std::string>{});
    ASSERT_TRUE(app->started()) << app->output();
    if (with_site) {
      ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app->output();
    }
    auto found = wait_for_window(app->pid(), kLoadTimeout);
    ASSERT_TRUE(found) << app->output();
    window = *found;
  }

  // desktop_control from the site page; its reply's JSON text, none when it
  // failed.
  std::optional<std::string> control(const std::string& action) {
    auto reply = site.invoke("desktop_control", {{"action", action}});
    if (!reply || (*reply)["ok"] != true) return std::nullopt;
    return (*reply)["text"].get<std::string>();
  }

  // The site page closes the window; the application then ends.
  void close_from_the_site() {
    int close = site.post("desktop_control", {{"action", "close"}});
    ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
    ASSERT_EQ(app->wait_exit(kShortTimeout), 0) << app->output();
  }

  void expect_offline_start(const char* shot, bool managed);
  void expect_maximize_recorded(bool managed);

  StandInSite site;
  std::unique_ptr<RunningApp> app;
  std::string window;
};

// The site unreachable at start: the shell page sends the main webview to
// the site, the load fails, and the main webview ends on the offline shell
// page, which keeps the page's own title bar. Reintentar then reaches the
// site once it is back.
void DesktopWindows::expect_offline_start(const char* shot, bool managed) {
  with_accessibility();
  open(false);  // the site is not started: nothing listens at its address
  const auto shown = Clock::now();
  ASSERT_TRUE(poll(kShortTimeout, [&] { return shows_offline_page(app->pid()); }))
      << "the offline page did not come; the window reads:\n"
      << accessible_texts(app->pid()) << app->output();
  const auto took = std::chrono::duration_cast<Millis>(Clock::now() - shown).count();
  std::printf("offline page %lld ms after the window appeared\n", static_cast<long long>(took));
  // The offline page draws its own title bar: the window has no other.
  EXPECT_TRUE(poll(Millis{5000}, [&] { return x_decorated(window) == false; }))
      << "native decorations are on: " << x_decorated(window).value_or(true);
  if (managed) {
    EXPECT_TRUE(poll(Millis{5000}, [&] { return frame_extents(window).find("= 0, 0, 0, 0") != std::string::npos; }))
        << "the window manager frames the window: " << frame_extents(window);
  }
  EXPECT_TRUE(screenshot_when(shot, [](const Image& now) { return !now.blank(); }, kShortTimeout).ok());

  ASSERT_TRUE(site.start()) << site.describe();
  ASSERT_TRUE(press_button(app->pid(), kRetryButton)) << accessible_texts(app->pid());
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app->output();
  close_from_the_site();
  // No engine ran, so none was stopped.
  EXPECT_EQ(app->output().find(kEngineStoppedLine), std::string::npos) << app->output();
}

TEST_F(DesktopWindows, SiteUnreachableAtStartEndsOnTheOfflinePageWithItsOwnChrome) {
  expect_offline_start("desktop_offline.png", false);
}

TEST_F(DesktopWindows, UnderAWindowManagerTheOfflinePageHasOneTitleBar) {
  WindowManager openbox;
  ASSERT_TRUE(openbox.running()) << "openbox did not start (scripts/install-deps.sh installs it)";
  expect_offline_start("desktop_offline_openbox.png", true);
}

// A load that the page stops before any answer came replaced nothing: the
// page stays, and so does the title bar it draws itself.
TEST_F(DesktopWindows, AStoppedLoadKeepsThePageAndItsOwnChrome) {
  const std::string custom = R"({"maximized":false,"customChrome":true,"fullscreen":false})";
  open(true);
  ASSERT_EQ(control("enable_custom_chrome"), custom) << site.describe();
  ASSERT_TRUE(poll(Millis{5000}, [&] { return x_decorated(window) == false; }));

  std::size_t from = site.mark();
  site.hold();
  auto stopped = site.run_script(
      "location.assign('/held'); new Promise((done) => setTimeout(() => { window.stop(); done(location.pathname); }, 1500))");
  ASSERT_TRUE(stopped && (*stopped)["ok"] == true) << site.describe();
  EXPECT_EQ((*stopped)["text"], "\"/\"");
  EXPECT_TRUE(site.wait_for(is_request_for("/held"), Millis{0}, from)) << "the load never left\n" << site.describe();
  // The state call goes through the application's loop after the stopped
  // load's end; the decorations stay off for a while after it.
  EXPECT_EQ(control("state"), custom);
  EXPECT_FALSE(poll(Millis{500}, [&] { return x_decorated(window) != false; })) << "native decorations came back";
  site.release();
}

// window.open's features give a pop-up its position and inner size; without
// a window manager the window is exactly there.
struct PopupCase {
  const char* features;
  std::optional<WindowRect> rect;  // none: only the size is looked at
  int width, height;
};

TEST_F(DesktopWindows, PopupTakesTheRequestedPositionAndInnerSize) {
  const PopupCase cases[] = {
      {"width=300,height=200,left=50,top=60", WindowRect{50, 60, 300, 200}, 300, 200},
      {"width=420,height=260", std::nullopt, 420, 260},
  };
  open(true);
  std::vector<std::string> known = {window};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    auto opened = site.run_script(std::string("window.open('about:blank', '', '") + c.features + "') !== null");
    ASSERT_TRUE(opened) << site.describe();
    ASSERT_EQ((*opened)["text"], "true") << opened->dump();
    std::optional<std::string> popup;
    ASSERT_TRUE(poll(kShortTimeout, [&] {
      for (const auto& w : visible_windows(app->pid()))
        if (std::find(known.begin(), known.end(), w) == known.end()) popup = w;
      return popup.has_value();
    })) << "no pop-up window";
    known.push_back(*popup);
    if (c.rect) {
      EXPECT_TRUE(wait_for_rect(*popup, *c.rect, Millis{5000}))
          << describe(window_rect(*popup).value_or(WindowRect{}));
    } else {
      EXPECT_TRUE(poll(Millis{5000}, [&] {
        auto rect = window_rect(*popup);
        return rect && rect->width == c.width && rect->height == c.height;
      })) << describe(window_rect(*popup).value_or(WindowRect{}));
    }
  }
  EXPECT_TRUE(screenshot("desktop_popups.png").ok());
}

std::string window_state_file() { return read_text_file(app_config_file(".window-state.json")); }

// The window-state file holds what the window was, not what was asked of it.
void DesktopWindows::expect_maximize_recorded(bool managed) {
  open(true);
  ASSERT_TRUE(control("toggle_maximize")) << site.describe();
  // A window manager maximizes the window soon after; without one nothing
  // happens at all.
  bool maximized = poll(Millis{5000}, [&] {
    auto state = control("state");
    return state && Json::parse(*state).value("maximized", false);
  });
  EXPECT_EQ(maximized, managed);
  close_from_the_site();
  auto saved = Json::parse(window_state_file(), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << window_state_file();
  EXPECT_EQ(saved["main"]["maximized"], managed) << window_state_file();
}

TEST_F(DesktopWindows, MaximizeWithoutAWindowManagerIsNotRecorded) { expect_maximize_recorded(false); }

TEST_F(DesktopWindows, MaximizeUnderAWindowManagerIsRecorded) {
  WindowManager openbox;
  ASSERT_TRUE(openbox.running()) << "openbox did not start (scripts/install-deps.sh installs it)";
  expect_maximize_recorded(true);
}

// Two clicks of the first button at (x, y), each held `hold_ms`, the second
// pressed `gap_ms` after the first's release, on the X server's own clock:
// XTest delays an event in the server, so
// the pace holds however late this process or the application gets the CPU
// (a pause between two separate requests would stretch under load, past the
// desktop's double-click time).
bool double_click_at_server_pace(int x, int y, int hold_ms, int gap_ms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, static_cast<unsigned long>(hold_ms));
  XTestFakeButtonEvent(display, 1, True, static_cast<unsigned long>(gap_ms));
  XTestFakeButtonEvent(display, 1, False, static_cast<unsigned long>(hold_ms));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool wm_maximized(const std::string& window) {
  return run_command("xprop -id " + window + " _NET_WM_STATE").out.find("_NET_WM_STATE_MAXIMIZED_VERT") !=
         std::string::npos;
}

// The page's own title bar under a window manager (the offline shell page
// draws one): a double-click reaches the page and toggles maximize, at
// xdotool's pace and at a person's, and a press that moves past the drag
// threshold moves the window.
TEST_F(DesktopWindows, TitleBarDoubleClickAndDragUnderAWindowManager) {
  WindowManager openbox;
  ASSERT_TRUE(openbox.running()) << "openbox did not start (scripts/install-deps.sh installs it)";
  with_accessibility();
  open(false);
  ASSERT_TRUE(poll(kShortTimeout, [&] { return shows_offline_page(app->pid()); })) << accessible_texts(app->pid());
  ASSERT_TRUE(poll(Millis{5000}, [&] { return x_decorated(window) == false; }));
  // The window manager has taken its frame away and the window stays where
  // it put it.
  std::optional<WindowRect> placed;
  ASSERT_TRUE(poll(Millis{5000}, [&] {
    auto now = window_rect(window);
    bool still = now && placed && *now == *placed;
    placed = now;
    return still && frame_extents(window).find("= 0, 0, 0, 0") != std::string::npos;
  })) << frame_extents(window);
  // On the title text, away from the window's buttons.
  auto title_bar_at = [&] {
    auto rect = window_rect(window).value_or(WindowRect{});
    return std::pair{rect.x + 60, rect.y + 10};
  };
  auto title_bar = [&] {
    auto [x, y] = title_bar_at();
    return std::to_string(x) + " " + std::to_string(y);
  };
  // xdotool's own fast double-click, each a while after the last one's
  // toggle; and a person's (the button held 50 ms, 100 ms between), each
  // 650 ms after the last began: past the double-click time (400 ms) after
  // its second press, but within the twice as long that GDK allows a third
  // click, on the same spot of the window that has since moved.
  struct Timing {
    const char* name;
    std::function<bool(int x, int y)> double_click;
    Millis next_after;  // from the start of one double-click to the next
  };
  const Timing timings[] = {
      {"xdotool",
       [](int x, int y) {
         return run_command(std::string(VESSMARK_E2E_XDOTOOL) + " mousemove --sync " + std::to_string(x) + " " +
                            std::to_string(y) + " click --repeat 2 --delay 12 1")
                    .code == 0;
       },
       Millis{1500}},
      {"person", [](int x, int y) { return double_click_at_server_pace(x, y, 50, 100); }, Millis{650}},
  };
  auto at = title_bar_at();
  for (const Timing& timing : timings) {
    for (int round = 0; round < 4; ++round) {
      bool before = wm_maximized(window);
      auto started = Clock::now();
      ASSERT_TRUE(timing.double_click(at.first, at.second));
      auto deadline = started + Millis{5000};
      while (wm_maximized(window) == before && Clock::now() < deadline) std::this_thread::sleep_for(Millis{20});
      EXPECT_NE(wm_maximized(window), before) << timing.name << " double-click " << round << " did not toggle maximize";
      // The title bar of the window as it now is, once it has settled.
      std::this_thread::sleep_for(Millis{100});
      at = title_bar_at();
      std::this_thread::sleep_until(started + timing.next_after);
    }
  }
  ASSERT_FALSE(wm_maximized(window));
  auto start = window_rect(window);
  ASSERT_TRUE(start);
  ASSERT_TRUE(run_command(std::string(VESSMARK_E2E_XDOTOOL) + " mousemove --sync " + title_bar() +
                          " mousedown 1 sleep 0.3 mousemove_relative --sync 30 20 sleep 0.2 mousemove_relative --sync 50 "
                          "40 sleep 0.3 mouseup 1")
                  .code == 0);
  EXPECT_TRUE(poll(Millis{5000}, [&] {
    auto now = window_rect(window);
    return now && now->x > start->x + 40 && now->y > start->y + 30;
  })) << "from " << describe(*start) << " to " << describe(window_rect(window).value_or(WindowRect{}));
}

}  // namespace
}  // namespace vessmark::e2e
