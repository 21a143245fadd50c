// The desktop entry of scripts/install-desktop-entry.sh registers the
// application for "thevessmark" links: xdg-open hands a link to the entry's
// program, which passes it to the running instance, whose site page goes
// there. scripts/remove-desktop-entry.sh takes the registration away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace vessmark::e2e
