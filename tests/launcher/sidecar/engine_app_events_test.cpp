// The engine client of the running application sends its events to the
// launcher webview, and only there.
#include <gtest/gtest.h>

#include "headless_app.h"
#include "launcher/sidecar/engine_client.h"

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

std::vector<std::string> deliveries(HeadlessApp& h, const std::string& webview) {
  std::vector<std::string> out;
  for (auto& s : h.backend->evaluated_scripts(webview))
    if (s.find("__deliver(") != std::string::npos) out.push_back(s);
  return out;
}

TEST(EngineAppEvents, StatusReachesTheLauncherWebviewOnly) {
  HeadlessApp h;
  Builder builder;
  builder.setup([](App& app) -> Result<void> {
    VM_TRY_ASSIGN(Window w, WebviewWindowBuilder(app, "main", WebviewUrl::app("index.html")).build());
    VM_TRY(w.add_child(WebviewBuilder("vessmark-client", WebviewUrl::app("launcher/index.html")),
                       LogicalPosition{0, 0}, LogicalSize{400, 300}));
    return {};
  });
  h.start(std::move(builder));
  for (const std::string label : {"vessmark-client", "main"}) {
    auto r = h.backend->invoke(label, "plugin:event|listen",
                               Json{{"event", "sidecar://status"},
                                    {"target", {{"kind", "Any"}}},
                                    {"handler", 4}});
    ASSERT_TRUE(r.resolved()) << r.value.dump();
  }
  auto client = new_engine_state(*h.app);
  set_engine_status(*client, EngineStopped{"Detenido por el launcher."});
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

}  // namespace
}  // namespace vessmark::launcher
