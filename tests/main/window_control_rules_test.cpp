/*
 * Table-driven tests for the window control rules: decoding an action from JSON, serializing
 * window state, applying fullscreen with a shared restore flag, running actions and deciding F11
 * and Escape. Each case primes a FakeWindow; its failing set makes the named calls fail. The
 * expectations compare both the result and the recorded calls. changes() is expected to list
 * window-altering calls in order, failed ones included, while log also lists queries. The restore
 * flag records that fullscreen was entered from a maximized window, so leaving maximizes it again.
 */
#include "main/window_control_rules.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace vessmark::desktop {
namespace {

using testing::FakeWindow;
using Strings = std::vector<std::string>;

// The fullscreen operation run straight on the fake window.
SetFullscreen direct(FakeWindow& window, std::atomic<bool>& restore) {
  // Gives run_window_action a fullscreen operation that acts at once on the same fake and flag;
  // both are captured by reference and must outlive the returned function.
  return [&window, &restore](bool wanted) { return apply_fullscreen_state(window, restore, wanted); };
}

// The tail of every unknown-variant message, in declaration order, the same order as the names in
// the test below.
constexpr const char* kAllNames =
    "`toggle_fullscreen`, `exit_fullscreen`, `minimize`, `toggle_maximize`, `close`, "
    "`start_drag`, `enable_custom_chrome`, `restore_native_chrome`, `state`";

// An empty action means the case must fail with error.
struct DecodeCase {
  const char* name;
  const char* json;
  std::optional<WindowAction> action;
  std::string error;
};

// Accepted forms are a bare name or an object with exactly one key whose value is null. Names must
// match exactly in case and whitespace, and any value other than null is rejected as not unit.
TEST(WindowActionDecode, AcceptsNamesAndSingleKeyObjectsAndRefusesTheRest) {
  const DecodeCase cases[] = {
      {"plain name", R"("close")", WindowAction::close, ""},
      {"object with null", R"({"close":null})", WindowAction::close, ""},
      {"last declared", R"("state")", WindowAction::state, ""},
      {"first declared", R"({"toggle_fullscreen":null})", WindowAction::toggle_fullscreen, ""},
      {"object with true", R"({"close":true})", std::nullopt, "invalid type: boolean `true`, expected unit"},
      {"object with text", R"({"close":"x"})", std::nullopt, "invalid type: string \"x\", expected unit"},
      {"empty object", R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"two keys", R"({"close":null,"state":null})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {"wrong case", R"("Close")", std::nullopt, std::string("unknown variant `Close`, expected one of ") + kAllNames},
      {"trailing blank", R"("close ")", std::nullopt,
       std::string("unknown variant `close `, expected one of ") + kAllNames},
      {"unknown key", R"({"Close":null})", std::nullopt,
       std::string("unknown variant `Close`, expected one of ") + kAllNames},
      {"number", R"(5)", std::nullopt, "invalid type: integer `5`, expected string or map"},
      {"null", R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {"array", R"(["close"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_window_action(OrderedJson::parse(c.json));
    if (c.action) {
      ASSERT_TRUE(decoded.ok()) << decoded.error().message();
      EXPECT_EQ(*decoded, *c.action);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().message(), c.error);
    }
  }
}

TEST(WindowActionDecode, EveryNameDecodesToItsOwnAction) {
  const char* names[] = {"toggle_fullscreen", "exit_fullscreen", "minimize", "toggle_maximize", "close",
                         "start_drag", "enable_custom_chrome", "restore_native_chrome", "state"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    auto decoded = decode_window_action(OrderedJson(names[i]));
    ASSERT_TRUE(decoded.ok()) << names[i];
    // The cast compares the decoded enum with the array index, so the nine actions must keep
    // values 0 to 8 in this order; reordering either side fails here.
    EXPECT_EQ(static_cast<std::size_t>(*decoded), i);
  }
}

TEST(WindowStateJson, IsCompactWithKeysInOrder) {
  // An empty initializer gives all false. The aggregate order is maximized, custom chrome,
  // fullscreen, matching the key order of the output.
  EXPECT_EQ(window_state_json({}), R"({"maximized":false,"customChrome":false,"fullscreen":false})");
  EXPECT_EQ(window_state_json({true, true, false}),
            R"({"maximized":true,"customChrome":true,"fullscreen":false})");
  EXPECT_EQ(window_state_json({false, false, true}),
            R"({"maximized":false,"customChrome":false,"fullscreen":true})");
}

// Flags before the call, the requested state, calls made to fail, the expected error, the expected
// calls and the flags afterwards.
struct FullscreenCase {
  const char* name;
  bool fullscreen, maximized, restore;  // before
  bool wanted;
  std::set<std::string> failing;
  std::string error;  // empty: success
  Strings changes;
  bool fullscreen_after, maximized_after, restore_after;
};

// Entering from a maximized window unmaximizes first and sets the flag. Leaving with the flag set
// maximizes again and clears it. An event script runs after each successful change. A request for
// the current state does nothing and leaves the flag alone. If entering fails after unmaximizing,
// the window is maximized again, the flag keeps its old value, and the fullscreen error wins even
// when the re-maximize also fails. A failing event script does not fail the call.
TEST(FullscreenState, SequencesAndFailureBranches) {
  const std::string ev = "eval";
  const FullscreenCase cases[] = {
      {"already left: nothing at all", false, false, true, false, {}, "", {}, false, false, true},
      {"already in: nothing at all", true, false, false, true, {}, "", {}, true, false, false},
      {"enter from a normal window", false, false, true, true, {}, "", {"set_fullscreen(true)", ev}, true, false, false},
      {"enter from a maximized window", false, true, false, true, {}, "",
       {"unmaximize", "set_fullscreen(true)", ev}, true, false, true},
      {"leave and maximize again", true, false, true, false, {}, "",
       {"set_fullscreen(false)", "maximize", ev}, false, true, false},
      {"leave without maximizing", true, false, false, false, {}, "", {"set_fullscreen(false)", ev}, false, false, false},
      {"state query fails", false, true, false, true, {"is_fullscreen"}, "is_fullscreen failed", {}, false, true, false},
      {"maximized query fails", false, true, false, true, {"is_maximized"}, "is_maximized failed", {}, false, true, false},
      {"unmaximize fails: nothing changed", false, true, false, true, {"unmaximize"}, "unmaximize failed",
       {"unmaximize"}, false, true, false},
      {"entering fails: maximized again, flag kept", false, true, true, true, {"set_fullscreen(true)"},
       "set_fullscreen(true) failed", {"unmaximize", "set_fullscreen(true)", "maximize"}, false, true, true},
      {"entering and re-maximizing fail: the fullscreen error", false, true, false, true,
       {"set_fullscreen(true)", "maximize"}, "set_fullscreen(true) failed",
       {"unmaximize", "set_fullscreen(true)", "maximize"}, false, false, false},
      {"entering fails from a normal window", false, false, false, true, {"set_fullscreen(true)"},
       "set_fullscreen(true) failed", {"set_fullscreen(true)"}, false, false, false},
      {"leaving fails: flag kept", true, false, true, false, {"set_fullscreen(false)"}, "set_fullscreen(false) failed",
       {"set_fullscreen(false)"}, true, false, true},
      {"maximize after leaving fails: flag cleared, no event", true, false, true, false, {"maximize"},
       "maximize failed", {"set_fullscreen(false)", "maximize"}, false, false, false},
      {"a failing event script is ignored", false, false, false, true, {"eval"}, "",
       {"set_fullscreen(true)", ev}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.fullscreen = c.fullscreen;
    window.maximized = c.maximized;
    window.failing = c.failing;
    // The flag is an atomic because apply_fullscreen_state takes it that way.
    std::atomic<bool> restore{c.restore};
    auto result = apply_fullscreen_state(window, restore, c.wanted);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.error);
    }
    // Calls are checked on failures too, so partial work such as the unmaximize before a failed
    // entry stays pinned.
    EXPECT_EQ(window.changes(), c.changes);
    EXPECT_EQ(window.fullscreen, c.fullscreen_after);
    EXPECT_EQ(window.maximized, c.maximized_after);
    EXPECT_EQ(restore.load(), c.restore_after);
  }
}

TEST(FullscreenState, EventScriptIsThePlainWindowStateEvent) {
  FakeWindow window;
  std::atomic<bool> restore{false};
  ASSERT_TRUE(apply_fullscreen_state(window, restore, true).ok());
  // Exactly one script per change: a plain window event the page can listen for.
  EXPECT_EQ(window.scripts, Strings{"window.dispatchEvent(new Event('vessmark:window-state'))"});
}

// An empty error means success, with reply as the expected state.
struct ActionCase {
  const char* name;
  WindowAction action;
  bool fullscreen, maximized, focused, decorated;
  std::set<std::string> failing;
  std::string error;        // empty: success with `reply`
  WindowState reply;
  Strings changes;
};

// The two fullscreen actions first ask for focus and change nothing without it, yet still reply
// with the state; a failed focus query is the error. Other actions need no focus. The reply
// reports custom chrome as the opposite of decorated, e.g. decorated false gives customChrome
// true. Close replies all false. If the state snapshot fails after an operation, the operation
// stays done and the snapshot error is returned.
TEST(WindowActions, RunOnTheWindowAndReplyWithItsState) {
  using A = WindowAction;
  const ActionCase cases[] = {
      {"toggle without focus changes nothing", A::toggle_fullscreen, false, true, false, true, {}, "",
       {true, false, false}, {}},
      {"exit without focus changes nothing", A::exit_fullscreen, true, false, false, false, {}, "",
       {false, true, true}, {}},
      {"focus query fails", A::toggle_fullscreen, false, false, true, true, {"is_focused"}, "is_focused failed", {}, {}},
      {"toggle on a maximized window", A::toggle_fullscreen, false, true, true, true, {}, "",
       {false, false, true}, {"unmaximize", "set_fullscreen(true)", "eval"}},
      {"toggle in fullscreen leaves it", A::toggle_fullscreen, true, false, true, true, {}, "",
       {false, false, false}, {"set_fullscreen(false)", "eval"}},
      {"exit while not fullscreen: no event", A::exit_fullscreen, false, false, true, true, {}, "",
       {false, false, false}, {}},
      {"minimize", A::minimize, false, false, true, true, {}, "", {false, false, false}, {"minimize"}},
      {"minimize needs no focus", A::minimize, false, false, false, true, {}, "", {false, false, false}, {"minimize"}},
      {"maximize a normal window", A::toggle_maximize, false, false, true, true, {}, "", {true, false, false},
       {"maximize"}},
      {"unmaximize a maximized window", A::toggle_maximize, false, true, true, true, {}, "", {false, false, false},
       {"unmaximize"}},
      {"maximized query fails", A::toggle_maximize, false, false, true, true, {"is_maximized"},
       "is_maximized failed", {}, {}},
      {"close replies all false", A::close, true, true, true, false, {}, "", {false, false, false}, {"request_close"}},
      {"close request fails", A::close, false, false, true, true, {"request_close"}, "request_close failed", {},
       {"request_close"}},
      {"start drag", A::start_drag, false, false, true, true, {}, "", {false, false, false}, {"start_dragging"}},
      {"custom chrome", A::enable_custom_chrome, false, false, true, true, {}, "", {false, true, false},
       {"set_decorations(false)"}},
      {"native chrome", A::restore_native_chrome, false, false, true, false, {}, "", {false, false, false},
       {"set_decorations(true)"}},
      {"state only", A::state, true, false, true, false, {}, "", {false, true, true}, {}},
      {"fullscreen query fails", A::state, false, false, true, true, {"is_fullscreen"}, "is_fullscreen failed", {}, {}},
      {"operation done before a failing snapshot stays done", A::toggle_maximize, false, false, true, true,
       {"is_decorated"}, "is_decorated failed", {}, {"maximize"}},
      {"failing operation is the reply", A::minimize, false, false, true, true, {"minimize"}, "minimize failed", {},
       {"minimize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.fullscreen = c.fullscreen;
    window.maximized = c.maximized;
    window.focused = c.focused;
    window.decorated = c.decorated;
    window.failing = c.failing;
    std::atomic<bool> restore{false};
    // direct binds the same window and flag, so fullscreen changes show up in the fake's state and
    // calls.
    auto result = run_window_action(window, direct(window, restore), c.action);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      // Compared as JSON strings, so a mismatch prints readably.
      EXPECT_EQ(window_state_json(*result), window_state_json(c.reply));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.error);
    }
    EXPECT_EQ(window.changes(), c.changes);
  }
}

TEST(WindowActions, StateAsksEachQueryOnce) {
  FakeWindow window;
  window.fullscreen = true;
  std::atomic<bool> restore{false};
  // With the window only in fullscreen, the reply is {false, false, true}.
  auto state = run_window_action(window, direct(window, restore), WindowAction::state);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(*state, (WindowState{false, false, true}));
  // The snapshot is exactly these three queries, once each and in this order.
  EXPECT_EQ(window.log, (Strings{"is_fullscreen", "is_maximized", "is_decorated"}));
}

TEST(WindowActions, CloseAsksNothingAfterTheRequest) {
  FakeWindow window;
  std::atomic<bool> restore{false};
  ASSERT_TRUE(run_window_action(window, direct(window, restore), WindowAction::close).ok());
  // Close asks for fullscreen once before the request and queries nothing afterwards, which is why
  // its reply is all false.
  EXPECT_EQ(window.log, (Strings{"is_fullscreen", "request_close"}));
}

// First toggle: unmaximize, enter fullscreen and set the flag, giving {false, false, true}. Second
// toggle: leave, maximize and clear the flag, giving {true, false, false}. Each toggle runs one
// event script, two in total.
TEST(WindowActions, ToggleTwiceFromMaximizedComesBackMaximized) {
  FakeWindow window;
  window.maximized = true;
  std::atomic<bool> restore{false};
  auto first = run_window_action(window, direct(window, restore), WindowAction::toggle_fullscreen);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (WindowState{false, false, true}));
  auto second = run_window_action(window, direct(window, restore), WindowAction::toggle_fullscreen);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, (WindowState{true, false, false}));
  EXPECT_EQ(window.scripts.size(), 2u);
  EXPECT_FALSE(restore.load());
}

// Fullscreen is entered from a normal window, so the flag starts false; maximizing while in
// fullscreen must not set it. Exiting then still ends with an event script and leaves fullscreen.
TEST(WindowActions, MaximizeWhileFullscreenDoesNotTouchTheFlag) {
  FakeWindow window;
  std::atomic<bool> restore{false};
  ASSERT_TRUE(run_window_action(window, direct(window, restore), WindowAction::toggle_fullscreen).ok());
  ASSERT_TRUE(run_window_action(window, direct(window, restore), WindowAction::toggle_maximize).ok());
  EXPECT_FALSE(restore.load());
  ASSERT_TRUE(run_window_action(window, direct(window, restore), WindowAction::exit_fullscreen).ok());
  EXPECT_EQ(window.changes().back(), "eval");
  EXPECT_FALSE(window.fullscreen);
}

// An empty wanted means the key asks for no fullscreen change.
struct KeyCase {
  const char* name;
  AcceleratorKey key;
  KeyEventKind kind;
  bool was_down;
  bool fullscreen;
  bool handled;
  std::optional<bool> wanted;
};

// A key-down of F11, plain or system, toggles fullscreen. Escape is taken only in fullscreen, to
// leave it, and is otherwise left to the page. Auto-repeats are handled but request nothing, so
// holding a key does not toggle again. Key-ups and other keys are never handled.
TEST(Accelerators, F11TogglesEscapeLeavesRepeatsAreSwallowed) {
  using K = AcceleratorKey;
  using E = KeyEventKind;
  const KeyCase cases[] = {
      {"F11 enters", K::f11, E::key_down, false, false, true, true},
      {"F11 leaves", K::f11, E::key_down, false, true, true, false},
      {"Alt+F11 acts like F11", K::f11, E::system_key_down, false, false, true, true},
      {"F11 auto-repeat", K::f11, E::key_down, true, false, true, std::nullopt},
      {"Escape in fullscreen leaves", K::escape, E::key_down, false, true, true, false},
      {"Escape outside fullscreen is the page's", K::escape, E::key_down, false, false, false, std::nullopt},
      {"Escape auto-repeat in fullscreen", K::escape, E::key_down, true, true, true, std::nullopt},
      {"F11 key-up", K::f11, E::key_up, false, false, false, std::nullopt},
      {"F11 system key-up", K::f11, E::system_key_up, false, true, false, std::nullopt},
      {"Escape key-up in fullscreen", K::escape, E::key_up, false, true, false, std::nullopt},
      {"other key", K::other, E::key_down, false, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decision = decide_accelerator(c.key, c.kind, c.was_down, c.fullscreen);
    EXPECT_EQ(decision.handled, c.handled);
    EXPECT_EQ(decision.wanted_fullscreen, c.wanted);
  }
}

// F11 from maximized enters and unmaximizes. The repeated F11 is swallowed and stays in
// fullscreen. Escape leaves and maximizes again through the flag. A second Escape, now outside
// fullscreen, is not handled.
TEST(Accelerators, EscapeRestoresTheMaximizedWindowF11EnteredFrom) {
  FakeWindow window;
  window.maximized = true;
  std::atomic<bool> restore{false};
  EXPECT_TRUE(handle_accelerator_key(window, restore, AcceleratorKey::f11, KeyEventKind::key_down, false));
  EXPECT_TRUE(window.fullscreen);
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(handle_accelerator_key(window, restore, AcceleratorKey::f11, KeyEventKind::key_down, true));
  EXPECT_TRUE(window.fullscreen);
  EXPECT_TRUE(handle_accelerator_key(window, restore, AcceleratorKey::escape, KeyEventKind::key_down, false));
  EXPECT_FALSE(window.fullscreen);
  EXPECT_TRUE(window.maximized);
  EXPECT_FALSE(handle_accelerator_key(window, restore, AcceleratorKey::escape, KeyEventKind::key_down, false));
}

// A failed fullscreen query counts as not fullscreen: Escape is not handled, and F11 is handled as
// a request to enter. Its apply then fails on the same query, so the window never changes.
TEST(Accelerators, FailedFullscreenQueryCountsAsNotFullscreen) {
  FakeWindow window;
  window.failing = {"is_fullscreen"};
  std::atomic<bool> restore{false};
  EXPECT_FALSE(handle_accelerator_key(window, restore, AcceleratorKey::escape, KeyEventKind::key_down, false));
  EXPECT_TRUE(handle_accelerator_key(window, restore, AcceleratorKey::f11, KeyEventKind::key_down, false));
  EXPECT_TRUE(window.changes().empty());
}

}  // namespace
}  // namespace vessmark::desktop
