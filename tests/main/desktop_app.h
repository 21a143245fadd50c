#pragma once
// The desktop shell on the headless backend: the shell's command handler and
// set-up over a context whose one window points at the production site.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "main/desktop_state.h"
#include "main/dispatcher.h"
#include "main/guards.h"
#include "main/setup.h"
#include "platform/headless/headless_backend.h"

namespace vessmark::desktop::testing {

using platform::headless::HeadlessBackend;
using platform::headless::PageReply;

inline constexpr const char* kSiteOrigin = "https://thevessmark.com";

class AdmitAll : public framework::CommandAuthority {
 public:
  std::optional<std::vector<framework::MatchedGrant>> resolve_command_access(
      const framework::AccessRequest&) const override {
    return std::vector<framework::MatchedGrant>{{"test", "admit"}};
  }
};

// The main window as the built-in configuration defines it.
inline framework::WindowDefinition main_definition(framework::WebviewUrl url) {
  framework::WindowDefinition d;
  d.label = "main";
  d.create = false;
  d.url = std::move(url);
  d.title = "The Vessmark";
  d.inner_size = {1280, 850};
  d.min_inner_size = framework::LogicalSize{800, 600};
  d.center = true;
  d.visible = false;
  d.file_drop = false;
  return d;
}

inline framework::Context desktop_context(
    framework::WebviewUrl url = framework::WebviewUrl::external(std::string(kSiteOrigin) + "/")) {
  framework::Context context;
  context.product_name = "The Vessmark";
  context.identifier = "com.thevessmark.desktop";
  context.windows.push_back(main_definition(std::move(url)));
  context.authority = std::make_shared<AdmitAll>();
  return context;
}

class DesktopApp {
 public:
  HeadlessBackend* backend = nullptr;
  std::optional<framework::App> app;
  ShellWiring wiring{kSiteOrigin, {}, {}, {}, {}, {}, {}};
  // Subsystems that join the shell as the process entry adds them.
  std::vector<std::function<void(ShellWiring&, CommandTable&)>> subsystems;
  std::optional<Result<int>> outcome;

  // Builds and runs; answers the set-up's error when it failed.
  Result<void> start(framework::Context context = desktop_context()) {
    framework::Builder builder;
    auto table = std::make_shared<CommandTable>(desktop_commands());
    ShellWiring w = wiring;
    for (const auto& subsystem : subsystems) subsystem(w, *table);
    builder.invoke_handler(command_handler(table));
    auto done = std::make_shared<std::promise<Result<void>>>();
    auto finished = done->get_future();
    builder.setup([w, done](framework::App& a) {
      auto result = setup_desktop(a, w);
      done->set_value(result);
      return result;
    });
    auto be = std::make_unique<HeadlessBackend>();
    backend = be.get();
    auto built = builder.build(std::move(context), std::move(be));
    if (!built.ok()) return std::move(built).error();
    app.emplace(std::move(built).value());
    loop_ = std::thread([this] {
      auto result = app->run();
      outcome.emplace(std::move(result));
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return Error("the set-up did not run");
    }
    auto setup = finished.get();
    if (!setup.ok()) {
      loop_.join();
      return setup;
    }
    if (!backend->wait_until_running()) return Error("the loop did not start");
    backend->sync();
    return {};
  }

  void stop() {
    if (!loop_.joinable()) return;
    app->exit(0);
    loop_.join();
  }
  ~DesktopApp() { stop(); }

  PageReply invoke(const std::string& command, const OrderedJson& args, const std::string& webview = "main") {
    return backend->invoke(webview, command, args);
  }

  DesktopState& state() { return app->state<DesktopState>(); }

  // Waits up to two seconds for `done`.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 private:
  std::thread loop_;
};

inline std::string reply_text(const PageReply& reply) {
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

}  // namespace vessmark::desktop::testing
