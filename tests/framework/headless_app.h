#pragma once
// A running application on the headless backend, for integration tests: the
// loop runs on a thread of its own; the test drives it through `backend`.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "platform/headless/headless_backend.h"
#include "support/authority.h"

namespace vessmark::framework::testing {

using platform::headless::HeadlessBackend;
using platform::headless::PageReply;
using vessmark::testing::admit_all;
using vessmark::testing::FnAuthority;

struct HeadlessApp {
  HeadlessBackend* backend = nullptr;
  std::optional<App> app;
  std::thread loop;
  std::optional<Result<int>> outcome;

  // Builds and starts; `setup` runs on the loop thread. A context without an
  // authority admits every call. Answers the build's or the set-up's error;
  // after a failed set-up the loop has ended and `backend` is still readable.
  Result<void> launch(Builder builder, Context context = {}) {
    if (!context.authority) context.authority = admit_all();
    auto be = std::make_unique<HeadlessBackend>();
    backend = be.get();
    auto built = builder.build(std::move(context), std::move(be));
    if (!built.ok()) return std::move(built).error();
    app.emplace(std::move(built).value());
    loop = std::thread([this] { outcome.emplace(app->run()); });
    if (backend->wait_until_running() && backend->sync()) return {};
    stop();
    if (outcome && !outcome->ok()) return outcome->error();
    return Error("the loop did not start");
  }

  void start(Builder builder, Context context = {}) {
    auto started = launch(std::move(builder), std::move(context));
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  void stop() {
    if (!loop.joinable()) return;
    app->exit(0);
    loop.join();
  }

  ~HeadlessApp() { stop(); }
};

// A setup hook that builds a window "main" on a local page.
inline SetupHook main_window_setup(std::string path = "index.html",
                                   std::function<void(WebviewWindowBuilder&)> configure = {}) {
  return [path, configure](App& app) -> Result<void> {
    WebviewWindowBuilder builder(app, "main", WebviewUrl::app(path));
    if (configure) configure(builder);
    VM_TRY(builder.build());
    return {};
  };
}

}  // namespace vessmark::framework::testing
