#include "config/command_grants.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "config/built_in_config.h"
#include "calling_documents.h"

namespace vessmark::config {
namespace {

constexpr std::string_view kSite = "https://thevessmark.com";


class CommandGrantsTest : public ::testing::Test {
 protected:
  CommandGrantsTest() : authority_(build_command_authority(kSite).value()) {}

  // The commands of `candidates` that a page admits.
  std::set<std::string> admitted(std::string_view window, std::string_view webview,
                                 const framework::CallingDocument& document) const {
    std::set<std::string> out;
    for (const auto& [command, grants] : authority_.allowed)
      if (authority_.resolve_command_access(command, window, webview, document)) out.insert(command);
    return out;
  }

  CommandAuthority authority_;
};

// A small command set: each caller of a declaration becomes one grant, with
// the context and labels of that caller, and nothing is denied.
constexpr std::array kFixtureSet{
    CommandDeclaration{"site_only", CommandSubsystem::shell, {.site = true}},
    CommandDeclaration{"shell_and_launcher", CommandSubsystem::launcher, {.shell_page = true, .launcher_page = true}},
    CommandDeclaration{"nobody", CommandSubsystem::social, {}},
    CommandDeclaration{"plugin:x|y", CommandSubsystem::events, {.launcher_page = true}},
};

TEST(CommandGrants, EachCallerOfADeclarationIsOneGrant) {
  CommandAuthority authority = build_command_authority(kSite, kFixtureSet).value();
  EXPECT_TRUE(authority.denied.empty());
  struct Case {
    const char* command;
    std::vector<std::string> grants;  // capability and description, in order
  };
  const Case cases[] = {
      {"site_only", {"desktop-site: remote https://thevessmark.com/*, window main"}},
      {"shell_and_launcher", {"desktop-shell: local, window main", "launcher-local: local, webview vessmark-client"}},
      {"plugin:x|y", {"launcher-local: local, webview vessmark-client"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> described;
    for (const CommandGrant& grant : authority.allowed[c.command]) {
      std::string text = grant.capability + ": " + (grant.context.local ? "local" : "remote " + grant.context.pattern_text);
      for (const LabelPattern& window : grant.windows) text += ", window " + window.text();
      for (const LabelPattern& webview : grant.webviews) text += ", webview " + webview.text();
      described.push_back(text);
    }
    EXPECT_EQ(described, c.grants);
  }
  EXPECT_FALSE(authority.allowed.contains("nobody")) << "a command no page calls has no grant";
  auto refused = authority.check("nobody", "main", "main", local_document());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Command nobody not allowed by ACL");
}

TEST_F(CommandGrantsTest, CommandsAdmittedByCallingPage) {
  const std::set<std::string> site_commands = {
      "desktop_control",    "desktop_notify",   "desktop_social_state", "desktop_social_sync",
      "desktop_ui_state",   "launcher_component", "launcher_surface",   "open_external",
      "retry_connection",   "take_pending_navigation"};
  const std::set<std::string> shell_commands = {"desktop_control", "desktop_ui_state", "launcher_component",
                                                "launcher_surface", "retry_connection"};
  std::set<std::string> launcher_commands = shell_commands;
  launcher_commands.insert({"launcher_engine", std::string(framework::kListenCommand), std::string(framework::kUnlistenCommand)});

  struct Case {
    std::string name;
    std::string window;
    std::string webview;
    framework::CallingDocument document;
    std::set<std::string> commands;
  };
  const Case cases[] = {
      {"site in the main window", "main", "main", remote("https://thevessmark.com/forum"),
       site_commands},
      {"shell page in the main window", "main", "main", local_document(), shell_commands},
      // Its webview lies in the window "main": the shell grants pass here and
      // the commands refuse the launcher view themselves.
      {"launcher page in the launcher webview", "main", "vessmark-client", local_document(),
       launcher_commands},
      {"other origin in the main webview", "main", "main",
       remote("https://login.example.com/authorize"), {}},
      {"site in a download window", "popup-1", "popup-1",
       remote("https://thevessmark.com/files/1"), {}},
      {"local page in a download window", "popup-12", "popup-12", local_document(), {}},
      {"launcher webview in another window", "popup-1", "vessmark-client", local_document(),
       {"launcher_engine", std::string(framework::kListenCommand), std::string(framework::kUnlistenCommand)}},
      {"label case counts", "Main", "Main", local_document(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(admitted(c.window, c.webview, c.document), c.commands);
  }
}

TEST_F(CommandGrantsTest, RefusalsCarryTheCommandName) {
  struct Case {
    std::string command;
    std::string webview;
    framework::CallingDocument document;
  };
  const Case cases[] = {
      {"launcher_engine", "main", remote("https://thevessmark.com/")},
      {"desktop_notify", "main", local_document()},
      {"open_external", "main", local_document()},
      {"take_pending_navigation", "main", local_document()},
      {std::string(framework::kListenCommand), "main", local_document()},
      {"no_such_command", "main", remote("https://thevessmark.com/")},
      {"", "main", local_document()},
      {"desktop-control", "main", local_document()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto checked = authority_.check(c.command, "main", c.webview, c.document);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message(), "Command " + c.command + " not allowed by ACL");
  }
}

TEST_F(CommandGrantsTest, MatchingGrantsTravelWithTheCall) {
  auto grants = authority_.resolve_command_access("desktop_control", "main", "main", local_document());
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_TRUE((*grants)[0]->context.local);
  EXPECT_EQ((*grants)[0]->capability, "desktop-shell");

  auto engine = authority_.resolve_command_access("launcher_engine", "main", "vessmark-client",
                                                  local_document());
  ASSERT_TRUE(engine);
  EXPECT_EQ((*engine)[0]->capability, "launcher-local");
}

TEST_F(CommandGrantsTest, SiteUrlPattern) {
  struct Case {
    std::string_view url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://thevessmark.com/", true},
      {"https://thevessmark.com", true},
      {"https://thevessmark.com/forum/thread/1", true},
      {"https://thevessmark.com/search?q=a", true},
      {"https://thevessmark.com/page#top", true},
      {"https://thevessmark.com:443/", true},
      {"https://THEVESSMARK.com/", true},
      {"https://thevessmark.com:8443/", false},
      {"http://thevessmark.com/", false},
      {"https://www.thevessmark.com/", false},
      {"https://thevessmark.com.example.com/", false},
      {"https://evil.com/https://thevessmark.com/", false},
      // The grant's pattern leaves user name and password open; the shell's
      // own origin checks refuse credentials before these commands act.
      {"https://user:secret@thevessmark.com/", true},
      // A blob: document is not an https document.
      {"blob:https://thevessmark.com/5f0c1d2e-0000-4000-8000-000000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    auto grants = authority_.resolve_command_access("open_external", "main", "main",
                                                    remote(c.url));
    EXPECT_EQ(grants.has_value(), c.admitted);
  }
}

TEST(CommandGrants, LabelGlobs) {
  struct Case {
    std::string_view glob;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},          {"main", "main2", false},       {"main", "Main", false},
      {"main", "", false},             {"popup-*", "popup-1", true},   {"popup-*", "popup-", true},
      {"popup-*", "popup", false},     {"*", "", true},                {"*-client", "vessmark-client", true},
      {"p?p", "pop", true},            {"p?p", "pp", false},           {"popup-[0-9]", "popup-7", true},
      {"popup-[0-9]", "popup-x", false}, {"popup-[!0-9]", "popup-x", true}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.glob) + " / " + std::string(c.label));
    auto pattern = LabelPattern::parse(c.glob);
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(pattern->matches(c.label), c.matches);
  }
  EXPECT_FALSE(LabelPattern::parse("popup-[0-9").ok());
}

// Each command of the application has an allowing and a denying permission
// naming it; the event service's operations have none.
TEST(CommandGrants, PermissionManifest) {
  EXPECT_EQ(permission_identifier(true, "take_pending_navigation"), "allow-take-pending-navigation");
  EXPECT_EQ(permission_identifier(false, "desktop_control"), "deny-desktop-control");
  PermissionManifest manifest = app_permission_manifest(kFixtureSet);
  EXPECT_EQ(manifest.name, "__app__");
  std::vector<std::string> lines;
  for (const Permission& permission : manifest.permissions) {
    std::string line = permission.identifier + ":";
    for (const std::string& command : permission.commands_allowed) line += " +" + command;
    for (const std::string& command : permission.commands_denied) line += " -" + command;
    lines.push_back(line);
  }
  const std::vector<std::string> expected = {
      "allow-site-only: +site_only", "deny-site-only: -site_only",
      "allow-shell-and-launcher: +shell_and_launcher", "deny-shell-and-launcher: -shell_and_launcher",
      "allow-nobody: +nobody", "deny-nobody: -nobody"};
  EXPECT_EQ(lines, expected);
}

TEST(CommandGrants, DeniedGrantWinsOverAnAllowedOne) {
  CommandAuthority authority = build_command_authority(kSite).value();
  authority.denied["desktop_control"].push_back(authority.allowed["desktop_control"][0]);
  EXPECT_FALSE(authority.resolve_command_access("desktop_control", "main", "main", local_document()));
  EXPECT_TRUE(authority.resolve_command_access("desktop_control", "main", "main",
                                               remote("https://thevessmark.com/")));
}

TEST(CommandGrants, BuiltForTheConfiguredSite) {
  CommandAuthority stand_in = build_command_authority("https://127.0.0.1:8443").value();
  EXPECT_TRUE(stand_in.resolve_command_access("open_external", "main", "main",
                                              remote("https://127.0.0.1:8443/a")));
  EXPECT_FALSE(stand_in.resolve_command_access("open_external", "main", "main",
                                               remote("https://127.0.0.1/a")));
  EXPECT_EQ(site_url_pattern(SITE_ORIGIN), std::string(SITE_ORIGIN) + "/*");
}

}  // namespace
}  // namespace vessmark::config
