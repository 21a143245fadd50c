/*
 * Runs handle_close_request over a decision table and checks four effects of each case: the
 * returned outcome, the window changes in order, how often the delayed-close callback ran and
 * whether the window is still fullscreen. Each case gets a fresh FakeWindow, a restore flag seeded
 * from the row and CloseQuestions whose callbacks are set only when the row gives a value. A
 * second test holds that a true close-to-tray answer hides the window before the game question is
 * asked.
 */
#include "main/close_handling.h"

#include <gtest/gtest.h>

#include "fake_window.h"

namespace vessmark::desktop {
namespace {

using testing::FakeWindow;
using Strings = std::vector<std::string>;

struct CloseCase {
  const char* name;
  std::optional<bool> close_to_tray;  // none: the social state is not there
  std::optional<bool> game_running;   // none: the launcher state is not there
  bool fullscreen;
  bool maximized_before_fullscreen;
  // Operations of the fake window that are made to fail, named in the same form as the entries of
  // changes.
  std::set<std::string> failing;
  CloseOutcome outcome;
  Strings changes;
  bool delayed_close;
  bool fullscreen_after;
};

TEST(CloseRequest, DecisionTable) {
  using O = CloseOutcome;
  // Worked row: fullscreen with the restore flag true gives leaving_fullscreen, the changes
  // set_fullscreen(false), maximize and eval, and one delayed close; a failing is_fullscreen query
  // instead gives proceed and leaves the window fullscreen.
  const CloseCase cases[] = {
      {"nothing special: close proceeds", false, false, false, false, {}, O::proceed, {}, false, false},
      {"neighbours not registered: close proceeds", std::nullopt, std::nullopt, false, false, {}, O::proceed, {},
       false, false},
      {"close to tray hides", true, false, false, false, {}, O::hidden, {"hide"}, false, false},
      {"game running hides", false, true, false, false, {}, O::hidden, {"hide"}, false, false},
      {"game running without social state hides", std::nullopt, true, false, false, {}, O::hidden, {"hide"},
       false, false},
      {"close to tray in fullscreen hides, still fullscreen", true, false, true, false, {}, O::hidden, {"hide"},
       false, true},
      {"a failing hide is ignored", true, false, false, false, {"hide"}, O::hidden, {"hide"}, false, false},
      {"fullscreen: leave, then close later", false, false, true, false, {}, O::leaving_fullscreen,
       {"set_fullscreen(false)", "eval"}, true, false},
      {"fullscreen from maximized: maximized again", false, false, true, true, {}, O::leaving_fullscreen,
       {"set_fullscreen(false)", "maximize", "eval"}, true, false},
      {"launcher not registered goes on to fullscreen", false, std::nullopt, true, false, {},
       O::leaving_fullscreen, {"set_fullscreen(false)", "eval"}, true, false},
      {"fullscreen query fails: close proceeds", false, false, true, false, {"is_fullscreen"}, O::proceed, {},
       false, true},
      {"leaving fullscreen fails: still a delayed close", false, false, true, false, {"set_fullscreen(false)"},
       O::leaving_fullscreen, {"set_fullscreen(false)"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.fullscreen = c.fullscreen;
    window.failing = c.failing;
    // Seeded per case; the maximize step in the expected changes appears only in the row where
    // this flag starts true.
    std::atomic<bool> restore{c.maximized_before_fullscreen};
    CloseQuestions questions;
    // An unset callback stands for a neighbour state that is not registered, and the table expects
    // the same outcome as for a false answer.
    if (c.close_to_tray) questions.close_to_tray_enabled = [v = *c.close_to_tray] { return v; };
    if (c.game_running) questions.game_running = [v = *c.game_running] { return v; };
    int delayed = 0;
    // The delayed-close callback only counts calls; the rows expect exactly one call whenever the
    // outcome is leaving_fullscreen, even when leaving fullscreen fails.
    auto outcome = handle_close_request(window, restore, questions, [&] { ++delayed; });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(window.changes(), c.changes);
    EXPECT_EQ(delayed, c.delayed_close ? 1 : 0);
    EXPECT_EQ(window.fullscreen, c.fullscreen_after);
  }
}

TEST(CloseRequest, CloseToTrayIsAskedBeforeTheGameAndTheWindow) {
  FakeWindow window;
  std::atomic<bool> restore{false};
  int game_asked = 0;
  // Close-to-tray answers true first, so the game callback must not run at all.
  CloseQuestions questions{[] { return true; }, [&] { ++game_asked; return true; }};
  // An empty delayed-close callback is enough here because a hidden outcome does not schedule a
  // later close.
  EXPECT_EQ(handle_close_request(window, restore, questions, {}), CloseOutcome::hidden);
  EXPECT_EQ(game_asked, 0);
  EXPECT_EQ(window.log, Strings{"hide"});
}

}  // namespace
}  // namespace vessmark::desktop
