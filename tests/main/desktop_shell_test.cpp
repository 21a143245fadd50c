// The desktop shell on the headless backend: set-up, guards, dispatcher,
// window control, keys, closing and the main webview's navigation policy.
#include <algorithm>
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "config/built_in_config.h"
#include "desktop_app.h"
#include "main/deep_link_rules.h"
#include "main/deep_link_wiring.h"
#include "main/page_bridge.h"
#include "main/startup_checks.h"
#include "main/window_control_rules.h"
#include "main/window_control_wiring.h"

namespace vessmark::desktop {
namespace {

using testing::DesktopApp;
using testing::reply_text;
using Strings = std::vector<std::string>;

// The script the shell evaluates in the main webview to announce a window-state change; counting
// its evaluations gives the number of state events sent.
constexpr const char* kStateEvent = "window.dispatchEvent(new Event('vessmark:window-state'))";

// Counts exact matches only, so an operation or script that differs by a single character is not
// counted.
std::size_t count_of(const Strings& items, const std::string& wanted) {
  return static_cast<std::size_t>(std::count(items.begin(), items.end(), wanted));
}

// Gives -1 when the item is absent, so an ordering check such as created < shown also fails when
// an operation never ran.
std::ptrdiff_t index_of(const Strings& items, const std::string& wanted) {
  auto it = std::find(items.begin(), items.end(), wanted);
  return it == items.end() ? -1 : it - items.begin();
}

// ---- set-up ------------------------------------------------------------------

struct SiteCheckCase {
  const char* name;
  framework::WebviewUrl url;
  const char* error;  // nullptr: the start succeeds
};

// Each case starts a fresh shell whose main window points at the case's URL. Only the bare https
// origin is accepted, with one or several trailing slashes. A further path, plain http or a
// non-URL gets the origin message, and a local app page gets its own message.
TEST(DesktopSetup, ChecksTheConfiguredSiteUrl) {
  using framework::WebviewUrl;
  const SiteCheckCase cases[] = {
      {"the origin with its slash", WebviewUrl::external("https://thevessmark.com/"), nullptr},
      {"several trailing slashes", WebviewUrl::external("https://thevessmark.com///"), nullptr},
      {"a further path", WebviewUrl::external("https://thevessmark.com/home"), "Unexpected production site origin"},
      {"plain http", WebviewUrl::external("http://thevessmark.com/"), "Unexpected production site origin"},
      {"not a URL", WebviewUrl::external("thevessmark.com"), "Unexpected production site origin"},
      {"a local page", WebviewUrl::app("index.html"), "Desktop main window requires an HTTPS site URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopApp shell;
    // The check reads the context's main-window URL, not the wiring's site origin, so the case's
    // URL is what gets judged.
    auto started = shell.start(testing::desktop_context(c.url));
    if (c.error == nullptr) {
      ASSERT_TRUE(started.ok()) << started.error().message();
      // The stored site URL is the input as url::parse reads it, so the state keeps the trailing
      // slashes as parsed rather than being rebuilt from the bare origin.
      EXPECT_EQ(shell.state().site_url().href(), url::parse(c.url.value)->href());
    } else {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error().message(), c.error);
      // A rejected URL ends the start before any window exists, so the backend lists no labels.
      EXPECT_TRUE(shell.backend->window_labels().empty());
    }
  }
}

// The window is built from the configured definition but opens on the local shell page, is shown
// and is focused; the site URL is kept in the state instead.
TEST(DesktopSetup, BuildsTheMainWindowOnTheShellPageAndShowsIt) {
  const config::MainWindowDefinition configured = config::main_window_definition();
  const std::string site = std::string(config::SITE_ORIGIN) + "/";
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  auto window = shell.backend->window(configured.label);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->config.title, configured.title);
  EXPECT_EQ(window->config.inner_size, (framework::LogicalSize{configured.size.width, configured.size.height}));
  EXPECT_EQ(window->config.file_drop, configured.drag_drop_enabled);
  auto webview = shell.backend->webview(configured.label);
  ASSERT_TRUE(webview.has_value());
  EXPECT_EQ(webview->url, "vessmark://localhost/index.html");
  const Strings& scripts = webview->config.initialization_scripts;
  // The expected initialization script is the bridge call on the site URL; its tail passes the
  // origin, the app version, the literal "windows" and false.
  auto expected = page_bridge_call(page_bridge_script(), url::parse(site).value());
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE(expected->ends_with("(\"" + std::string(config::SITE_ORIGIN) + "\",\"" +
                                  std::string(config::APP_VERSION) + "\",\"windows\",false);"));
  // The bridge call must be injected exactly once; a second registration would break this count.
  EXPECT_EQ(count_of(scripts, *expected), 1u);

  auto ops = shell.backend->operations();
  // The operations are in the order the backend ran them. ASSERT_GE on `created` plus the two
  // EXPECT_LT checks require create, then show, then focus, and a missing operation's -1 fails
  // them.
  auto created = index_of(ops, "create_window main");
  auto shown = index_of(ops, "show_window main");
  auto focused = index_of(ops, "focus_window main");
  ASSERT_GE(created, 0);
  EXPECT_LT(created, shown);
  EXPECT_LT(shown, focused);

  // A fresh start leaves the last site URL at the site, with no return target, no pending
  // navigation and no maximized state to restore.
  DesktopState& state = shell.state();
  EXPECT_EQ(state.site_url().href(), site);
  EXPECT_EQ(state.shell_url()->href(), "vessmark://localhost/index.html");
  EXPECT_EQ(state.last_site_url().href(), site);
  EXPECT_FALSE(state.trusted_return().has_value());
  EXPECT_FALSE(state.pending_navigation().has_value());
  EXPECT_FALSE(state.restore_maximized().load());
}

// The launcher step runs before DesktopState is registered, and the social step runs after it but
// before the main window is built.
TEST(DesktopSetup, RegistersStatesInOrderAroundTheNeighbourSteps) {
  DesktopApp shell;
  std::vector<std::string> seen;
  // Each hook records what it can see at the moment it runs; returning {} lets the start go on.
  shell.wiring.init_launcher_state = [&](framework::App& app) -> Result<void> {
    seen.push_back(std::string("launcher: desktop state ") + (app.try_state<DesktopState>() ? "yes" : "no"));
    return {};
  };
  shell.wiring.setup_social = [&](framework::App& app) -> Result<void> {
    // main_window(app) is still empty here, as the expected "window no" shows.
    seen.push_back(std::string("social: desktop state ") + (app.try_state<DesktopState>() ? "yes" : "no") +
                   ", window " + (main_window(app) ? "yes" : "no"));
    return {};
  };
  ASSERT_TRUE(shell.start().ok());
  EXPECT_EQ(seen, (Strings{"launcher: desktop state no", "social: desktop state yes, window no"}));
}

TEST(DesktopSetup, ANeighbourFailureEndsTheStartBeforeAnyWindow) {
  DesktopApp shell;
  // A neighbour's error ends the start unchanged, and no window is created after it.
  shell.wiring.setup_social = [](framework::App&) -> Result<void> { return Error("tray icon failed"); };
  auto started = shell.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "tray icon failed");
  EXPECT_TRUE(shell.backend->window_labels().empty());
}

TEST(DesktopSetup, AShowFailureEndsTheStart) {
  // The failure is armed before the loop runs, so the set-up meets it.
  DesktopApp shell;
  // The social step runs before the window is shown, so arming the show failure here makes the
  // set-up's own show meet it.
  shell.wiring.setup_social = [&](framework::App&) -> Result<void> {
    shell.backend->fail_operation("show_window", "no display");
    return {};
  };
  auto started = shell.start();
  ASSERT_FALSE(started.ok());
  // Only requires the backend's text to appear somewhere in the start's error message.
  EXPECT_NE(started.error().message().find("no display"), std::string::npos);
}

// A second launch must bring a minimized, hidden main window forward as exactly three operations:
// unminimize, then show, then focus.
TEST(SecondInstance, BringsTheHiddenMainWindowForwardInOrder) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  auto app = *shell.app;
  ASSERT_TRUE(app.get_window("main")->minimize().ok());
  ASSERT_TRUE(app.get_window("main")->hide().ok());
  // Syncing here puts the minimize and hide into `before`, so the slice taken below holds only the
  // second instance's work.
  shell.backend->sync();
  auto before = shell.backend->operations().size();
  // handle_second_instance is run on the app's loop through loop().call, whose callable has to
  // return a Result<bool>.
  ASSERT_TRUE(app.loop().call([&]() -> Result<bool> {
    handle_second_instance(app, shell.wiring, {"/usr/bin/vessmark"}, "/tmp");
    return true;
  }).ok());
  shell.backend->sync();
  auto ops = shell.backend->operations();
  // Keeps only the operations recorded after `before`.
  Strings after(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end());
  EXPECT_EQ(after, (Strings{"unminimize_window main", "show_window main", "focus_window main"}));
  auto window = shell.backend->window("main");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->minimized);
}

// The deep-link hook receives the whole argument list, program path included, while only the
// set-up's show has run. The second instance's own show comes after the hook.
TEST(SecondInstance, HandsTheArgumentsToTheDeepLinksBeforeTheWindowComesForward) {
  DesktopApp shell;
  std::vector<Strings> handed;
  std::optional<bool> visible_when_handed;
  shell.wiring.hand_to_deep_links = [&](framework::App&, const Strings& args) {
    handed.push_back(args);
    // A count of one means the second instance has not shown the window yet.
    visible_when_handed = shell.backend->window("main").has_value() &&
                          count_of(shell.backend->operations(), "show_window main") == 1;
  };
  ASSERT_TRUE(shell.start().ok());
  auto app = *shell.app;
  ASSERT_TRUE(app.loop().call([&]() -> Result<bool> {
    handle_second_instance(app, shell.wiring, {"/usr/bin/vessmark", "thevessmark://user/ana"}, "/");
    return true;
  }).ok());
  shell.backend->sync();
  EXPECT_EQ(handed, (std::vector<Strings>{{"/usr/bin/vessmark", "thevessmark://user/ana"}}));
  EXPECT_EQ(visible_when_handed, std::optional<bool>(true));  // only the set-up's show so far
  EXPECT_EQ(count_of(shell.backend->operations(), "show_window main"), 2u);
}

// ---- guards and dispatcher -------------------------------------------------

struct CallCase {
  const char* name;
  const char* command;
  OrderedJson args;
  const char* webview;
  // true: the reply resolves with `text` as its JSON; false: it is rejected with `text`.
  bool resolved;
  std::string text;  // the rejection text, or the reply's JSON
};

// The view guard runs before argument parsing, so from the launcher view even a call with no
// action gets the guard's text. Command names are matched exactly, including case and trailing
// blanks.
TEST(DesktopCommands, GuardAndArgumentTexts) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  auto app = *shell.app;
  // The launcher webview lies over the main window.
  auto child = app.get_window("main")->add_child(
      framework::WebviewBuilder("vessmark-client", framework::WebviewUrl::app("launcher/index.html")),
      framework::LogicalPosition{76, 56}, framework::LogicalSize{600, 400});
  // The launcher child must exist before the calls, because several cases call from its label.
  ASSERT_TRUE(child.ok()) << child.error().message();
  shell.backend->sync();

  // Replies are compared as dumped text, so the key order matters as well as the values.
  const std::string all_false = R"({"maximized":false,"customChrome":false,"fullscreen":false})";
  // The variant list exactly as the unknown-variant message spells it.
  const std::string names =
      "`toggle_fullscreen`, `exit_fullscreen`, `minimize`, `toggle_maximize`, `close`, `start_drag`, "
      "`enable_custom_chrome`, `restore_native_chrome`, `state`";
  // An action is a lowercase string or a map with one key whose value is null. A wrong case, a
  // non-null value or an empty map is rejected with the parser's text, after a prefix naming the
  // argument and the command.
  const CallCase cases[] = {
      {"state from the shell page", "desktop_control", {{"action", "state"}}, "main", true, all_false},
      {"single-key object", "desktop_control", {{"action", {{"state", nullptr}}}}, "main", true, all_false},
      {"missing action", "desktop_control", OrderedJson::object(), "main", false,
       "invalid args `action` for command `desktop_control`: command desktop_control missing required key action"},
      {"null action", "desktop_control", {{"action", nullptr}}, "main", false,
       "invalid args `action` for command `desktop_control`: invalid type: null, expected string or map"},
      {"wrong case", "desktop_control", {{"action", "Close"}}, "main", false,
       "invalid args `action` for command `desktop_control`: unknown variant `Close`, expected one of " + names},
      {"object with true", "desktop_control", {{"action", {{"close", true}}}}, "main", false,
       "invalid args `action` for command `desktop_control`: invalid type: boolean `true`, expected unit"},
      {"empty object", "desktop_control", {{"action", OrderedJson::object()}}, "main", false,
       "invalid args `action` for command `desktop_control`: invalid value: map, expected map with a single key"},
      {"launcher view, valid action", "desktop_control", {{"action", "state"}}, "vessmark-client", false,
       "Desktop command requires main view"},
      {"launcher view, no action", "desktop_control", OrderedJson::object(), "vessmark-client", false,
       "Desktop command requires main view"},
      {"name in other case", "Desktop_control", {{"action", "state"}}, "main", false,
       "Command Desktop_control not found"},
      {"name with a trailing blank", "desktop_control ", {{"action", "state"}}, "main", false,
       "Command desktop_control  not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = shell.invoke(c.command, c.args, c.webview);
    ASSERT_EQ(reply.resolved(), c.resolved) << reply_text(reply);
    if (c.resolved) {
      EXPECT_EQ(reply.value.dump(), c.text);
    } else {
      ASSERT_TRUE(reply.rejected());
      EXPECT_EQ(reply_text(reply), c.text);
    }
  }
}

// A call that carries raw bytes instead of a JSON body is rejected with text that names the key
// action.
TEST(DesktopCommands, BytesPayloadNamesTheKey) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  platform::headless::CallOptions options;
  options.raw_base64 = "AAEC";
  // The JSON args are empty because the options carry the whole payload as bytes.
  auto reply = shell.backend->invoke("main", "desktop_control", OrderedJson::object(), options);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply_text(reply),
            "invalid args `action` for command `desktop_control`: command desktop_control expected a value "
            "for key action but the IPC call used a bytes payload");
}

// Only a builder with the desktop command handler and a hand-built window labelled "main" is used
// here. The shell's set-up never runs, so the command replies "Main window is not ready".
TEST(DesktopCommands, MainViewBeforeTheWindowIsRegistered) {
  // A window labelled "main" built by hand, without the shell's set-up.
  framework::Builder builder;
  // The table is the desktop command set, handed to command_handler through a shared pointer.
  auto table = std::make_shared<CommandTable>(desktop_commands());
  builder.invoke_handler(command_handler(table));
  std::optional<bool> found_by_label;
  builder.setup([&](framework::App& app) -> Result<void> {
    framework::WebviewWindowBuilder window(app, "main", framework::WebviewUrl::app("index.html"));
    VM_TRY(window.build());
    found_by_label = main_window(app).has_value();
    return {};
  });
  // A plain HeadlessApp rather than DesktopApp, so assemble_desktop is never called.
  framework::testing::HeadlessApp h;
  auto started = h.launch(std::move(builder), testing::desktop_context());
  ASSERT_TRUE(started.ok()) << started.error().message();
  auto reply = h.backend->invoke("main", "desktop_control", {{"action", "state"}});
  EXPECT_TRUE(reply.rejected());
  EXPECT_EQ(reply_text(reply), "Main window is not ready");
  // The lookup by label does find the window, so the rejection is not due to a missing window of
  // that label.
  EXPECT_EQ(found_by_label, std::optional<bool>(true));
}

struct DocumentCase {
  const char* name;
  const char* page;  // loaded into the main webview first
  OrderedJson action;
  bool resolved;
  // nullptr: no exact text is checked.
  const char* text;
  bool loads = true;  // false: the main webview does not go there at all
};

// The URL of the calling document decides admission. Site pages, even with an explicit :443, and
// the shell page with a query are admitted. Other local pages never load in the main webview, and
// outside pages are refused. For an outside page a bad action gets the argument error, not the
// document text.
TEST(DesktopCommands, TheCallingDocumentMustBeTheSiteOrTheShell) {
  const DocumentCase cases[] = {
      {"site page with :443", "https://thevessmark.com:443/social", "state", true, nullptr},
      {"shell page offline", "vessmark://localhost/index.html?state=offline", "state", true, nullptr},
      {"another local page", "vessmark://localhost/launcher/index.html", "state", true, nullptr, false},
      {"an outside sign-in page", "https://github.com/login/oauth/authorize", "state", false,
       "Desktop command not allowed from this document"},
      {"outside page, bad action", "https://github.com/login/oauth/authorize", "Close", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopApp shell;
    ASSERT_TRUE(shell.start().ok());
    auto load = shell.backend->load("main", c.page);
    ASSERT_EQ(load.allowed, c.loads);
    // A refused load leaves the main webview where it was, so calling from it would not test the
    // case's document.
    if (!c.loads) continue;
    auto reply = shell.invoke("desktop_control", {{"action", c.action}});
    EXPECT_EQ(reply.resolved(), c.resolved) << reply_text(reply);
    if (c.text) {
      EXPECT_EQ(reply_text(reply), c.text);
    }
    // A rejection with no expected text must be the argument parse error.
    if (!c.resolved && !c.text) {
      EXPECT_TRUE(reply_text(reply).starts_with("invalid args `action` for command `desktop_control`"))
          << reply_text(reply);
    }
  }
}

// ---- window control ---------------------------------------------------------

class WindowControl : public ::testing::Test {
 protected:
  // Every test begins running and focused, because the fullscreen actions act only while the
  // window has focus.
  void SetUp() override {
    ASSERT_TRUE(shell.start().ok());
    focus(true);
  }
  // Delivers the focus change as a window event, the way the backend reports a real one.
  void focus(bool focused) {
    shell.backend->send_window_event("main", framework::WindowFocused{focused});
  }
  // Folds both outcomes into one string: the dumped state JSON, or "error: " plus the rejection
  // text.
  std::string act(const char* action) {
    auto reply = shell.invoke("desktop_control", {{"action", action}});
    return reply.resolved() ? reply.value.dump() : "error: " + reply_text(reply);
  }
  // The running total of state-event scripts in the main webview; tests compare it before and
  // after a step.
  std::size_t state_events() { return count_of(shell.backend->evaluated_scripts("main"), kStateEvent); }

  // What one desktop_control call cost the loop: the tasks posted to it and
  // the window operations run there, counted once the framework has let go
  // of the call.
  struct LoopCost {
    std::size_t posts = 0;
    Strings operations;
  };
  LoopCost cost_of(const char* action) {
    // The promise is shared with the release callback so it outlives this frame if the callback
    // fires late. Waiting on it means the framework has let go of the call before anything is
    // counted.
    auto released = std::make_shared<std::promise<void>>();
    auto done = released->get_future();
    platform::headless::CallOptions options;
    options.responder_released = [released] { released->set_value(); };
    // Baselines taken just before the call; the differences after it are the call's cost.
    auto posts = shell.backend->posted_tasks();
    auto ops = shell.backend->operations().size();
    (void)shell.backend->invoke("main", "desktop_control", {{"action", action}}, options);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The posted-task count is a difference of totals, and the operations keep only those after
    // the baseline.
    LoopCost cost{shell.backend->posted_tasks() - posts, shell.backend->operations()};
    cost.operations.erase(cost.operations.begin(), cost.operations.begin() + static_cast<std::ptrdiff_t>(ops));
    return cost;
  }

  DesktopApp shell;
};

TEST_F(WindowControl, EachActionIsOneJobOnTheLoopWithOneSnapshot) {
  // A misspelt action goes in and out through the framework like any call
  // and does no window work: the cost of the call itself, whose admission
  // reads the calling document once. Letting go of a call costs one more
  // post or none, by which thread drops it last, hence the slack of one.
  const std::string document = "webview_url main";
  // A misspelt action's only window work is reading the calling document's URL once.
  LoopCost rejected = cost_of("Close");
  EXPECT_EQ(rejected.operations, Strings{document});

  LoopCost state = cost_of("state");
  // One job for the action plus the slack of one over the rejected call.
  EXPECT_LE(state.posts, rejected.posts + 2);
  // The state snapshot reads fullscreen, then maximized, once each.
  EXPECT_EQ(state.operations, (Strings{document, "is_window_fullscreen main", "is_window_maximized main"}));

  LoopCost maximize = cost_of("toggle_maximize");
  EXPECT_LE(maximize.posts, rejected.posts + 2);
  // toggle_maximize reads the state, maximizes, then reads both flags again for the reply.
  EXPECT_EQ(maximize.operations, (Strings{document, "is_window_fullscreen main", "is_window_maximized main",
                                          "maximize_window main", "is_window_maximized main",
                                          "is_window_fullscreen main"}));
  // The maximize from the previous call is still in place.
  EXPECT_EQ(act("state"), R"({"maximized":true,"customChrome":false,"fullscreen":false})");
}

// Entering fullscreen from maximized reports maximized false, and leaving brings maximized back.
// Each toggle sends exactly one state event.
TEST_F(WindowControl, FullscreenFromMaximizedAndBack) {
  EXPECT_EQ(act("toggle_maximize"), R"({"maximized":true,"customChrome":false,"fullscreen":false})");
  auto events = state_events();
  EXPECT_EQ(act("toggle_fullscreen"), R"({"maximized":false,"customChrome":false,"fullscreen":true})");
  EXPECT_EQ(state_events(), events + 1);
  EXPECT_EQ(act("toggle_fullscreen"), R"({"maximized":true,"customChrome":false,"fullscreen":false})");
  EXPECT_EQ(state_events(), events + 2);
}

// Without focus, toggle and exit change nothing but still reply with the current state.
TEST_F(WindowControl, FullscreenActionsNeedTheFocus) {
  focus(false);
  EXPECT_EQ(act("toggle_fullscreen"), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_FALSE(shell.backend->window("main")->fullscreen);
  focus(true);
  EXPECT_EQ(act("toggle_fullscreen"), R"({"maximized":false,"customChrome":false,"fullscreen":true})");
  focus(false);
  EXPECT_EQ(act("exit_fullscreen"), R"({"maximized":false,"customChrome":false,"fullscreen":true})");
}

// Leaving fullscreen when not in it replies but sends no state event.
TEST_F(WindowControl, ExitWhileNotFullscreenSendsNoEvent) {
  auto events = state_events();
  EXPECT_EQ(act("exit_fullscreen"), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_EQ(state_events(), events);
}

// The custom-chrome flag is kept between calls and reported by state. start_drag and minimize
// reply with the unchanged flags.
TEST_F(WindowControl, ChromeAndTheOtherActions) {
  EXPECT_EQ(act("enable_custom_chrome"), R"({"maximized":false,"customChrome":true,"fullscreen":false})");
  EXPECT_EQ(act("state"), R"({"maximized":false,"customChrome":true,"fullscreen":false})");
  EXPECT_EQ(act("restore_native_chrome"), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_EQ(act("start_drag"), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_EQ(act("minimize"), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_TRUE(shell.backend->window("main")->minimized);
  auto ops = shell.backend->operations();
  // start_drag reaches the backend as a window-dragging operation.
  EXPECT_GE(index_of(ops, "start_window_dragging main"), 0);
}

// A failing query is the reply's error. minimize queries fullscreen first, so the failure stops it
// before any minimizing.
TEST_F(WindowControl, AFailingQueryIsTheReply) {
  shell.backend->fail_operation("is_window_maximized", "maximized query failed");
  EXPECT_EQ(act("toggle_maximize"), "error: maximized query failed");
  shell.backend->clear_operation_failure("is_window_maximized");
  shell.backend->fail_operation("is_window_fullscreen", "fullscreen query failed");
  EXPECT_EQ(act("state"), "error: fullscreen query failed");
  EXPECT_EQ(act("minimize"), "error: fullscreen query failed");
  EXPECT_FALSE(shell.backend->window("main")->minimized);  // nothing after the failing step
}

// close replies all-false even though custom chrome was on.
TEST_F(WindowControl, CloseRepliesAllFalseAndTheWindowCloses) {
  EXPECT_EQ(act("enable_custom_chrome"), R"({"maximized":false,"customChrome":true,"fullscreen":false})");
  // The window may be gone before the reply reaches its page; a reply that
  // does arrive is the all-false state.
  auto reply = shell.invoke("desktop_control", {{"action", "close"}});
  // A dropped reply means the page went away before the reply reached it.
  if (reply.kind != platform::headless::PageReply::Kind::Dropped) {
    ASSERT_TRUE(reply.resolved()) << reply_text(reply);
    EXPECT_EQ(reply.value.dump(), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  }
  EXPECT_TRUE(DesktopApp::eventually([&] { return !shell.backend->window("main").has_value(); }));
}

TEST_F(WindowControl, ConcurrentTogglesNeverLoseTheMaximizedState) {
  // Each toggle reads the state and then enters or leaves; whatever the
  // interleaving, leaving at the end must bring the maximized window back.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Each round starts maximized, so the final exit must restore maximized whatever order the
    // toggles ran in.
    ASSERT_TRUE(shell.app->get_window("main")->maximize().ok());
    shell.backend->sync();
    std::vector<std::shared_future<platform::headless::PageReply>> calls;
    for (int i = 0; i < 4; ++i) {
      calls.push_back(shell.backend->invoke_async("main", "desktop_control", {{"action", "toggle_fullscreen"}}));
    }
    // The F11 press races with the four asynchronous toggles.
    EXPECT_TRUE(shell.backend->press_key("main", framework::Key::F11));
    for (auto& call : calls) EXPECT_TRUE(call.get().resolved());
    act("exit_fullscreen");
    auto window = shell.backend->window("main");
    ASSERT_FALSE(window->fullscreen);
    EXPECT_TRUE(window->maximized);
    // The saved maximized flag is cleared once fullscreen has been left.
    EXPECT_FALSE(shell.state().restore_maximized().load());
  }
}

// F11 enters fullscreen and a repeated F11 is ignored. Escape leaves fullscreen and restores
// maximized, and an Escape outside fullscreen is reported unhandled.
TEST_F(WindowControl, AcceleratorKeys) {
  ASSERT_TRUE(shell.app->get_window("main")->maximize().ok());
  shell.backend->sync();
  EXPECT_TRUE(shell.backend->press_key("main", framework::Key::F11));
  EXPECT_TRUE(shell.backend->window("main")->fullscreen);
  EXPECT_TRUE(shell.backend->press_key("main", framework::Key::F11, /*repeat=*/true));
  EXPECT_TRUE(shell.backend->window("main")->fullscreen);
  EXPECT_TRUE(shell.backend->press_key("main", framework::Key::Escape));
  auto window = shell.backend->window("main");
  EXPECT_FALSE(window->fullscreen);
  EXPECT_TRUE(window->maximized);
  EXPECT_FALSE(shell.backend->press_key("main", framework::Key::Escape));
}

// A resize and a focus gain each send one state event; a move and a focus loss send none.
TEST_F(WindowControl, ResizeAndFocusGainSendTheStateEvent) {
  auto events = state_events();
  shell.backend->send_window_event("main", framework::WindowResized{{1000, 700}});
  EXPECT_EQ(state_events(), events + 1);
  shell.backend->send_window_event("main", framework::WindowMoved{{10, 10}});
  focus(false);
  EXPECT_EQ(state_events(), events + 1);
  focus(true);
  EXPECT_EQ(state_events(), events + 2);
}

// ---- closing -----------------------------------------------------------------

struct CloseCase {
  const char* name;
  bool close_to_tray;
  bool game_running;
  bool fullscreen;
  // Makes the fullscreen query fail before the close is asked.
  bool fail_fullscreen_query;
  bool hidden;       // the window stays, hidden
  bool closes_later; // the window is destroyed after the delay
};

// With close-to-tray on or a game running, the window is hidden and keeps its fullscreen state.
// Otherwise it is destroyed after a delay, leaving fullscreen first unless the fullscreen query
// fails.
TEST(MainWindowClose, DecisionTable) {
  const CloseCase cases[] = {
      {"plain close", false, false, false, false, false, true},
      {"close to tray", true, false, false, false, true, false},
      {"close to tray in fullscreen", true, false, true, false, true, false},
      {"a game runs", false, true, false, false, true, false},
      {"fullscreen: leave, then close", false, false, true, false, false, true},
      {"fullscreen query fails: close", false, false, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopApp shell;
    // The callbacks capture the case's flags by value, so they do not depend on the loop variable.
    shell.wiring.close_neighbours.close_to_tray_enabled = [v = c.close_to_tray](const framework::App&) { return v; };
    shell.wiring.close_neighbours.game_running = [v = c.game_running](const framework::App&) { return v; };
    ASSERT_TRUE(shell.start().ok());
    if (c.fullscreen) {
      ASSERT_TRUE(shell.app->get_window("main")->set_fullscreen(true).ok());
      shell.backend->sync();
    }
    if (c.fail_fullscreen_query) shell.backend->fail_operation("is_window_fullscreen", "query failed");
    shell.backend->user_close("main");
    if (c.hidden) {
      auto window = shell.backend->window("main");
      ASSERT_TRUE(window.has_value());
      EXPECT_FALSE(window->visible);
      EXPECT_EQ(window->fullscreen, c.fullscreen);
      // Waits so that any delayed close would have destroyed a hidden window by the check below.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(shell.backend->window("main").has_value());
    }
    if (c.closes_later) {
      // Right after the close, a fullscreen window is still there but already out of fullscreen;
      // destruction comes later.
      if (c.fullscreen && !c.fail_fullscreen_query) {
        auto window = shell.backend->window("main");
        ASSERT_TRUE(window.has_value());  // still there, out of fullscreen
        EXPECT_FALSE(window->fullscreen);
      }
      EXPECT_TRUE(DesktopApp::eventually([&] { return !shell.backend->window("main").has_value(); }));
    }
  }
}

// With the close neighbours left unset, a close neither hides to the tray nor counts a game, so
// the window goes.
TEST(MainWindowClose, NoNeighboursMeansNoTrayAndNoGame) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  shell.backend->user_close("main");
  EXPECT_TRUE(DesktopApp::eventually([&] { return !shell.backend->window("main").has_value(); }));
}

// The close action follows the same decision as a user close: with a game running it replies
// all-false and hides the window.
TEST(MainWindowClose, CloseActionWhileAGameRunsHides) {
  DesktopApp shell;
  shell.wiring.close_neighbours.game_running = [](const framework::App&) { return true; };
  ASSERT_TRUE(shell.start().ok());
  auto reply = shell.invoke("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(reply.resolved());
  EXPECT_EQ(reply.value.dump(), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_TRUE(DesktopApp::eventually([&] {
    auto w = shell.backend->window("main");
    return w && !w->visible;
  }));
}

// ---- navigation policy of the main webview -----------------------------------

TEST(MainNavigation, PolicyThroughTheWebview) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  // The loads run in order in one webview, so the shell page, loaded last, does not replace the
  // recorded site URL.
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"https://thevessmark.com/social/foros?page=2#top", true},
      {"https://ana@thevessmark.com/", false},
      {"about:blank", false},
      {"https://example.com/page", false},
      {"vessmark://localhost/index.html", true},
  };
  // A site page with query and fragment is allowed. A user name in the URL, about:blank and an
  // outside page are refused, and only the outside page is handed out to be opened.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(shell.backend->load("main", c.target).allowed, c.allowed);
  }
  // Only the allowed site page is recorded as the last site URL.
  EXPECT_EQ(shell.state().last_site_url().href(), "https://thevessmark.com/social/foros?page=2#top");
  // The outside page is opened once, after the load returns, so the check polls.
  EXPECT_TRUE(DesktopApp::eventually([&] {
    auto opened = shell.backend->opened_urls();
    return opened == Strings{"https://example.com/page"};
  }));
}

// An http or www address of the site is refused in place. The webview is then moved to the https
// origin with the same path, query and fragment, that URL is recorded, and nothing is opened
// outside.
TEST(MainNavigation, AnotherAddressOfTheSiteMovesTheWebviewToTheSite) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start().ok());
  EXPECT_FALSE(shell.backend->load("main", "http://www.thevessmark.com/recursos?q=1#x").allowed);
  EXPECT_TRUE(DesktopApp::eventually([&] {
    return shell.backend->webview("main")->url == "https://thevessmark.com/recursos?q=1#x";
  }));
  EXPECT_EQ(shell.state().last_site_url().href(), "https://thevessmark.com/recursos?q=1#x");
  EXPECT_TRUE(shell.backend->opened_urls().empty());
}

}  // namespace
}  // namespace vessmark::desktop
