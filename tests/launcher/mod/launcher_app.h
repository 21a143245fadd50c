#pragma once
// The desktop shell with the launcher on the headless backend: the main
// window (1280 x 850) on the shell page, DesktopState, the main window
// registered, and the launcher's state read from folders of a temporary home.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/headless_app.h"
#include "launcher/mod/install.h"
#include "launcher/mod/state.h"
#include "main/desktop_state.h"
#include "main/dispatcher.h"
#include "main/guards.h"
#include "platform/headless/headless_backend.h"
#include "support/page_reply.h"
#include "temp_dir.h"

namespace vessmark::launcher::testing_support {

namespace fw = framework;
using platform::headless::HeadlessBackend;
using platform::headless::PageReply;

inline constexpr const char* kSite = "https://thevessmark.com/";
inline constexpr const char* kShell = "vessmark://localhost/index.html";
inline constexpr const char* kLauncherPage = "vessmark://localhost/launcher/index.html";
inline constexpr const char* kIdentifier = "com.example.vessmark-test";

class LauncherApp : public ::testing::Test, protected fw::testing::HeadlessApp {
 protected:
  void TearDown() override { stop(); }

  EnvLookup env() const {
    std::filesystem::path root = home_.path();
    return [root](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return (root / "config").string();
      if (name == "XDG_DATA_HOME") return (root / "data").string();
      if (name == "HOME") return root.string();
      return std::nullopt;
    };
  }
  std::filesystem::path launcher_dir() const { return home_.path() / "config" / kIdentifier / "launchers"; }
  std::filesystem::path default_game_dir() const {
    return home_.path() / "data" / kIdentifier / "launchers" / "vessmark-client" / "vessmark-minecraft";
  }
  void put_installed(const std::string& text) { TempDir::put(launcher_dir() / "installed.json", text); }

  // `before` runs in the set-up before the launcher's step.
  void start(std::function<void(fw::App&)> before = {}) {
    desktop::ShellWiring wiring;
    desktop::CommandTable table = desktop::desktop_commands();
    install_launcher(wiring, table);
    fw::Builder builder;
    builder.invoke_handler(desktop::command_handler(std::make_shared<const desktop::CommandTable>(std::move(table))));
    LauncherStateSources sources;
    sources.env = env();
    sources.credentials = credentials;
    sources.make_engine = engine_factory();
    builder.setup([before, sources](fw::App& a) -> Result<void> {
      if (before) before(a);
      VM_TRY(init_launcher_state(a, sources));
      url::Url site = url::parse(kSite).value();
      a.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>(site, url::parse(kShell).value(), site));
      fw::WebviewWindowBuilder window(a, "main", fw::WebviewUrl::app("index.html"));
      window.inner_size(1280, 850);
      VM_TRY_ASSIGN(fw::Window built, window.build());
      a.manage<desktop::RegisteredMainWindow>(
          std::make_shared<desktop::RegisteredMainWindow>(desktop::RegisteredMainWindow{built}));
      return {};
    });
    fw::Context context;
    context.identifier = kIdentifier;
    HeadlessApp::start(std::move(builder), std::move(context));
  }

  LauncherState& state() { return app->state<LauncherState>(); }

  PageReply call(const std::string& command, const OrderedJson& args, const std::string& webview = "main") {
    return backend->invoke(webview, command, args);
  }
  void show_main(const std::string& url) {
    ASSERT_TRUE(backend->load("main", url).allowed) << url;
    ASSERT_TRUE(backend->sync());
  }

  // The engine client's candidates and where its "[motor]" lines go; the
  // default client looks for the engine beside the test program.
  virtual EngineFactory engine_factory() { return {}; }

  TempDir home_;
  std::shared_ptr<const CredentialClient> credentials;  // none: the headless backend's store
};

using vessmark::test_support::reply_text;

}  // namespace vessmark::launcher::testing_support
