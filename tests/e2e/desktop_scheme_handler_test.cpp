// The desktop entry of scripts/install-desktop-entry.sh registers the
// application for "thevessmark" links: xdg-open hands a link to the entry's
// program, which passes it to the running instance, whose site page goes
// there. scripts/remove-desktop-entry.sh takes the registration away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "desktop_components.h"
#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kEntry = "com.thevessmark.desktop.desktop";
constexpr const char* kScheme = "x-scheme-handler/thevessmark";

std::string data_home() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return data != nullptr ? data : "";
}

std::string default_handler() {
  auto r = run_command("xdg-mime", {"query", "default", kScheme}, kShortTimeout);
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(DesktopSchemeHandler, XdgOpenReachesTheRunningInstanceThroughTheInstalledEntry) {
  // Nothing handles the scheme before the entry is installed.
  EXPECT_EQ(default_handler(), "");

  auto installed = run_command(VESSMARK_E2E_INSTALL_ENTRY, {VESSMARK_E2E_APP}, kShortTimeout);
  ASSERT_EQ(installed.code, 0) << installed.output;
  const std::string entry = data_home() + "/applications/" + kEntry;
  const std::string text = read_text_file(entry);
  EXPECT_NE(text.find(std::string("Exec=") + VESSMARK_E2E_APP + " %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/thevessmark;\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(data_home() + "/icons/hicolor/512x512/apps/com.thevessmark.desktop.png"));
  auto valid = run_command("desktop-file-validate", {entry}, kShortTimeout);
  EXPECT_EQ(valid.code, 0) << valid.output;
  EXPECT_EQ(default_handler(), kEntry);

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app.output();

  std::size_t from = site.mark();
  auto opened = run_command("xdg-open", {"thevessmark://user/alice"}, kLoadTimeout);
  EXPECT_EQ(opened.code, 0) << opened.output;
  auto arrived = site.wait_for(is_pending_report(site_url("/u/alice")), kLoadTimeout, from);
  EXPECT_TRUE(arrived) << site.describe() << app.output();
  // The running instance took the link; the start that carried it ended.
  EXPECT_TRUE(process_running(app.pid()));

  auto removed = run_command(VESSMARK_E2E_REMOVE_ENTRY, {}, kShortTimeout);
  ASSERT_EQ(removed.code, 0) << removed.output;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(std::filesystem::exists(data_home() + "/icons/hicolor/512x512/apps/com.thevessmark.desktop.png"));
  EXPECT_EQ(default_handler(), "");
  EXPECT_NE(run_command("xdg-open", {"thevessmark://user/bob"}, kShortTimeout).code, 0);
}

// Every path under `root` (relative), with a file's contents; folders end in "/".
std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(root)) return tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    if (e.is_directory()) tree[rel + "/"] = "";
    else tree[rel] = read_text_file(e.path().string());
  }
  return tree;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct FoldersBefore {
  const char* name;
  std::vector<const char*> folders;  // under the data folder
  bool other_handler;                // another entry handles a scheme, in the MIME cache
};

// The user's data folder as it was before the install, for each shape of it:
// the removal leaves exactly that (no folder, icon or MIME cache of ours).
TEST(DesktopSchemeHandler, RemovalLeavesTheUsersFoldersAsTheyWereBeforeTheInstall) {
  const std::vector<FoldersBefore> cases = {
      {"no data folder at all", {}, false},
      {"an empty data folder", {"."}, false},
      {"an empty applications folder", {"applications"}, false},
      {"another entry and its MIME cache", {"applications"}, true},
      {"part of the icon theme", {"icons/hicolor/48x48/apps"}, false},
      {"every folder already there", {"applications", "icons/hicolor/512x512/apps"}, true},
  };
  const std::filesystem::path base = data_home() + "/removal-cases";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder above the data folder is there (as ~/.local is).
    const std::filesystem::path data = base / std::to_string(n++) / "share";
    std::filesystem::create_directories(data.parent_path());
    for (const char* folder : c.folders) std::filesystem::create_directories(data / folder);
    if (c.other_handler) {
      write_file(data / "applications/other.desktop",
                 "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\nMimeType=x-scheme-handler/other;\n");
      ASSERT_EQ(run_command("update-desktop-database", {(data / "applications").string()}, kShortTimeout).code, 0);
    }
    const auto before = tree_of(data.parent_path());
    const std::string env = "XDG_DATA_HOME=" + data.string();

    // Installed twice: the second install finds the first one's folders.
    for (int i = 0; i < 2; ++i) {
      auto installed = run_command("env", {env, VESSMARK_E2E_INSTALL_ENTRY, VESSMARK_E2E_APP}, kShortTimeout);
      ASSERT_EQ(installed.code, 0) << installed.output;
    }
    EXPECT_TRUE(std::filesystem::exists(data / "applications" / kEntry));
    auto removed = run_command("env", {env, VESSMARK_E2E_REMOVE_ENTRY}, kShortTimeout);
    ASSERT_EQ(removed.code, 0) << removed.output;
    EXPECT_EQ(tree_of(data.parent_path()), before);
  }
}

}  // namespace
}  // namespace vessmark::e2e
