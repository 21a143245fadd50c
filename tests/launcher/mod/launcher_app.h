#pragma once
// The desktop shell with the launcher on the headless backend, put together
// as the program puts them (assemble_desktop), the launcher's state read from
// folders of a temporary home.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../../main/desktop_app.h"
#include "framework/app.h"
#include "launcher/mod/install.h"
#include "launcher/mod/state.h"
#include "platform/headless/headless_backend.h"
#include "support/page_reply.h"
#include "support/temp_folder.h"

namespace vessmark::launcher::testing {

namespace fw = framework;
using platform::headless::HeadlessBackend;
using platform::headless::PageReply;
using vessmark::testing::TempFolder;
using vessmark::testing::write_text;

inline constexpr const char* kSite = "https://thevessmark.com/";
inline constexpr const char* kShell = "vessmark://localhost/index.html";
inline constexpr const char* kLauncherPage = "vessmark://localhost/launcher/index.html";
inline constexpr const char* kIdentifier = "com.example.vessmark-test";

class LauncherApp : public ::testing::Test, protected desktop::testing::DesktopApp {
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
  void put_installed(const std::string& text) { write_text(launcher_dir() / "installed.json", text); }

  // The shell and the launcher as the program puts them together, the
  // launcher's state read from the test's folders and engine; `before` runs
  // in the set-up before the launcher's step.
  void start(std::function<void(fw::App&)> before = {}) {
    LauncherStateSources sources;
    sources.env = env();
    sources.credentials = credentials;
    sources.make_engine = engine_factory();
    subsystems = {[before, sources](desktop::ShellWiring& wiring, desktop::CommandTable& table) {
      install_launcher(wiring, table);
      wiring.init_launcher_state = [before, sources](fw::App& a) -> Result<void> {
        if (before) before(a);
        return init_launcher_state(a, sources);
      };
    }};
    fw::Context context = desktop::testing::desktop_context();
    context.identifier = kIdentifier;
    auto started = DesktopApp::start(std::move(context));
    ASSERT_TRUE(started.ok()) << started.error().message();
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

  TempFolder home_;
  std::shared_ptr<const CredentialClient> credentials;  // none: the headless backend's store
};

using vessmark::testing::reply_text;

}  // namespace vessmark::launcher::testing
