// The application itself under Xvfb against the stand-in site, with its
// files and its instance folder as a hostile or unlucky machine leaves them:
// FIFOs in place of its files, and its /tmp folder name taken by someone
// else when there is no runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"ui-state.json", "social-settings.json", ".window-state.json",
                                  "launchers/minecraft.json", "launchers/installed.json"};

fs::file_type type_of(const fs::path& path) { return fs::symlink_status(path).type(); }

TEST(DesktopFiles, StartsPastFifosInPlaceOfItsFilesAndSavesOverThem) {
  for (const char* name : kFiles) {
    fs::path path = app_config_file(name);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();
  // Every file counted as unreadable: the defaults, so the home section.
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout))
      << "the start did not reach the site\n" << site.describe() << app.output();
  ASSERT_TRUE(wait_for_window(app.pid(), kShortTimeout)) << app.output();
  auto ui = site.invoke("desktop_ui_state", Json::object());
  ASSERT_TRUE(ui) << site.describe();
  EXPECT_NE((*ui).value("text", "").find("\"initialized\":false"), std::string::npos) << ui->dump();
  // A save puts a regular file in the FIFO's place.
  auto saved = site.invoke("desktop_ui_state", {{"preferences", {{"theme", "light"}}}});
  ASSERT_TRUE(saved) << site.describe();
  EXPECT_EQ((*saved)["ok"], true) << saved->dump();

  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
  EXPECT_EQ(app.wait_exit(kShortTimeout), 0) << app.output();
  // The window's geometry, saved at the end, replaced its FIFO with a file
  // too; the files nothing wrote are as they were.
  EXPECT_EQ(type_of(app_config_file(".window-state.json")), fs::file_type::regular);
  EXPECT_NE(read_text_file(app_config_file(".window-state.json")).find("\"main\""), std::string::npos);
  EXPECT_EQ(type_of(app_config_file("ui-state.json")), fs::file_type::regular);
  EXPECT_NE(read_text_file(app_config_file("ui-state.json")).find("\"theme\":\"light\""), std::string::npos);
  for (const char* name : {"social-settings.json", "launchers/minecraft.json", "launchers/installed.json"})
    EXPECT_EQ(type_of(app_config_file(name)), fs::file_type::fifo) << name;
}

// Restores an environment variable at the end of a test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) ::setenv(name_, value_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(DesktopFiles, StartsAndHandsOverWhenItsTmpFolderNameIsTaken) {
  SavedVariable runtime("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path shared = "/tmp/com.thevessmark.desktop-" + std::to_string(::geteuid());
  if (fs::exists(fs::symlink_status(shared))) GTEST_SKIP() << shared << " exists already";
  // What anyone can leave there: a symlink to a folder that is not ours.
  ASSERT_EQ(::symlink("/nonexistent-folder-of-another-user", shared.c_str()), 0);
  struct Cleanup {
    fs::path path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{shared};

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  const char* cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(type_of(fs::path(cache) / "com.thevessmark.desktop" / "instance.sock"), fs::file_type::socket);

  std::size_t from = site.mark();
  RunningApp second({"thevessmark://user/alice"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_exit(kShortTimeout), 0) << second.output();
  auto taken = site.wait_for(
      [](const Json& r) { return is_pending_report(site_url("/"))(r) && r.value("reason", "") == "event"; },
      kShortTimeout, from);
  ASSERT_TRUE(taken) << site.describe() << app.output();
  EXPECT_EQ((*taken)["target"], site_url("/u/alice"));
}

}  // namespace
}  // namespace vessmark::e2e
