// The part-two commands and handlers of the main webview on a running
// application (headless backend).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/app.h"
#include "framework/headless_app.h"
#include "main/connection_recovery_rules.h"
#include "main/connection_recovery_wiring.h"
#include "main/deep_link_rules.h"
#include "main/deep_link_wiring.h"
#include "main/dispatcher.h"
#include "main/guards.h"
#include "main/new_window_wiring.h"
#include "main/ui_state_command.h"
#include "platform/headless/headless_backend.h"
#include "support/temp_folder.h"

namespace vessmark::desktop {
namespace {

namespace fw = framework;
using platform::headless::PageReply;

// The same addresses the set-up parses; main_url() results are compared with these strings
// directly.
constexpr const char* kSite = "https://thevessmark.com/";
constexpr const char* kShell = "vessmark://localhost/index.html";

// The main window on the shell page with the shell's handlers, the states in
// the set-up's order, and the configuration folder in a temporary HOME.
class ShellWiring : public ::testing::Test, protected fw::testing::HeadlessApp {
 protected:
  // HOME points at the temporary folder and XDG_CONFIG_HOME is removed, so the configuration
  // folder resolves under HOME/.config, the path that config() rebuilds from the identifier set in
  // start.
  void SetUp() override {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // The application is stopped after each test's assertions, and before the fixture's temporary
  // folder member is destroyed.
  void TearDown() override {
    stop();
  }

  // The optional before callback runs first, so a test can write files that load_ui_state then
  // reads. The desktop state is managed before listen_deep_links runs and before the window and
  // its handlers are built. The built window is registered before connection recovery is installed
  // on it.
  void start(std::function<void(fw::App&)> before = {}) {
    fw::Builder builder;
    builder.invoke_handler(command_handler(std::make_shared<const CommandTable>(desktop_commands())));
    builder.setup([this, before](fw::App& a) -> Result<void> {
      if (before) before(a);
      load_ui_state(a);
      url::Url site = url::parse(kSite).value();
      // The third argument is the home section in the interface locale, so it depends on
      // load_ui_state having run just above.
      a.manage<DesktopState>(std::make_shared<DesktopState>(site, url::parse(kShell).value(),
                                                            section_url(site, "/", interface_locale(a)).value()));
      // On error the setup callback returns early, so no window is built after a failed listener.
      VM_TRY(listen_deep_links(a, site));
      fw::WebviewWindowBuilder window(a, "main", fw::WebviewUrl::app("index.html"));
      window.on_page_load(handle_main_page_load(a))
          .on_new_window(handle_main_new_window(a, site))
          .on_document_title_changed(handle_document_title(a));
      VM_TRY_ASSIGN(fw::Window built, window.build());
      a.manage<RegisteredMainWindow>(std::make_shared<RegisteredMainWindow>(RegisteredMainWindow{built}));
      VM_TRY(install_connection_recovery(a, built));
      return {};
    });
    fw::Context context;
    context.identifier = "com.example.vessmark-test";
    HeadlessApp::start(std::move(builder), std::move(context));
  }

  // Invokes a command as the main webview's page would and returns the page-side reply.
  PageReply call(const std::string& command, const OrderedJson& args = OrderedJson::object()) {
    return backend->invoke("main", command, args);
  }
  std::string main_url() { return backend->webview("main")->url; }
  std::vector<std::string> scripts() { return backend->evaluated_scripts("main"); }
  std::filesystem::path config() { return home / ".config" / "com.example.vessmark-test"; }

  // Declared before home, because members are initialized in declaration order and home is taken
  // from the folder's path.
  vessmark::testing::TempFolder home_folder{"vessmark-wiring"};
  std::filesystem::path home = home_folder.path();
};

TEST_F(ShellWiring, PendingNavigationIsTakenOnceBySitePagesOnly) {
  start();
  app->emit(std::string(kDeepLinkEvent), OrderedJson::array({"thevessmark://user/first"}));
  app->emit(std::string(kDeepLinkEvent), OrderedJson::array({"thevessmark://post/second"}));
  // Lets the backend process the emitted events before the command is invoked.
  ASSERT_TRUE(backend->sync());
  // From the shell page: nothing taken.
  auto from_shell = call("take_pending_navigation");
  ASSERT_TRUE(from_shell.resolved());
  // From the shell page the reply is null and not a rejection, and the queued value stays for the
  // site page below.
  EXPECT_TRUE(from_shell.value.is_null());

  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  auto taken = call("take_pending_navigation");
  ASSERT_TRUE(taken.resolved());
  EXPECT_EQ(taken.value, "https://thevessmark.com/posts/second");
  // The take cleared the slot, so a second call returns null.
  EXPECT_TRUE(call("take_pending_navigation").value.is_null());
}

TEST_F(ShellWiring, RouteLinkOnASitePageDispatchesTheEvent) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  const std::string id(43, 'x');
  app->emit(std::string(kDeepLinkEvent),
            OrderedJson::array({"thevessmark://user/a", "thevessmark://desktop-login/" + id}));
  ASSERT_TRUE(backend->sync());
  auto evaluated = scripts();
  EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), std::string(kPendingNavigationScript)), evaluated.end());
  EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), login_return_script(id)), evaluated.end());
}

TEST_F(ShellWiring, PayloadWithANonUrlHandlesNothing) {
  start();
  // One unparsable entry causes the whole payload to be ignored, so even the valid user link
  // before it queues nothing.
  app->emit(std::string(kDeepLinkEvent), OrderedJson::array({"thevessmark://user/a", "not a url"}));
  ASSERT_TRUE(backend->sync());
  EXPECT_FALSE(app->state<DesktopState>().pending_navigation().has_value());
}

TEST_F(ShellWiring, NewWindowTable) {
  start();
  // A site page: queued, no window.
  EXPECT_FALSE(backend->request_new_window("main", "http://www.thevessmark.com/social").created_webview_label);
  // No webview is created for the site page; its canonical https URL waits in the pending slot
  // instead.
  EXPECT_EQ(app->state<DesktopState>().pending_navigation()->href(), "https://thevessmark.com/social");
  // Download windows are numbered; one of them cannot open windows itself.
  auto first = backend->request_new_window("main", "about:blank");
  auto second = backend->request_new_window("main", "blob:https://cdn.example/x");
  ASSERT_TRUE(first.created_webview_label && second.created_webview_label);
  EXPECT_EQ(*first.created_webview_label, "popup-1");
  EXPECT_EQ(*second.created_webview_label, "popup-2");
  EXPECT_FALSE(backend->request_new_window("popup-1", "about:blank").created_webview_label);
  EXPECT_EQ(backend->window("popup-1")->title, "The Vessmark");
  // Its pages get no command channel: no relay, no page scripts.
  EXPECT_EQ(backend->webview("popup-1")->config.ipc_relay_script, "");
  EXPECT_EQ(backend->webview("popup-1")->config.initialization_scripts, std::vector<std::string>{});
  // The main webview keeps its relay, so the empty values above are particular to download
  // windows.
  EXPECT_NE(backend->webview("main")->config.ipc_relay_script, "");
  // Inside a download window: site pages load, outside pages go outside.
  EXPECT_TRUE(backend->load("popup-1", "https://thevessmark.com/file.zip").allowed);
  EXPECT_FALSE(backend->load("popup-1", "https://example.org/x").allowed);
  EXPECT_FALSE(backend->load("popup-1", "file:///etc/passwd").allowed);
  // Outside and refused targets.
  EXPECT_FALSE(backend->request_new_window("main", "https://example.org/").created_webview_label);
  EXPECT_FALSE(backend->request_new_window("main", "about:blank#x").created_webview_label);
  EXPECT_FALSE(backend->request_new_window("main", "data:text/html,x").created_webview_label);
  // opened_urls lists in order the outside load from inside popup-1, then the main window's
  // request; the fragment and data requests added nothing.
  EXPECT_EQ(backend->opened_urls(), (std::vector<std::string>{"https://example.org/x", "https://example.org/"}));
}

TEST_F(ShellWiring, OpenExternalFromTheSite) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  // The http sign-in URL leaves in its https form. The three refusals below carry their error text
  // as the reply value and open nothing, so only one URL is recorded.
  EXPECT_TRUE(call("open_external", {{"url", "http://thevessmark.com/en/login/desktop/?r=1"}}).resolved());
  EXPECT_EQ(call("open_external", {{"url", "/social"}}).value, "Invalid URL");
  EXPECT_EQ(call("open_external", {{"url", "tel:1"}}).value, "URL scheme not allowed");
  EXPECT_EQ(call("open_external", {{"url", "https://thevessmark.com/social"}}).value,
            "Site links must use internal navigation");
  EXPECT_EQ(backend->opened_urls(), (std::vector<std::string>{"https://thevessmark.com/en/login/desktop/?r=1"}));
}

TEST_F(ShellWiring, FailedSiteLoadBringsTheOfflinePageAndRetryReturns) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/social").allowed);
  // Arms failures for every URL under the site prefix; clear_url_failures below disarms them
  // before the retry.
  backend->fail_urls_starting_with("https://thevessmark.com/", 6);
  backend->load("main", "https://thevessmark.com/");
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(main_url(), "vessmark://localhost/index.html?state=offline");
  backend->clear_url_failures();
  auto retried = call("retry_connection");
  // The answer may reach the page after it has been navigated away (and then
  // be dropped); it must not be a refusal.
  EXPECT_FALSE(retried.rejected()) << retried.value;
  ASSERT_TRUE(backend->sync());
  // No site page was admitted by a policy here: the home section.
  EXPECT_EQ(main_url(), "https://thevessmark.com/");
  // The section argument is checked against the supported list: /social/ with a trailing slash is
  // refused, while /social is accepted in RetryBySectionFollowsTheInterfaceLanguage.
  EXPECT_EQ(call("retry_connection", {{"section", "/social/"}}).value, "Unsupported desktop section");
}

// The start with the site unreachable: the shell page's retry_connection
// fails to load the site while the shell document is still shown; the
// webview ends on the offline page, and every retry from there tries again.
TEST_F(ShellWiring, SiteUnreachableFromTheShellPageBringsTheOfflinePage) {
  // Counts evaluated navigation-complete scripts in the main webview, one per finished navigation.
  auto completions = [this] {
    auto all = scripts();
    return std::count(all.begin(), all.end(), std::string(kNavigationCompleteScript));
  };
  // The command's navigation, its failure and the move to the offline page
  // each take a turn of the loop: wait for `count` completions in all.
  auto ends_on = [&](const std::string& url, long count) {
    // Polls for up to 500 turns with 2 ms sleeps and stops early once both the URL and the count
    // have arrived; a failed sync ends the wait with false.
    for (int i = 0; i < 500 && (main_url() != url || completions() < count); ++i) {
      if (!backend->sync()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Requires exact equality, so an extra completion also fails the test.
    return main_url() == url && completions() == count;
  };
  const std::string offline = "vessmark://localhost/index.html?state=offline";
  start();
  ASSERT_EQ(main_url(), kShell);
  const long before = completions();
  // The failures stay armed across the next retry as well, until clear_url_failures.
  backend->fail_urls_starting_with("https://thevessmark.com/", 13);
  EXPECT_FALSE(call("retry_connection").rejected());
  // The failed site load, then the offline page's own load.
  EXPECT_TRUE(ends_on(offline, before + 2)) << main_url();
  // Reintentar on the offline page tries the site again, and the offline
  // page comes again; once the site is back, it loads.
  EXPECT_FALSE(call("retry_connection").rejected());
  EXPECT_TRUE(ends_on(offline, before + 4)) << main_url();
  backend->clear_url_failures();
  EXPECT_FALSE(call("retry_connection").rejected());
  // With the failures cleared, the retry's site load is the only navigation, so the count rises by
  // one.
  EXPECT_TRUE(ends_on("https://thevessmark.com/", before + 5)) << main_url();
}

TEST_F(ShellWiring, ErrorPagesAndCancelledNavigationsStay) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  // Failures marked as an HTTP response keep the main webview on the site.
  backend->fail_urls_starting_with("https://thevessmark.com/broken", 16, /*http_response=*/true);
  backend->load("main", "https://thevessmark.com/broken");
  ASSERT_TRUE(backend->sync());
  // Only requires the site address to appear somewhere in the URL.
  EXPECT_NE(main_url().find("https://thevessmark.com/"), std::string::npos);
  // Although this failure has a different code from the ones that bring the offline page, it too
  // leaves the main webview off the local origin.
  backend->fail_urls_starting_with("https://thevessmark.com/gone", 14);
  backend->load("main", "https://thevessmark.com/gone");
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(main_url().find("vessmark://localhost"), std::string::npos);
}

TEST_F(ShellWiring, RetryBySectionFollowsTheInterfaceLanguage) {
  start([this](fw::App&) {
    std::filesystem::create_directories(config());
    // The file is written before load_ui_state runs in setup, so the interface locale is en from
    // the start.
    std::ofstream(config() / "ui-state.json") << R"({"locale":"en"})";
  });
  auto retried = call("retry_connection", {{"section", "/social"}});
  // The answer may reach the page after it has been navigated away (and then
  // be dropped); it must not be a refusal.
  EXPECT_FALSE(retried.rejected()) << retried.value;
  ASSERT_TRUE(backend->sync());
  // With the English interface, the section gains the /en prefix.
  EXPECT_EQ(main_url(), "https://thevessmark.com/en/social");
}

TEST_F(ShellWiring, UiStateReadsAndSaves) {
  start();
  // A null preferences argument only reads: initialized stays false and no configuration folder is
  // created.
  auto read = call("desktop_ui_state", {{"preferences", nullptr}});
  ASSERT_TRUE(read.resolved());
  EXPECT_EQ(read.value["initialized"], false);
  EXPECT_EQ(read.value["version"], "0.4.4");
  EXPECT_FALSE(std::filesystem::exists(config()));

  // An empty preferences object counts as a save: the folder and ui-state.json appear and
  // initialized becomes true.
  auto saved = call("desktop_ui_state", {{"preferences", OrderedJson::object()}});
  ASSERT_TRUE(saved.resolved()) << saved.value;
  EXPECT_EQ(saved.value["initialized"], true);
  EXPECT_TRUE(std::filesystem::exists(config() / "ui-state.json"));

  auto twice = call("desktop_ui_state", {{"preferences", {{"sections", {"/social", "/social"}}}}});
  // A duplicated section is rejected by the command's own check, while an unknown key fails
  // argument decoding, with the list of accepted fields in the message.
  EXPECT_EQ(twice.value, "Invalid desktop preferences");
  auto unknown = call("desktop_ui_state", {{"preferences", {{"colour", "red"}}}});
  EXPECT_EQ(unknown.value,
            "invalid args `preferences` for command `desktop_ui_state`: unknown field `colour`, expected one of "
            "`locale`, `theme`, `sidebarExpanded`, `restoreLastRoute`, `lastSection`, `sections`");
}

// As in ui-state.json, a key that occurs twice fails the decoding of the
// preferences; nothing is saved.
TEST_F(ShellWiring, UiStateRefusesAKeyGivenTwice) {
  struct Case {
    const char* args_text;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"preferences":{"locale":"en","theme":"light","locale":"es"}})",
       "invalid args `preferences` for command `desktop_ui_state`: duplicate field `locale`"},
      {R"({"preferences":{"sections":["/"]},"preferences":null})",
       "invalid args `preferences` for command `desktop_ui_state`: duplicate field `preferences`"},
  };
  start();
  for (const auto& c : cases) {
    platform::headless::CallOptions options;
    options.args_text = c.args_text;
    // args_text passes the raw text, so the duplicate keys reach the command's decoder as written.
    auto reply = backend->invoke("main", "desktop_ui_state", OrderedJson(), options);
    ASSERT_TRUE(reply.rejected()) << c.args_text;
    EXPECT_EQ(reply.value, c.answer);
  }
  // Neither refusal wrote a file, and a later read still reports the unsaved state, with locale
  // es.
  EXPECT_FALSE(std::filesystem::exists(config() / "ui-state.json"));
  auto read = call("desktop_ui_state");
  ASSERT_TRUE(read.resolved());
  EXPECT_EQ(read.value["initialized"], false);
  EXPECT_EQ(read.value["preferences"]["locale"], "es");
}

TEST_F(ShellWiring, PageLoadsHideTheLauncherAndRestoreTheFrame) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  ASSERT_TRUE(backend->sync());
  // A site page load restores the window frame; an empty document title then leaves the window
  // title empty.
  EXPECT_TRUE(backend->window("main")->decorations);
  backend->set_document_title("main", "");
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(backend->window("main")->title, "");
}

TEST_F(ShellWiring, EveryNavigationEndsWithOneCompletionEvent) {
  start();
  auto completions = [this] {
    auto all = scripts();
    return std::count(all.begin(), all.end(), std::string(kNavigationCompleteScript));
  };
  auto before = completions();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  ASSERT_TRUE(backend->sync());
  // One completion for the successful site load.
  EXPECT_EQ(completions(), before + 1);
  // A failed one too, and the offline page it brings is one more navigation.
  backend->fail_urls_starting_with("https://thevessmark.com/gone", 6);
  backend->load("main", "https://thevessmark.com/gone");
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(main_url(), "vessmark://localhost/index.html?state=offline");
  // Two more: one for the failed load and one for the offline page it brought.
  EXPECT_EQ(completions(), before + 3);
}

TEST_F(ShellWiring, ALoadStartHidesTheLauncherAndGivesTheFrameBack) {
  start();
  auto window = app->get_window("main");
  ASSERT_TRUE(window.has_value());
  // Sets up the launcher state: a visible child webview on the launcher page, and the window frame
  // removed.
  auto child = window->add_child(
      fw::WebviewBuilder("vessmark-client", fw::WebviewUrl::app("launcher/index.html")),
      fw::LogicalPosition{76, 56}, fw::LogicalSize{600, 400});
  ASSERT_TRUE(child.ok()) << child.error().message();
  ASSERT_TRUE(window->set_decorations(false).ok());
  ASSERT_TRUE(backend->sync());
  ASSERT_TRUE(backend->webview("vessmark-client")->visible);
  ASSERT_FALSE(backend->window("main")->decorations);
  // A load in the launcher webview itself changes nothing.
  backend->load("vessmark-client", "vessmark://localhost/launcher/index.html?x=1");
  ASSERT_TRUE(backend->sync());
  EXPECT_TRUE(backend->webview("vessmark-client")->visible);
  EXPECT_FALSE(backend->window("main")->decorations);

  // Only a load in the main webview hides the child and gives the frame back.
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/").allowed);
  ASSERT_TRUE(backend->sync());
  EXPECT_FALSE(backend->webview("vessmark-client")->visible);
  EXPECT_TRUE(backend->window("main")->decorations);
}

TEST_F(ShellWiring, RetryFromASitePageReloadsItAndRemembersIt) {
  start();
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/social/foros?page=2#top").allowed);
  ASSERT_TRUE(backend->sync());
  // document grows with each load, so a larger value after the retry shows that the page was
  // reloaded even though the URL is unchanged.
  auto loads_before = backend->webview("main")->document;
  EXPECT_FALSE(call("retry_connection").rejected());
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(main_url(), "https://thevessmark.com/social/foros?page=2#top");
  EXPECT_GT(backend->webview("main")->document, loads_before);
  // The current site page, query and fragment included, became the last site URL.
  EXPECT_EQ(app->state<DesktopState>().last_site_url().href(), "https://thevessmark.com/social/foros?page=2#top");

  // A section outside the twelve is refused after the current page was kept.
  ASSERT_TRUE(backend->load("main", "https://thevessmark.com/recursos").allowed);
  ASSERT_TRUE(backend->sync());
  // The refusal leaves both the last site URL and the loaded page as they were.
  EXPECT_EQ(call("retry_connection", {{"section", "/ajustes"}}).value, "Unsupported desktop section");
  EXPECT_EQ(app->state<DesktopState>().last_site_url().href(), "https://thevessmark.com/recursos");
  EXPECT_EQ(main_url(), "https://thevessmark.com/recursos");
}

TEST_F(ShellWiring, RetryFromTheLauncherWebviewIsRefusedByTheShell) {
  start();
  auto child = app->get_window("main")->add_child(
      fw::WebviewBuilder("vessmark-client", fw::WebviewUrl::app("launcher/index.html")),
      fw::LogicalPosition{0, 0}, fw::LogicalSize{600, 400});
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(backend->sync());
  auto url_before = main_url();
  // The call comes from the launcher child webview instead of main; it is rejected with an error
  // naming the main view, and the main webview does not move.
  auto reply = backend->invoke("vessmark-client", "retry_connection", OrderedJson::object());
  EXPECT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, "Desktop command requires main view");
  ASSERT_TRUE(backend->sync());
  EXPECT_EQ(main_url(), url_before);
}

}  // namespace
}  // namespace vessmark::desktop
