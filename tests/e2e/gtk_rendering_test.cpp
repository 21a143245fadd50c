/*
 * Checks rendering_switches, which maps an environment lookup and the render_node flag to the
 * WebKit variables to set. With render_node true nothing is set. With it false,
 * WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE are each set to 1 unless
 * already present. A present empty value counts as the user's choice and is left alone.
 */
#include "platform/gtk/rendering.h"

#include <gtest/gtest.h>

#include <map>

namespace vessmark::platform::gtk {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  bool render_node;
  std::vector<EnvSetting> expected;
};

class GtkRenderingSwitches : public ::testing::TestWithParam<Case> {};

TEST_P(GtkRenderingSwitches, SoftwareDisplaysGetSharedMemoryPaintingUnlessTheUserChose) {
  const auto& c = GetParam();
  // Reads from the case's map: an absent name gives nullopt, and a present one gives its value
  // even when that is empty.
  auto read = [&](const std::string& name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(rendering_switches(read, c.render_node), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GtkRenderingSwitches,
    ::testing::Values(
        Case{"HardwareLeftAlone", {}, true, {}},
        Case{"SoftwareGetsBoth",
             {},
             false,
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}},
        Case{"UserChoiceKept",
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
             false,
             {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}},
        Case{"EmptyValueIsAChoice",
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}, {"WEBKIT_DISABLE_COMPOSITING_MODE", ""}},
             false,
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessmark::platform::gtk
