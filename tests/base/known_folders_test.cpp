/*
 * Checks the known-folder lookups against a fake environment built from a map, so no result
 * depends on the real process environment. Absolute XDG variables win; empty or relative ones fall
 * back to folders under HOME, and runtime_dir has no fallback at all.
 */
#include "base/known_folders.h"

#include <gtest/gtest.h>

#include <map>

namespace vessmark {
namespace {

// The map is captured by value, so the returned lookup outlives its argument; a name missing from
// the map reads as unset (nullopt), which is not the same as an empty value.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(KnownFolders, XdgVariablesWithStandardFallbacks) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string config;
    std::string data;
    std::string cache;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ana"}}, "/home/ana/.config", "/home/ana/.local/share", "/home/ana/.cache"},
      {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/c"}},
       "/cfg", "/data", "/c"},
      // Empty and relative values are ignored.
      {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_CACHE_HOME", "c"}},
       "/home/ana/.config", "/home/ana/.local/share", "/home/ana/.cache"},
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/c"}}, "/cfg", "/data", "/c"},
  };
  for (const auto& c : cases) {
    auto env = fake_env(c.env);
    EXPECT_EQ(config_home(env).value().string(), c.config);
    EXPECT_EQ(data_home(env).value().string(), c.data);
    EXPECT_EQ(cache_home(env).value().string(), c.cache);
  }
}

// A relative HOME is not used, and the outcome depends on the host, so either an absolute path
// ending in .config or the "unknown path" error passes.
TEST(KnownFolders, WithoutHomeUsesTheAccountOrFails) {
  auto env = fake_env({{"HOME", "relative"}});
  auto r = config_home(env);
  if (r.ok()) {
    EXPECT_TRUE(r->is_absolute());
    EXPECT_EQ(r->filename(), ".config");
  } else {
    EXPECT_EQ(r.error().message(), "unknown path");
  }
}

TEST(KnownFolders, RuntimeDirHasNoFallback) {
  EXPECT_EQ(runtime_dir(fake_env({{"HOME", "/h"}})).error().message(), "unknown path");
  EXPECT_EQ(runtime_dir(fake_env({{"XDG_RUNTIME_DIR", "/run/user/1000"}})).value(), "/run/user/1000");
}

}  // namespace
}  // namespace vessmark
