// The tray icon, its menu and the close-to-tray answer on a running
// application (headless backend).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "main/deep_link_rules.h"
#include "main/desktop_state.h"
#include "main/window_control_wiring.h"
#include "social_app.h"

namespace vessmark::social {
namespace {

using namespace testing;
namespace fw = framework;

// The two records differ only in "muted". Tests compare the saved file and the page script with
// them byte for byte, so key order and spacing here must match what the shell writes.
constexpr const char* kMutedText =
    "{\"closeToTray\":false,\"muted\":true,\"messages\":true,\"mentions\":true,\"groups\":true,\"events\":true}";
constexpr const char* kUnmutedText =
    "{\"closeToTray\":false,\"muted\":false,\"messages\":true,\"mentions\":true,\"groups\":true,\"events\":true}";

// The exact script expected in the main page after a preference change; count_scripts matches
// whole scripts, so any difference in the event name or spacing counts as zero.
std::string preferences_event(const char* json) {
  return std::string("window.dispatchEvent(new CustomEvent('vessmark:social-preferences',{detail:") + json +
         "}))";
}

class SocialTray : public SocialApp {
 protected:
  // Sends a click on one tray item, then waits until the backend has handled it so the checks that
  // follow see its effects.
  void menu(std::string_view item) {
    backend().menu_event(std::string(kTrayId), std::string(item));
    ASSERT_TRUE(backend().sync());
  }
  // Gives the icon and open tests a known start: main window hidden as far as the backend reports.
  void hide_main() {
    ASSERT_TRUE(app().get_window("main")->hide().ok());
    ASSERT_TRUE(backend().sync());
    ASSERT_FALSE(main_window().visible);
  }
  // Counts exact matches among every script evaluated in the main window so far, telling one
  // dispatch from two or none.
  std::size_t count_scripts(const std::string& script) {
    auto all = backend().evaluated_scripts("main");
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), script));
  }
  // The quit item ends the loop, after which the backend answers no sync.
  void quit_item() { backend().menu_event(std::string(kTrayId), std::string(kQuitItem)); }
  // Polls for a recorded outcome, because after quit the loop no longer answers sync.
  bool ended() {
    return DesktopApp::eventually([&] { return shell.outcome.has_value(); });
  }
};

// Comparing data pointers rather than pixels checks that window and tray share one decoded buffer.
TEST_F(SocialTray, TheTrayAndTheMainWindowShowTheOneDecodedIcon) {
  start();
  const auto& icon = app().context().default_window_icon;
  ASSERT_TRUE(icon);
  auto window = main_window();
  ASSERT_TRUE(window.config.icon);
  // The same pixels, not copies of them.
  EXPECT_EQ(window.config.icon->rgba().data(), icon->rgba().data());
  EXPECT_EQ(tray().definition.icon.rgba().data(), icon->rgba().data());
}

// The loop checks ids and labels pairwise, so inserting an item shifts every expected pair after
// it. The separator at index 4 is expected with an empty id and label, and the mute entry at index
// 3 starts unchecked.
TEST_F(SocialTray, SetupBuildsTheIconAndMenuInDisplayOrder) {
  start();
  auto model = tray();
  EXPECT_EQ(model.definition.id, "social-tray");
  EXPECT_EQ(model.definition.tooltip, "The Vessmark");
  EXPECT_EQ(model.definition.icon, test_icon());
  EXPECT_FALSE(model.definition.menu_on_left_click);
  const auto& m = model.definition.menu;
  ASSERT_EQ(m.size(), 6u);
  const std::pair<const char*, const char*> items[] = {{"social-open", "Abrir The Vessmark"},
                                                       {"social-messages", "Mensajes"},
                                                       {"social-minimize", "Minimizar a bandeja"},
                                                       {"social-mute", "Silenciar notificaciones"},
                                                       {"", ""},
                                                       {"social-quit", "Salir"}};
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].id, items[i].first) << i;
    EXPECT_EQ(m[i].text, items[i].second) << i;
    EXPECT_TRUE(m[i].enabled) << i;
  }
  EXPECT_EQ(m[3].kind, fw::MenuEntryKind::Check);
  EXPECT_FALSE(m[3].checked);
  EXPECT_EQ(m[4].kind, fw::MenuEntryKind::Separator);
  // No file was there and none is written by the start.
  EXPECT_FALSE(settings().has_value());
}

// Loading a saved muted record checks the item and does not rewrite the file.
TEST_F(SocialTray, SavedMuteChecksTheMuteItemAtStart) {
  write_settings(kMutedText);
  start();
  EXPECT_TRUE(mute_checked());
  EXPECT_EQ(settings(), kMutedText);
}

// A record with a repeated key is refused as a whole: the item starts unchecked and the file keeps
// its bytes rather than being replaced by defaults.
TEST_F(SocialTray, UndecodableSettingsStartWithDefaultsAndStayUntouched) {
  write_settings("{\"muted\":true,\"muted\":true}");
  start();
  EXPECT_FALSE(mute_checked());
  EXPECT_EQ(settings(), "{\"muted\":true,\"muted\":true}");
}

TEST_F(SocialTray, ATrayThatCannotBeCreatedEndsTheStart) {
  // Built by hand so the failure can be injected before the set-up runs.
  fw::Builder builder;
  auto table = std::make_shared<desktop::CommandTable>(desktop::desktop_commands());
  desktop::ShellWiring wiring = shell.wiring;
  add_social(wiring, *table);
  auto be = std::make_unique<platform::headless::HeadlessBackend>();
  auto* raw = be.get();
  // The failure is registered through raw before build takes ownership of the backend; the
  // set-up's error then comes back as the run's outcome, and no SocialState is left managed.
  raw->fail_operation("create_tray", "no notification area");
  builder.invoke_handler(desktop::command_handler(table));
  builder.setup([wiring](fw::App& a) { return desktop::setup_desktop(a, wiring); });
  auto built = builder.build(social_context(), std::move(be));
  ASSERT_TRUE(built.ok());
  auto outcome = built->run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "no notification area");
  EXPECT_FALSE(built->try_state<SocialState>());
}

TEST(SocialTrayDeath, MissingWindowIconEndsTheProcess) {
  // The threadsafe style re-runs the binary for the death statement, which suits a start that runs
  // its own threads. With the plain desktop context, adding the social subsystem is expected to
  // end the process with a message about the bundled application icon.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        DesktopApp shell;
        shell.subsystems.push_back(add_social);
        (void)shell.start(desktop::testing::desktop_context());
      },
      "bundled application icon");
}

// One tray event shape per row; shows is whether the hidden main window comes back visible and
// focused.
struct IconCase {
  const char* name;
  fw::TrayEventKind kind;
  fw::MouseButton button;
  fw::ButtonState state;
  bool shows;
};

class SocialTrayIcon : public SocialTray, public ::testing::WithParamInterface<IconCase> {};

// Only the Click, Left, Up row expects the window back. The others show that a press, other
// buttons, a double click and hover events leave it hidden.
TEST_P(SocialTrayIcon, OnlyALeftReleaseBringsTheWindowBack) {
  const auto& c = GetParam();
  start();
  hide_main();
  fw::TrayEvent event;
  event.tray_id = std::string(kTrayId);
  event.kind = c.kind;
  event.button = c.button;
  event.state = c.state;
  backend().tray_event(event);
  ASSERT_TRUE(backend().sync());
  EXPECT_EQ(main_window().visible, c.shows);
  EXPECT_EQ(main_window().focused, c.shows);
}

// Cases are named after their name field, e.g.
// Events/SocialTrayIcon.OnlyALeftReleaseBringsTheWindowBack/left_up.
INSTANTIATE_TEST_SUITE_P(
    Events, SocialTrayIcon,
    ::testing::Values(
        IconCase{"left_up", fw::TrayEventKind::Click, fw::MouseButton::Left, fw::ButtonState::Up, true},
        IconCase{"left_down", fw::TrayEventKind::Click, fw::MouseButton::Left, fw::ButtonState::Down, false},
        IconCase{"right_up", fw::TrayEventKind::Click, fw::MouseButton::Right, fw::ButtonState::Up, false},
        IconCase{"middle_up", fw::TrayEventKind::Click, fw::MouseButton::Middle, fw::ButtonState::Up, false},
        IconCase{"double_left", fw::TrayEventKind::DoubleClick, fw::MouseButton::Left, fw::ButtonState::Up,
                 false},
        IconCase{"enter", fw::TrayEventKind::Enter, fw::MouseButton::Left, fw::ButtonState::Up, false},
        IconCase{"move", fw::TrayEventKind::Move, fw::MouseButton::Left, fw::ButtonState::Up, false},
        IconCase{"leave", fw::TrayEventKind::Leave, fw::MouseButton::Left, fw::ButtonState::Up, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Open must undo a minimize as well as show and focus.
TEST_F(SocialTray, OpenRestoresShowsAndFocusesAMinimizedWindow) {
  start();
  ASSERT_TRUE(app().get_window("main")->minimize().ok());
  ASSERT_TRUE(backend().sync());
  ASSERT_TRUE(main_window().minimized);
  menu(kOpenItem);
  auto w = main_window();
  EXPECT_FALSE(w.minimized);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
}

// Minimize to tray hides the window; it does not minimize it.
TEST_F(SocialTray, MinimizeToTrayHidesAndOpenBringsBack) {
  start();
  menu(kMinimizeItem);
  EXPECT_FALSE(main_window().visible);
  EXPECT_FALSE(main_window().minimized);
  menu(kOpenItem);
  EXPECT_TRUE(main_window().visible);
}

// With unminimize refused, open still shows and focuses, so its steps do not stop at the first
// failed request.
TEST_F(SocialTray, OpenGoesOnWhenOneWindowRequestFails) {
  start();
  menu(kMinimizeItem);
  backend().fail_operation("unminimize_window", "refused");
  menu(kOpenItem);
  EXPECT_TRUE(main_window().visible);
  EXPECT_TRUE(main_window().focused);
}

// "Mensajes" queues the Spanish messages page; only a site page is told at
// once, the shell page takes it later.
class SocialTrayMessages : public SocialTray, public ::testing::WithParamInterface<bool> {};

// Both starts queue the same navigation, but the pending-navigation script runs once on a site
// page and not at all on the shell page.
TEST_P(SocialTrayMessages, QueuesTheSpanishMessagesPage) {
  const bool on_site = GetParam();
  if (on_site) {
    start_on_site();
  } else {
    start();
  }
  menu(kMessagesItem);
  auto pending = shell.state().pending_navigation();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->href(), "https://thevessmark.com/social/mensajes");
  EXPECT_EQ(count_scripts(std::string(desktop::kPendingNavigationScript)), on_site ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Pages, SocialTrayMessages, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "site" : "shell"); });

// Each toggle rewrites the whole record and sends one event with it, so each text is counted once.
// desktop_social_state then reports the last record.
TEST_F(SocialTray, MuteTwiceRewritesTheFileAndTellsThePageEachTime) {
  start_on_site();
  menu(kMuteItem);
  EXPECT_TRUE(mute_checked());
  EXPECT_EQ(settings(), kMutedText);
  EXPECT_EQ(count_scripts(preferences_event(kMutedText)), 1u);
  menu(kMuteItem);
  EXPECT_FALSE(mute_checked());
  EXPECT_EQ(settings(), kUnmutedText);
  EXPECT_EQ(count_scripts(preferences_event(kUnmutedText)), 1u);
  // The page reads what the toggles left.
  auto state = call("desktop_social_state");
  ASSERT_TRUE(state.resolved()) << reply_text(state);
  EXPECT_EQ(state.value, OrderedJson::parse(kUnmutedText));
}

TEST_F(SocialTray, MuteWithAnUnwritableFolderChangesNothing) {
  start_on_site();
  block_config_folder();
  // The platform may already have toggled the mark on the click.
  ASSERT_TRUE(app().get_tray(std::string(kTrayId))->item(std::string(kMuteItem)).set_checked(true).ok());
  // With the folder blocked the save fails: the mark goes back to unchecked, and the page gets the
  // unchanged unmuted record once and no muted event.
  menu(kMuteItem);
  EXPECT_FALSE(mute_checked());
  EXPECT_EQ(count_scripts(preferences_event(kUnmutedText)), 1u);
  EXPECT_EQ(count_scripts(preferences_event(kMutedText)), 0u);
  auto state = call("desktop_social_state");
  EXPECT_EQ(state.value, OrderedJson::parse(kUnmutedText));
}

// Unlike navigation, the preference event also reaches the shell page.
TEST_F(SocialTray, MuteTellsWhateverPageIsShown) {
  start();  // the shell page
  menu(kMuteItem);
  EXPECT_EQ(count_scripts(preferences_event(kMutedText)), 1u);
}

TEST_F(SocialTray, UnknownItemChangesNothing) {
  start_on_site();
  auto before = backend().operations().size();
  menu("social-other");
  // Ids match exactly, case included; neither click adds a backend operation, writes settings or
  // queues navigation.
  menu("Social-Mute");
  EXPECT_EQ(backend().operations().size(), before);
  EXPECT_FALSE(settings().has_value());
  EXPECT_FALSE(shell.state().pending_navigation().has_value());
}

TEST_F(SocialTray, QuitEndsAtOnceWhenNotFullscreen) {
  start_on_site();
  // The first field turns close-to-tray on, as CloseHidesTheWindowOnlyWhileCloseToTrayIsOn shows;
  // quit still ends with 0, so close-to-tray does not hold back the quit item.
  ASSERT_TRUE(sync("a", 0, SocialPreferences{true, false, true, true, true, true}).resolved());
  quit_item();
  ASSERT_TRUE(ended());
  ASSERT_TRUE(shell.outcome->ok());
  EXPECT_EQ(**shell.outcome, 0);
}

TEST_F(SocialTray, QuitEndsAtOnceWhenTheFullscreenQuestionFails) {
  start();
  ASSERT_TRUE(app().get_window("main")->set_fullscreen(true).ok());
  // If the fullscreen question fails, quit does not wait: it ends at once and the window stays
  // fullscreen.
  backend().fail_operation("is_window_fullscreen", "no answer");
  quit_item();
  ASSERT_TRUE(ended());
  EXPECT_EQ(**shell.outcome, 0);
  EXPECT_TRUE(main_window().fullscreen);
}

TEST_F(SocialTray, QuitFromFullscreenLeavesItThenEndsAMomentLater) {
  start_on_site();
  // Maximized first, so leaving fullscreen can be checked to return to maximized; going fullscreen
  // clears maximized for now.
  ASSERT_TRUE(app().get_window("main")->maximize().ok());
  ASSERT_TRUE(desktop::set_fullscreen_state(app(), *desktop::main_window(app()), true).ok());
  ASSERT_TRUE(backend().sync());
  ASSERT_TRUE(main_window().fullscreen);
  ASSERT_FALSE(main_window().maximized);
  // Taken before the quit so the elapsed time covers both leaving fullscreen and ending.
  auto asked = std::chrono::steady_clock::now();
  quit_item();
  ASSERT_TRUE(DesktopApp::eventually([&] { return !main_window().fullscreen; }));
  auto w = main_window();
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.maximized);
  ASSERT_TRUE(ended());
  // The exit waits for the window to settle out of fullscreen first.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));
  EXPECT_EQ(**shell.outcome, 0);
}

TEST_F(SocialTray, QuitFromFullscreenEndsEvenWhenLeavingFails) {
  start();
  ASSERT_TRUE(app().get_window("main")->set_fullscreen(true).ok());
  ASSERT_TRUE(backend().sync());
  // A failed leave still ends the run with 0.
  backend().fail_operation("set_window_fullscreen", "stuck");
  quit_item();
  ASSERT_TRUE(ended());
  EXPECT_EQ(**shell.outcome, 0);
}

TEST_F(SocialTray, CloseHidesTheWindowOnlyWhileCloseToTrayIsOn) {
  start_on_site();
  // Close-to-tray starts off and is turned on by a sync with its field true; a user close then
  // only hides the window.
  EXPECT_FALSE(close_to_tray_enabled(app()));
  ASSERT_TRUE(sync("a", 0, SocialPreferences{true, false, true, true, true, true}).resolved());
  EXPECT_TRUE(close_to_tray_enabled(app()));
  backend().user_close("main");
  ASSERT_TRUE(backend().sync());
  ASSERT_TRUE(backend().window("main").has_value());
  EXPECT_FALSE(main_window().visible);
  // A left click brings the hidden window back.
  fw::TrayEvent click;
  click.tray_id = std::string(kTrayId);
  // A default TrayEvent is taken as the left click that restores the window.
  backend().tray_event(click);
  ASSERT_TRUE(backend().sync());
  EXPECT_TRUE(main_window().visible);

  // Default preferences turn close-to-tray off again, so the next close destroys the window.
  ASSERT_TRUE(sync("a", 0, SocialPreferences{}).resolved());
  backend().user_close("main");
  EXPECT_TRUE(DesktopApp::eventually([&] { return !backend().window("main").has_value(); }));
}

// Without the social subsystem the answer is false, and a close destroys the window.
TEST(SocialCloseToTray, FalseBeforeTheSocialSetUp) {
  DesktopApp shell;
  ASSERT_TRUE(shell.start(social_context()).ok());
  EXPECT_FALSE(close_to_tray_enabled(*shell.app));
  shell.backend->user_close("main");
  EXPECT_TRUE(DesktopApp::eventually([&] { return !shell.backend->window("main").has_value(); }));
}

// The social set-up with the shell's state but no main window.
class SocialWithoutWindow : public SocialTray {
 protected:
  // Manages a DesktopState built from the site page and runs only setup_social, so the tray exists
  // with no main window; backend_ keeps the harness's backend.
  void start_without_window() {
    fw::Builder builder;
    builder.setup([](fw::App& a) -> Result<void> {
      url::Url site = url::parse(kSitePage).value();
      a.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>(site, std::nullopt, site));
      return setup_social(a);
    });
    auto started = harness_.launch(std::move(builder), social_context());
    ASSERT_TRUE(started.ok()) << started.error().message();
    backend_ = harness_.backend;
  }
  void TearDown() override {
    // The harness is stopped before the base fixture tears down.
    harness_.stop();
    SocialTray::TearDown();
  }
  void menu_item(std::string_view id) {
    backend_->menu_event(std::string(kTrayId), std::string(id));
    ASSERT_TRUE(backend_->sync());
  }

  fw::testing::HeadlessApp harness_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
};

// Open and minimize find no window and do nothing, while mute still saves and checks menu entry 3.
// Quit is sent directly because sync gets no answer after it; join waits for the loop, whose
// outcome must be 0.
TEST_F(SocialWithoutWindow, ItemsThatNeedTheWindowDoNothingAndMuteStillSaves) {
  start_without_window();
  menu_item(kOpenItem);
  menu_item(kMinimizeItem);
  menu_item(kMuteItem);
  EXPECT_EQ(settings(), kMutedText);
  EXPECT_TRUE(backend_->tray(std::string(kTrayId))->definition.menu[3].checked);
  EXPECT_TRUE(backend_->window_labels().empty());
  backend_->menu_event(std::string(kTrayId), std::string(kQuitItem));
  harness_.loop.join();
  ASSERT_TRUE(harness_.outcome.has_value() && harness_.outcome->ok());
  EXPECT_EQ(**harness_.outcome, 0);
}

}  // namespace
}  // namespace vessmark::social
