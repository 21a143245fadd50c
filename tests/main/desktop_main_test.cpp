// The program's own choices around the shell: the window geometry it keeps.
#include <gtest/gtest.h>

#include "main/desktop_main.h"

namespace vessmark::desktop {
namespace {

TEST(WindowGeometry, OnlyTheMainWindowKeepsItsGeometry) {
  EXPECT_TRUE(window_state_filter("main"));
  for (const char* label : {"popup-1", "vessmark-client", "Main", "main ", ""}) {
    EXPECT_FALSE(window_state_filter(label)) << label;
  }
  EXPECT_EQ(WINDOW_STATE_FLAGS, 1u | 2u | 4u);
}

}  // namespace
}  // namespace vessmark::desktop
