/*
 * Test fixture that runs the desktop shell with the social subsystem added, with HOME pointing at
 * a temporary folder so the configuration folder is <home>/.config/<identifier>. SetUp only
 * prepares the environment and the subsystem list; each test calls start or start_on_site itself.
 * A test can first shape the folder with write_settings or block_config_folder. The other helpers
 * read the headless backend's tray, window and notification models and send page commands through
 * the shell's invoke. TearDown stops the shell whether or not it was started.
 */
#pragma once
// The desktop shell with the social subsystem on the headless backend, its
// configuration folder in a temporary HOME.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../main/desktop_app.h"
#include "base/files.h"
#include "social/preferences.h"
#include "social/social_state.h"
#include "social/wiring.h"
#include "support/temp_folder.h"

namespace vessmark::social::testing {

using desktop::testing::DesktopApp;
using desktop::testing::reply_text;
using platform::headless::PageReply;

// Last part of the configuration folder path that config() builds under ~/.config.
inline constexpr const char* kIdentifier = "com.thevessmark.desktop";
inline constexpr const char* kSitePage = "https://thevessmark.com/";

inline framework::RgbaImage test_icon() {
  framework::RgbaImage icon({1, 2, 3, 255, 4, 5, 6, 255}, 2, 1);
  return icon;
}

inline framework::Context social_context() {
  framework::Context context = desktop::testing::desktop_context();
  context.default_window_icon = test_icon();
  return context;
}

class SocialApp : public ::testing::Test {
 protected:
  // The environment is changed before any start, so the shell sees the temporary HOME. config()
  // assumes the folder lies under HOME/.config.
  void SetUp() override {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    shell.subsystems.push_back(add_social);
  }
  void TearDown() override {
    shell.stop();
  }

  void start() {
    auto started = shell.start(social_context());
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
  // Starts and shows a page of the site in the main webview.
  void start_on_site() {
    start();
    // The site page must be allowed to load, because the social commands refuse the local shell
    // page.
    ASSERT_TRUE(shell.backend->load("main", kSitePage).allowed);
  }

  std::filesystem::path config() { return home / ".config" / kIdentifier; }
  std::filesystem::path settings_file() { return kSocialSettingsFile.in(config()); }
  // Creates the folder if needed and writes the raw text, so tests can place any content before
  // start.
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(config());
    std::ofstream(settings_file(), std::ios::binary) << text;
  }
  // Gives nullopt when the file cannot be read, for example before any save has created it.
  std::optional<std::string> settings() {
    auto text = read_file(settings_file());
    if (!text.ok()) return std::nullopt;
    return *text;
  }
  // The configuration folder cannot be created: its place is taken by a file.
  void block_config_folder() {
    // A regular file standing at config() makes creating the folder fail, so later saves fail with
    // an OS error.
    std::filesystem::create_directories(home / ".config");
    std::filesystem::remove_all(config());
    std::ofstream(config()) << "not a folder";
  }

  platform::headless::HeadlessBackend& backend() { return *shell.backend; }
  framework::App& app() { return *shell.app; }
  platform::headless::TrayModel tray() { return *backend().tray(std::string(kTrayId)); }
  const framework::MenuEntry* entry(const platform::headless::TrayModel& model, std::string_view id) {
    for (const auto& e : model.definition.menu)
      if (e.id == id) return &e;
    return nullptr;
  }
  bool mute_checked() {
    // Each call takes a fresh snapshot of the tray, so the check mark reflects the latest update.
    auto model = tray();
    return entry(model, kMuteItem)->checked;
  }
  platform::headless::WindowModel main_window() { return *backend().window("main"); }

  PageReply call(const std::string& command, const OrderedJson& args = OrderedJson::object()) {
    return shell.invoke(command, args);
  }
  PageReply sync(const std::string& account, std::uint32_t unread,
                 std::optional<SocialPreferences> preferences = std::nullopt) {
    OrderedJson args{{"account", account}, {"unread", unread}};
    // The preferences are sent as the JSON object that the component's own serializer writes.
    if (preferences) args["preferences"] = OrderedJson::parse(social_preferences_json(*preferences));
    return call("desktop_social_sync", args);
  }

  vessmark::testing::TempFolder home_folder{"vessmark-social"};
  // home is initialised from home_folder, which works because home_folder is declared first.
  std::filesystem::path home = home_folder.path();
  DesktopApp shell;
};

}  // namespace vessmark::social::testing
