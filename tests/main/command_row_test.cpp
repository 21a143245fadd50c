// A command added in a build of its own, as a subsystem adds one: a row of
// the command set and its handler's row. Nothing else names it, yet the grants
// admit it, its record is decoded before the handler runs and its guards
// refuse what they refuse for the application's commands.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "config/command_grants.h"
#include "config/command_set.h"
#include "desktop_app.h"
#include "main/command_row.h"
#include "main/dispatcher.h"

namespace vessmark::desktop {
namespace {

using testing::DesktopApp;
using testing::reply_text;

constexpr std::array kProbeSet{
    config::CommandDeclaration{"probe_echo", config::CommandSubsystem::shell, {.site = true}},
};

struct EchoArgs {
  std::string text;
  std::optional<std::uint32_t> times;
  static Result<EchoArgs> decode(const CommandArgs& in) {
    EchoArgs args;
    VM_TRY_ASSIGN(args.text, in.required<std::string>("text"));
    VM_TRY_ASSIGN(args.times, in.optional<std::uint32_t>("times"));
    return args;
  }
};

Result<OrderedJson> probe_echo(const framework::Invoke&, const ShellCall<DesktopState>& shell, const EchoArgs& args) {
  std::string out;
  for (std::uint32_t i = 0; i < args.times.value_or(1); ++i) out += args.text;
  return OrderedJson{{"echo", out}, {"site", shell.desktop->site_url().href()}};
}

constexpr std::array kProbeRows{command_row<&probe_echo>("probe_echo")};
static_assert(rows_match_declarations(kProbeRows, config::CommandSubsystem::shell, kProbeSet));
static_assert(!rows_match_declarations(kProbeRows, config::CommandSubsystem::shell),
              "the application declares no probe_echo");

// The shell with the probe's row, under the grants of the probe's command set
// (none: every call is admitted, as on a context without an authority).
Result<void> start_with_probe(DesktopApp& shell, bool grants) {
  shell.subsystems.push_back([](ShellWiring&, CommandTable& table) { table.add(kProbeRows); });
  framework::Context context = testing::desktop_context();
  if (grants) {
    context.authority = std::make_shared<const config::CommandAuthority>(
        config::build_command_authority(testing::kSiteOrigin, kProbeSet).value());
  }
  return shell.start(std::move(context));
}

struct ProbeCase {
  const char* name;
  const char* webview;
  OrderedJson args;
  bool resolved;
  std::string text;  // the rejection text, or the reply's JSON
};

TEST(AddedCommand, IsAdmittedDecodedAndGuarded) {
  DesktopApp shell;
  ASSERT_TRUE(start_with_probe(shell, true).ok());
  auto app = *shell.app;
  // A second webview of the main window shows the site: the grants admit it
  // by its window, the guards refuse it.
  auto child = app.get_window("main")->add_child(
      framework::WebviewBuilder("side", framework::WebviewUrl::external(std::string(testing::kSiteOrigin) + "/")),
      framework::LogicalPosition{76, 56}, framework::LogicalSize{600, 400});
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto launcher = app.get_window("main")->add_child(
      framework::WebviewBuilder("vessmark-client", framework::WebviewUrl::app("launcher/index.html")),
      framework::LogicalPosition{76, 56}, framework::LogicalSize{600, 400});
  ASSERT_TRUE(launcher.ok()) << launcher.error().message();
  ASSERT_TRUE(shell.backend->load("main", "https://thevessmark.com/forum").allowed);
  shell.backend->sync();

  const std::string site = R"("site":"https://thevessmark.com/")";
  const ProbeCase cases[] = {
      {"the site, text", "main", {{"text", "ab"}}, true, R"({"echo":"ab",)" + site + "}"},
      {"the site, text and times", "main", {{"text", "ab"}, {"times", 3}}, true, R"({"echo":"ababab",)" + site + "}"},
      {"null times is none", "main", {{"text", "ab"}, {"times", nullptr}}, true, R"({"echo":"ab",)" + site + "}"},
      {"missing text", "main", {{"times", 3}}, false,
       "invalid args `text` for command `probe_echo`: command probe_echo missing required key text"},
      {"text of the wrong type", "main", {{"text", 3}}, false,
       "invalid args `text` for command `probe_echo`: invalid type: integer `3`, expected a string"},
      {"negative times", "main", {{"text", "ab"}, {"times", -1}}, false,
       "invalid args `times` for command `probe_echo`: invalid value: integer `-1`, expected u32"},
      {"a second view of the main window", "side", {{"text", "ab"}}, false, "Desktop command requires main view"},
      {"guards come before the record", "side", OrderedJson::object(), false, "Desktop command requires main view"},
      {"the launcher page has no grant", "vessmark-client", {{"text", "ab"}}, false,
       "Command probe_echo not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = shell.invoke("probe_echo", c.args, c.webview);
    ASSERT_EQ(reply.resolved(), c.resolved) << reply_text(reply);
    if (c.resolved) {
      EXPECT_EQ(reply.value.dump(), c.text);
    } else {
      EXPECT_EQ(reply_text(reply), c.text);
    }
  }
}

// Without grants in the way, the document rule runs after the record is
// decoded, as for the application's commands.
TEST(AddedCommand, TheDocumentRuleFollowsTheRecord) {
  DesktopApp shell;
  ASSERT_TRUE(start_with_probe(shell, false).ok());
  ASSERT_TRUE(shell.backend->load("main", "https://github.com/login/oauth/authorize").allowed);
  auto refused = shell.invoke("probe_echo", {{"text", "ab"}});
  EXPECT_EQ(reply_text(refused), "Desktop command not allowed from this document");
  auto malformed = shell.invoke("probe_echo", OrderedJson::object());
  EXPECT_EQ(reply_text(malformed),
            "invalid args `text` for command `probe_echo`: command probe_echo missing required key text");
}

}  // namespace
}  // namespace vessmark::desktop
