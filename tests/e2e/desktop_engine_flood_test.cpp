// The application itself under Xvfb with an engine that floods the launcher
// page with a million progress events: the site's commands keep answering
// while it floods, the application does not grow with the flood, and the
// engine still answers the page afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "desktop_harness.h"
#include "support/eventually.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryRoute = "/launchers/vessmark-client";
constexpr long kFloodEvents = 1000000;

fs::path game_dir() { return launcher_game_dir(); }

void write_file(const fs::path& path, const std::string& text) { write_text_file(path.string(), text); }

int requests_of(const std::string& method) { return engine_requests_of(method); }

bool eventually(const std::function<bool()>& done, Millis limit) {
  return vessmark::testing::eventually(done, limit, Millis{100});
}

long rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return 0;
}

// The WebKit processes below `root` (the sandbox may stand between), summed.
long web_rss_mib(pid_t root) {
  std::map<pid_t, std::pair<pid_t, bool>> processes;  // pid: parent, is a WebKit process
  for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    const std::string stat = read_text_file((entry.path() / "stat").string());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    processes[std::stoi(name)] = {parent, stat.find("WebKit") != std::string::npos};
  }
  long total = 0;
  for (const auto& [pid, info] : processes) {
    if (!info.second) continue;
    for (pid_t up = info.first; up > 1; up = processes.count(up) ? processes[up].first : 0) {
      if (up != root) continue;
      total += rss_mib(pid);
      break;
    }
  }
  return total;
}

Json surface() {
  return {{"surface",
           {{"visible", true}, {"x", 200}, {"y", 100}, {"width", 900}, {"height", 600}, {"locale", "es"},
            {"theme", "dark"}}}};
}

TEST(DesktopEngineFlood, TheSiteKeepsAnsweringAndTheApplicationDoesNotGrowWhileTheEngineFloods) {
  // The engine floods once it has answered the page's first poll of the games.
  Json answers = {{"versions.installed", {"1.20.1"}},
                  {"versions.list", {{"versions", {{{"id", "1.20.1"}}}}}},
                  {"game.sessions", Json::array()}};
  write_file(game_dir() / "stand-in.json",
             Json{{"results", answers}, {"flood", {{"after", "game.sessions"}, {"events", kFloodEvents}}}}.dump());
  Json settings = launcher_settings();
  settings["clientId"] = "";
  write_file(app_config_file("launchers/minecraft.json"), settings.dump(2));
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  auto installed = site.invoke("launcher_component", {{"action", "install"}});
  ASSERT_TRUE(installed && (*installed)["ok"] == true) << site.describe();
  std::size_t from = site.mark();
  site.post("retry_connection", {{"section", kLibraryRoute}});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url(kLibraryRoute)), kLoadTimeout, from)) << site.describe();
  auto shown = site.invoke("launcher_surface", surface());
  ASSERT_TRUE(shown && (*shown)["ok"] == true) << site.describe();
  ASSERT_TRUE(wait_for_output(app, "[motor] listo", kLoadTimeout)) << app.output();
  ASSERT_TRUE(eventually([] { return requests_of("versions.list") > 0; }, kShortTimeout)) << app.output();
  const long before = rss_mib(app.pid());
  const long web_before = web_rss_mib(app.pid());
  ASSERT_GT(web_before, 0) << "no web process of the application was found";

  // The flood begins with the page's first poll; the site calls a command
  // again and again until the engine has written it all.
  ASSERT_TRUE(eventually([] { return requests_of("game.sessions") > 0; }, kLoadTimeout)) << app.output();
  // A page that is behind must not hold the site's commands up: each one is
  // answered within a few seconds even on a loaded machine (the page of a
  // flood fed event by event left one waiting 15 s).
  int answered = 0;
  long largest = before, web_largest = web_before;
  while (!fs::exists(game_dir() / "flooded")) {
    auto listed = site.invoke("launcher_component", {{"action", "list"}}, Millis{5000});
    ASSERT_TRUE(listed && (*listed)["ok"] == true) << "the site's command got no answer during the flood";
    ++answered;
    largest = std::max(largest, rss_mib(app.pid()));
    web_largest = std::max(web_largest, web_rss_mib(app.pid()));
    ASSERT_LT(answered, 1000) << "the engine never finished its flood";
  }
  EXPECT_GT(answered, 0);
  // The page asks the engine again once the flood is through: the engine is
  // still its engine, and the application holds no backlog of the flood.
  const int polls = requests_of("game.sessions");
  EXPECT_TRUE(eventually([&] { return requests_of("game.sessions") > polls; }, kLoadTimeout)) << app.output();
  largest = std::max(largest, rss_mib(app.pid()));
  web_largest = std::max(web_largest, web_rss_mib(app.pid()));
  EXPECT_LT(largest - before, 100) << "the application grew from " << before << " MiB to " << largest << " MiB";
  EXPECT_LT(web_largest - web_before, 300)
      << "the web processes grew from " << web_before << " MiB to " << web_largest << " MiB";
  std::printf("site commands answered during the flood: %d; application %ld MiB before, %ld MiB at most; "
              "web processes %ld MiB before, %ld MiB at most\n",
              answered, before, largest, web_before, web_largest);

  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
  EXPECT_EQ(app.wait_exit(kShortTimeout), 0) << app.output();
}

}  // namespace
}  // namespace vessmark::e2e
