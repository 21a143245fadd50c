#pragma once
// The desktop shell on the headless backend: the shell's command handler and
// set-up over a context whose one window is the built-in configuration's
// main window, pointing at the production site.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/built_in_config.h"
#include "config/framework_context.h"
#include "framework/app.h"
#include "framework/headless_app.h"
#include "main/desktop_main.h"
#include "main/desktop_state.h"
#include "main/dispatcher.h"
#include "main/guards.h"
#include "main/setup.h"
#include "platform/headless/headless_backend.h"
#include "support/eventually.h"
#include "support/page_reply.h"

namespace vessmark::desktop::testing {

using platform::headless::HeadlessBackend;
using platform::headless::PageReply;

// The site the program is built for.
inline constexpr std::string_view kSiteOrigin = config::SITE_ORIGIN;

// The main window as the built-in configuration defines it, at `url`.
inline framework::WindowDefinition main_definition(framework::WebviewUrl url) {
  framework::WindowDefinition d = config::to_framework_window(config::main_window_definition());
  d.url = std::move(url);
  return d;
}

inline framework::Context desktop_context(
    framework::WebviewUrl url = framework::WebviewUrl::external(std::string(kSiteOrigin) + "/")) {
  framework::Context context;
  context.product_name = std::string(config::PRODUCT_NAME);
  context.identifier = std::string(config::APP_IDENTIFIER);
  context.windows.push_back(main_definition(std::move(url)));
  return context;
}

// The shell on a HeadlessApp; a context without an authority admits every call.
class DesktopApp : public framework::testing::HeadlessApp {
 public:
  ShellWiring wiring{std::string(kSiteOrigin), {}, {}, {}, {}, {}, {}};
  // Subsystems that join the shell as the process entry adds them.
  std::vector<std::function<void(ShellWiring&, CommandTable&)>> subsystems;
  // The wiring with the subsystems' steps, as the last start put it together.
  ShellWiring assembled;

  // Builds and runs; answers the set-up's error when it failed.
  Result<void> start(framework::Context context = desktop_context()) {
    framework::Builder builder;
    assembled = assemble_desktop(builder, wiring, [this](ShellWiring& w, CommandTable& table) {
      for (const auto& subsystem : subsystems) subsystem(w, table);
    });
    return launch(std::move(builder), std::move(context));
  }
  ~DesktopApp() { stop(); }

  PageReply invoke(const std::string& command, const OrderedJson& args, const std::string& webview = "main") {
    return backend->invoke(webview, command, args);
  }

  DesktopState& state() { return app->state<DesktopState>(); }

  // Waits up to two seconds for `done`.
  static bool eventually(const std::function<bool()>& done) {
    return vessmark::testing::eventually(done, std::chrono::seconds(2));
  }
};

using vessmark::testing::reply_text;

}  // namespace vessmark::desktop::testing
