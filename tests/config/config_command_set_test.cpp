#include "config/command_set.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vessmark::config {
namespace {

// A lookup is exact: each name finds its own row, a near miss finds none.
TEST(CommandSet, LookupIsExactAndCaseSensitive) {
  for (const CommandDeclaration& row : kCommandSet) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_command(row.name), &row);
  }
  for (const char* name : {"Desktop_control", "DESKTOP_CONTROL", "desktop_control ", " desktop_control",
                           "desktop_contro", "desktop_controls", "desktop-control", "open_externa",
                           "take_pending_navigation_", "", "plugin:event|Listen", "plugin:event|",
                           "desktop_social_stats"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
  }
}

// The launcher page names its commands in its bridge module; they are exactly
// the commands whose grants admit the launcher page.
TEST(CommandSet, TheLauncherPageCallsExactlyTheCommandsGrantedToIt) {
  std::ifstream in(VESSMARK_LAUNCHER_BRIDGE_SOURCE);
  ASSERT_TRUE(in) << VESSMARK_LAUNCHER_BRIDGE_SOURCE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::set<std::string> page;
  const std::regex constant(R"(export const [A-Z_]+_COMMAND = '([^']+)';)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), constant); it != std::sregex_iterator(); ++it)
    page.insert((*it)[1].str());
  std::set<std::string> granted;
  for (const CommandDeclaration& row : kCommandSet)
    if (row.callers.launcher_page) granted.insert(std::string(row.name));
  EXPECT_EQ(page, granted);
}

}  // namespace
}  // namespace vessmark::config
