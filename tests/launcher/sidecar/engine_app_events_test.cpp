// The engine client of the running application sends its events to the
// launcher webview, and only there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "headless_app.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/sidecar/engine_start.h"
#include "support/temp_folder.h"

namespace vessmark::launcher {
namespace {

using framework::App;
using framework::Builder;
using framework::LogicalPosition;
using framework::LogicalSize;
using framework::WebviewBuilder;
using framework::WebviewUrl;
using framework::WebviewWindowBuilder;
using framework::Window;
using framework::testing::HeadlessApp;

// Keeps, in evaluation order, only the scripts on that webview that call __deliver, which leaves
// out every other script the backend evaluated there.
std::vector<std::string> deliveries(HeadlessApp& h, const std::string& webview) {
  std::vector<std::string> out;
  for (auto& s : h.backend->evaluated_scripts(webview))
    if (s.find("__deliver(") != std::string::npos) out.push_back(s);
  return out;
}

// Starts `h` with the window "main" holding the launcher's webview.
void start_with_launcher_webview(HeadlessApp& h) {
  Builder builder;
  builder.setup([](App& app) -> Result<void> {
    // The window's own webview is labelled "main", and its child labelled "vessmark-client" loads
    // the launcher page. The tests tell the two apart by these labels.
    VM_TRY_ASSIGN(Window w, WebviewWindowBuilder(app, "main", WebviewUrl::app("index.html")).build());
    VM_TRY(w.add_child(WebviewBuilder("vessmark-client", WebviewUrl::app("launcher/index.html")),
                       LogicalPosition{0, 0}, LogicalSize{400, 300}));
    return {};
  });
  h.start(std::move(builder));
}

TEST(EngineAppEvents, StatusReachesTheLauncherWebviewOnly) {
  HeadlessApp h;
  start_with_launcher_webview(h);
  for (const std::string label : {"vessmark-client", "main"}) {
    auto r = h.backend->invoke(label, "plugin:event|listen",
                               Json{{"event", "sidecar://status"},
                                    {"target", {{"kind", "Any"}}},
                                    {"handler", 4}});
    ASSERT_TRUE(r.resolved()) << r.value.dump();
  }
  auto client = new_engine_state(*h.app);
  set_engine_status(*client, EngineStopped{"Detenido por el launcher."});
  // Running the loop is what evaluates the queued delivery scripts. Before this sync, neither
  // webview has any delivery.
  ASSERT_TRUE(h.backend->sync());
  auto launcher = deliveries(h, "vessmark-client");
  ASSERT_EQ(launcher.size(), 1u);
  EXPECT_NE(launcher[0].find("\"event\":\"sidecar://status\""), std::string::npos) << launcher[0];
  // The status is written as declared: its tag first, then its fields.
  EXPECT_NE(launcher[0].find("\"payload\":{\"state\":\"stopped\",\"message\":\"Detenido por el launcher.\"}"),
            std::string::npos)
      << launcher[0];
  EXPECT_TRUE(deliveries(h, "main").empty());
}

TEST(EngineAppEvents, AFloodReachesABusyLauncherPageAsFewCallsEndingInTheLatestProgress) {
  HeadlessApp h;
  start_with_launcher_webview(h);
  for (const std::string event : {"sidecar://event", "sidecar://status"}) {
    auto r = h.backend->invoke("vessmark-client", "plugin:event|listen",
                               Json{{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 4}});
    ASSERT_TRUE(r.resolved()) << r.value.dump();
  }
  const vessmark::testing::TempFolder game_dir("vessmark-flood");
  const int flood = 100000;
  std::ofstream(game_dir / "hostile.json")
      << Json{{"steps", Json::array({{{"wait", "test.flood"}},
                                     {{"flood", flood}},
                                     {{"out", "{\"event\":\"game.started\"}\n"}}})}}
             .dump();
  EngineClientOptions options;
  options.emit = engine_page_sink(*h.app);
  options.log = [](std::string_view) {};
  options.candidates = [] { return std::vector<std::filesystem::path>{VESSMARK_HOSTILE_ENGINE}; };
  auto client = new_engine_state(std::move(options));
  std::mutex settings;
  ASSERT_TRUE(start_engine(*client, settings, [&] { return game_dir.path().string(); }).ok());
  ASSERT_TRUE(h.backend->sync());
  // Deliveries from startup are counted here and cut off later, so the size check covers only what
  // the flood produced.
  const std::size_t before = deliveries(h, "vessmark-client").size();

  // The page is busy (its loop does not run) for the whole flood.
  std::promise<void> release;
  // The posted task blocks the app loop on the shared future until release.set_value, so every
  // flood event has to wait in the sink instead of being delivered one by one.
  ASSERT_TRUE(h.app->loop().post([busy = release.get_future().share()] { busy.wait(); }).ok());
  ASSERT_TRUE(engine_request(*client, EngineMethod<Json>{"test.flood"}, Json::object()).ok());
  // Polls for up to 2000 × 10 ms = 20 s. game.started comes after the flood, so once the flag is
  // set the reader has read all of it.
  for (int i = 0; i < 2000 && !client->game_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(client->game_running());  // the reader has read the whole flood
  release.set_value();
  // Batches follow each other at a minimum gap, so the last one may still be
  // waiting for its turn when the loop first runs again.
  std::vector<std::string> scripts;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(h.backend->sync());
    scripts = deliveries(h, "vessmark-client");
    // Removes the `before` startup deliveries from the front, so `scripts` holds only what came
    // after the flood.
    scripts.erase(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(before));
    if (!scripts.empty() && scripts.back().find("\"event\":\"game.started\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(scripts.empty());
  // 100000 progress records and game.started must arrive in at most three scripts, so the sink
  // merges events rather than making one call each.
  EXPECT_LE(scripts.size(), 3u);
  for (const auto& s : scripts) {
    EXPECT_EQ(s.find("(function"), std::string::npos) << s.substr(0, 200);
    // Each script calls the bridge directly with handler id 4, the one registered above, and has
    // no function wrapper.
    EXPECT_EQ(s.rfind("window.__DESKTOP_BRIDGE__?.__deliver(4,", 0), 0u) << s.substr(0, 200);
  }
  const std::string& last = scripts.back();
  // The trailing comma makes this match only the number 100000 itself, not a longer number that
  // starts with the same digits.
  const auto latest = last.find("\"done\":" + std::to_string(flood) + ",");
  const auto started = last.find("\"event\":\"game.started\"");
  ASSERT_NE(latest, std::string::npos) << last;
  ASSERT_NE(started, std::string::npos) << last;
  // The latest progress comes before game.started in the final script, so merging kept the order
  // in which the engine emitted the events.
  EXPECT_LT(latest, started);
  stop_engine(*client);
}

}  // namespace
}  // namespace vessmark::launcher
