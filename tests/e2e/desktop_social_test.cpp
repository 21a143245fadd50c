// The application itself under Xvfb against the stand-in site: the site
// page's social calls reach a notification server and a tray host of the
// test's own session bus. Notifications pass the account, repetition, mute
// and category filters; a click on one brings the hidden window back and
// sends the page to the notification's site page; the preferences outlive a
// restart; the tray item shows the unread count and its mute entry saves the
// preference and tells the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

#include "desktop_harness.h"
#include "notification_server.h"
#include "status_notifier_watcher.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kDefaults =
    R"({"closeToTray":false,"muted":false,"messages":true,"mentions":true,"groups":true,"events":true})";
constexpr const char* kTitle = "The Vessmark";
constexpr const char* kSettingsFile = "social-settings.json";

std::function<bool(const Json&)> is_report(const std::string& kind) {
  return [kind](const Json& r) { return r.value("type", "") == "report" && r.value("kind", "") == kind; };
}

std::function<bool(const Json&)> is_pending_event(const std::string& page) {
  return [page](const Json& r) {
    return is_report("pending")(r) && r.value("url", "") == page && r.value("reason", "") == "event";
  };
}

// The reply text of a call that must succeed, or a failure description.
// One call of the site page and what the notification server then holds.
struct SocialStep {
  const char* name;
  const char* command;  // "desktop_social_sync" or "desktop_notify"
  Json args;
  // For desktop_notify: the body of the notification it shows, or none.
  std::optional<std::string> shown_body;
  // How many notifications the server has been asked to close by then.
  std::size_t closed = 0;
};

Json notify(const char* account, const char* id, const char* category, const char* link, bool english) {
  return {{"account", account}, {"id", id}, {"category", category}, {"deepLink", link}, {"english", english}};
}

Json sync(const char* account, unsigned unread, Json preferences) {
  Json args = {{"account", account}, {"unread", unread}};
  if (!preferences.is_null()) args["preferences"] = std::move(preferences);
  return args;
}

constexpr const char* kChatLink = "thevessmark://messages/chat-7";
constexpr const char* kChatPath = "/social/mensajes?chat=chat%2D7";
constexpr const char* kUserLink = "thevessmark://user/alice";
// What the page's last sync of the table leaves saved.
constexpr const char* kSavedAtEnd =
    R"({"closeToTray":true,"muted":true,"messages":true,"mentions":true,"groups":false,"events":true})";

const SocialStep kSteps[] = {
    {"NoAccountBeforeTheFirstSync", "desktop_notify", notify("u-1", "n-0", "messages", kChatLink, false), std::nullopt},
    {"SignedInWithThreeUnread", "desktop_social_sync", sync("u-1", 3, {{"closeToTray", true}}), std::nullopt},
    {"FirstMessage", "desktop_notify", notify("u-1", "n-1", "messages", kChatLink, false),
     "Tienes un nuevo mensaje privado"},
    {"SameIdAgain", "desktop_notify", notify("u-1", "n-1", "messages", kChatLink, false), std::nullopt},
    {"GroupMessageInEnglish", "desktop_notify", notify("u-1", "n-2", "groups", kUserLink, true),
     "Your group has a new message"},
    {"OtherAccount", "desktop_notify", notify("u-2", "n-3", "messages", kUserLink, false), std::nullopt},
    {"EmptyAccount", "desktop_notify", notify("", "n-3", "messages", kUserLink, false), std::nullopt},
    {"SameAccountSyncsAgain", "desktop_social_sync", sync("u-1", 0, {{"closeToTray", true}, {"groups", false}}),
     std::nullopt},
    {"GroupWhileSwitchedOff", "desktop_notify", notify("u-1", "n-4", "groups", kUserLink, false), std::nullopt},
    {"MentionInUpperCaseScheme", "desktop_notify", notify("u-1", "n-5", "mentions", "THEVESSMARK://user/alice", false),
     "Te mencionaron en la comunidad"},
    // An account change closes the three open notifications and forgets
    // their ids.
    {"AnotherAccountSignsIn", "desktop_social_sync", sync("u-2", 1, {{"closeToTray", true}, {"groups", false}}),
     std::nullopt, 3},
    {"SameIdForTheNewAccount", "desktop_notify", notify("u-2", "n-1", "messages", kChatLink, false),
     "Tienes un nuevo mensaje privado", 3},
    {"Muted", "desktop_social_sync", sync("u-2", 1, Json::array({true, true, true, true, false})), std::nullopt, 3},
    {"MessageWhileMuted", "desktop_notify", notify("u-2", "n-6", "messages", kChatLink, false), std::nullopt, 3},
};

TEST(DesktopSocial, NotificationsPassTheFiltersAndTheirClickOpensTheSitePage) {
  NotificationServer server;
  ASSERT_TRUE(server.started());
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  std::optional<RunningApp> app(std::in_place, std::vector<std::string>{});
  ASSERT_TRUE(app->started()) << app->output();
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app->output();

  // Nothing saved yet: the defaults, and no file until a change.
  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kDefaults) << site.describe();
  EXPECT_FALSE(std::filesystem::exists(app_config_file(kSettingsFile)));

  std::size_t shown = 0;
  for (const SocialStep& step : kSteps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(reply_text(site.invoke(step.command, step.args)), "null") << site.describe() << app->output();
    // The call answers after the server has taken the notification.
    auto received = server.received();
    if (step.shown_body) {
      ASSERT_EQ(received.size(), shown + 1);
      EXPECT_EQ(received.back().summary, kTitle);
      EXPECT_EQ(received.back().body, *step.shown_body);
      ++shown;
    } else {
      EXPECT_EQ(received.size(), shown);
    }
    EXPECT_EQ(server.closed().size(), step.closed);
  }

  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kSavedAtEnd);
  EXPECT_EQ(read_text_file(app_config_file(kSettingsFile)), kSavedAtEnd);

  // Close to tray is on: closing the window hides it and the program runs on.
  auto window = wait_for_window(app->pid(), kShortTimeout);
  ASSERT_TRUE(window);
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_no_window(app->pid(), kShortTimeout));
  EXPECT_FALSE(app->wait_exit(Millis{500}));

  // A click on the last message shown brings the window back, and the page
  // takes the message's site page as its pending navigation.
  std::size_t from = site.mark();
  auto received = server.received();
  ASSERT_FALSE(received.empty());
  server.invoke_action(received.back().id, "default");
  auto taken = site.wait_for(is_pending_event(site_url("/")), kShortTimeout, from);
  ASSERT_TRUE(taken) << site.describe() << app->output();
  EXPECT_EQ((*taken)["target"], site_url(kChatPath));
  EXPECT_TRUE(site.wait_for(is_page_at(site_url(kChatPath)), kLoadTimeout, from)) << site.describe();
  EXPECT_TRUE(wait_for_window(app->pid(), kShortTimeout)) << "the window stayed hidden";

  // The next start reads the saved preferences back.
  app.reset();
  from = site.mark();
  RunningApp second({});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout, from)) << site.describe()
                                                                                     << second.output();
  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kSavedAtEnd) << site.describe();
}

// The tray item's tooltip and messages entry as an unread count shows them.
struct UnreadCase {
  unsigned unread;
  const char* tooltip;
  const char* messages_label;
};

const UnreadCase kUnread[] = {
    {5, "The Vessmark \u00b7 5 mensajes sin leer", "Mensajes (5)"},
    {1, "The Vessmark \u00b7 1 mensajes sin leer", "Mensajes (1)"},
    {1000000, "The Vessmark \u00b7 1000000 mensajes sin leer", "Mensajes (1000000)"},
    {0, "The Vessmark", "Mensajes"},
};

bool wait_for_tooltip(TrayItemClient& tray, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + kShortTimeout;
  while (tray.tooltip_title() != text) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{100});
  }
  return true;
}

std::vector<std::string> labels(const std::vector<TrayMenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) out.push_back(e.type == "separator" ? "--" : e.label);
  return out;
}

// The menu as one line, for failure messages.
std::string describe_menu(TrayItemClient& tray) {
  std::string out;
  for (const auto& e : tray.menu())
    out += "[" + std::to_string(e.id) + " " + e.label + " " + e.type + " " + std::to_string(e.toggle_state) + "] ";
  return out;
}

std::function<bool(const std::vector<TrayMenuEntry>&)> has_entry(const std::string& label, int toggle_state = -2) {
  return [label, toggle_state](const std::vector<TrayMenuEntry>& menu) {
    for (const auto& e : menu)
      if (e.label == label && (toggle_state == -2 || e.toggle_state == toggle_state)) return true;
    return false;
  };
}

// The program on the stand-in site's first page, with its tray item on a
// watcher of the test's own.
struct SiteWithTray {
  StatusNotifierWatcher watcher;
  StandInSite site;
  std::optional<RunningApp> app;
  std::optional<TrayItemAddress> address;

  // A failure says what did not come.
  ::testing::AssertionResult start() {
    if (!watcher.started()) return ::testing::AssertionFailure() << "no watcher";
    if (!site.start()) return ::testing::AssertionFailure() << site.describe();
    app.emplace(std::vector<std::string>{});
    if (!site.wait_for(is_pending_report(site_url("/")), kLoadTimeout))
      return ::testing::AssertionFailure() << site.describe() << app->output();
    address = watcher.wait_for_item(kLoadTimeout);
    if (!address)
      return ::testing::AssertionFailure() << "the tray icon did not register with the watcher\n" << app->output();
    return ::testing::AssertionSuccess();
  }
};

TEST(DesktopSocial, TrayItemShowsTheUnreadCountAndItsMuteEntrySavesThePreference) {
  SiteWithTray on;
  ASSERT_TRUE(on.start());
  auto& [watcher, site, app, address] = on;
  TrayItemClient tray(*address);
  ASSERT_TRUE(tray.connected());

  EXPECT_TRUE(tray.wait_for_property("Title", kTitle, kShortTimeout)) << tray.property("Title").value_or("<none>");
  EXPECT_TRUE(wait_for_tooltip(tray, kTitle)) << tray.tooltip_title().value_or("<none>");
  ASSERT_TRUE(tray.wait_for_menu(has_entry("Salir"), kShortTimeout));
  const std::vector<std::string> initial = {"Abrir The Vessmark", "Mensajes", "Minimizar a bandeja",
                                            "Silenciar notificaciones", "--", "Salir"};
  EXPECT_EQ(labels(tray.menu()), initial);
  auto mute = tray.entry("Silenciar notificaciones");
  ASSERT_TRUE(mute);
  EXPECT_EQ(mute->toggle_type, "checkmark");
  EXPECT_EQ(mute->toggle_state, 0);

  for (const UnreadCase& c : kUnread) {
    SCOPED_TRACE(c.unread);
    EXPECT_EQ(reply_text(site.invoke("desktop_social_sync", sync("u-1", c.unread, nullptr))), "null")
        << site.describe();
    EXPECT_TRUE(wait_for_tooltip(tray, c.tooltip)) << tray.tooltip_title().value_or("<none>");
    // The item's name stays.
    EXPECT_EQ(tray.property("Title"), kTitle);
    EXPECT_TRUE(tray.wait_for_menu(has_entry(c.messages_label), kShortTimeout));
  }

  // Each click of the mute entry saves the switched preference, sets the
  // check mark and tells the page the whole record.
  for (bool muted : {true, false, true}) {
    SCOPED_TRACE(muted);
    const std::string saved = std::string(R"({"closeToTray":false,"muted":)") + (muted ? "true" : "false") +
                              R"(,"messages":true,"mentions":true,"groups":true,"events":true})";
    std::size_t from = site.mark();
    ASSERT_TRUE(tray.click(mute->id));
    auto told = site.wait_for(is_report("social-preferences"), kShortTimeout, from);
    ASSERT_TRUE(told) << site.describe() << app->output();
    EXPECT_EQ((*told)["detail"], Json::parse(saved));
    EXPECT_EQ(read_text_file(app_config_file(kSettingsFile)), saved);
    EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), saved);
    EXPECT_TRUE(tray.wait_for_menu(has_entry("Silenciar notificaciones", muted ? 1 : 0), kShortTimeout));
  }

  // "Minimizar a bandeja" hides the window; "Abrir The Vessmark" shows it.
  auto window = wait_for_window(app->pid(), kShortTimeout);
  ASSERT_TRUE(window);
  auto minimize = tray.entry("Minimizar a bandeja");
  auto open = tray.entry("Abrir The Vessmark");
  ASSERT_TRUE(minimize && open);
  ASSERT_TRUE(tray.click(minimize->id));
  EXPECT_TRUE(wait_for_no_window(app->pid(), kShortTimeout)) << "the window is still shown";
  ASSERT_TRUE(tray.click(open->id));
  EXPECT_TRUE(wait_for_window(app->pid(), kShortTimeout)) << "the window stayed hidden";

  // The messages entry sends the page to the site's messages page.
  auto messages = tray.entry("Mensajes");
  ASSERT_TRUE(messages);
  std::size_t from = site.mark();
  ASSERT_TRUE(tray.click(messages->id));
  auto taken = site.wait_for(is_pending_event(site_url("/")), kShortTimeout, from);
  ASSERT_TRUE(taken) << site.describe() << app->output();
  EXPECT_EQ((*taken)["target"], site_url("/social/mensajes"));
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/social/mensajes")), kLoadTimeout, from)) << site.describe();

  // "Salir" ends the program at once with code 0, also while close to tray
  // is on.
  const Json close_to_tray = {{"closeToTray", true}, {"muted", true}};
  EXPECT_EQ(reply_text(site.invoke("desktop_social_sync", sync("u-1", 0, close_to_tray))), "null");
  auto quit = tray.entry("Salir");
  ASSERT_TRUE(quit);
  ASSERT_TRUE(tray.click(quit->id));
  EXPECT_EQ(app->wait_exit(kShortTimeout), 0) << app->output();

  // The next start's mute entry is checked from the saved file.
  from = site.mark();
  app.emplace(std::vector<std::string>{});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout, from)) << site.describe()
                                                                                     << app->output();
  auto again = watcher.wait_for_item(kShortTimeout, 1);
  ASSERT_TRUE(again) << app->output();
  TrayItemClient second_tray(*again);
  EXPECT_TRUE(second_tray.wait_for_menu(has_entry("Silenciar notificaciones", 1), kShortTimeout))
      << "mute entry not checked at start";
}

// A settings file that cannot be written (a folder of its name) leaves the
// preferences as they were, from the page as from the tray.
std::size_t threads_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  return 0;
}

// The site page sends ten thousand syncs, a thousand at once (within the bound
// on a document's calls in flight): each is answered, the last one wins, and
// the program's thread count stays where it was. Calls whose
// arguments cannot be read are answered too.
TEST(DesktopSocial, AFloodOfSyncsAndUnreadableCallsAreAllAnswered) {
  SiteWithTray on;
  ASSERT_TRUE(on.start());
  auto& [watcher, site, app, address] = on;
  TrayItemClient tray(*address);
  ASSERT_TRUE(tray.connected());
  EXPECT_EQ(reply_text(site.invoke("desktop_social_sync", sync("u-1", 0, nullptr))), "null") << site.describe();

  const std::size_t before = threads_of(app->pid());
  std::atomic<std::size_t> peak{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), threads_of(app->pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto flood = site.run_script(
      "(async () => { const r = [];"
      " for (let wave = 0; wave < 10; wave++) { const calls = [];"
      " for (let i = 1; i <= 1000; i++) calls.push(window.__VESSMARK_DESKTOP__.invoke('desktop_social_sync', {account: 'u-1', unread: wave * 1000 + i}));"
      " r.push(...await Promise.allSettled(calls)); }"
      " let last = 0; r.forEach((x, i) => { if (x.status === 'fulfilled' && x.value === null) last = i + 1; });"
      " return {settled: r.length, resolved: r.filter(x => x.status === 'fulfilled').length, last}; })()",
      kLoadTimeout);
  done = true;
  sampler.join();
  std::printf("program threads: %zu before the flood, at most %zu during it\n", before, peak.load());
  ASSERT_TRUE(flood && flood->value("ok", false)) << site.describe() << app->output();
  const Json counts = Json::parse(flood->value("text", "{}"));
  EXPECT_EQ(counts["settled"], 10000);
  EXPECT_EQ(counts["resolved"], 10000);
  EXPECT_LE(peak.load(), before + 4);
  EXPECT_TRUE(wait_for_tooltip(tray, "The Vessmark \u00b7 " + std::to_string(counts["last"].get<int>()) +
                                         " mensajes sin leer"))
      << tray.tooltip_title().value_or("<none>");

  auto unreadable = site.run_script(
      "(async () => { let deep = 1; for (let i = 0; i < 200; i++) deep = [deep];"
      " const texts = []; for (const args of [{account: 'a\\ud800b', unread: 1}, {account: 'u-1', unread: deep}])"
      " texts.push(await window.__VESSMARK_DESKTOP__.invoke('desktop_social_sync', args).then(() => 'resolved', (e) => String(e)));"
      " return texts; })()");
  ASSERT_TRUE(unreadable && unreadable->value("ok", false)) << site.describe();
  const Json texts = Json::parse(unreadable->value("text", "[]"));
  ASSERT_EQ(texts.size(), 2u) << texts.dump();
  EXPECT_TRUE(texts[0].get<std::string>().starts_with(
      "invalid args `account` for command `desktop_social_sync`: syntax error while parsing value - invalid "
      "string: surrogate U+D800..U+DBFF"))
      << texts[0];
  EXPECT_TRUE(texts[1].get<std::string>().starts_with(
      "invalid args `unread` for command `desktop_social_sync`: recursion limit exceeded"))
      << texts[1];
}

TEST(DesktopSocial, UnwritableSettingsChangeNothing) {
  std::filesystem::create_directories(app_config_file(kSettingsFile));
  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.started());
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kDefaults) << site.describe()
                                                                                         << app.output();

  auto refused = site.invoke("desktop_social_sync", sync("u-1", 2, {{"muted", true}}));
  ASSERT_TRUE(refused) << site.describe() << app.output();
  EXPECT_FALSE(refused->value("ok", true)) << refused->dump();
  EXPECT_EQ(refused->value("error", ""), std::string(std::strerror(EISDIR)) + " (os error " +
                                             std::to_string(EISDIR) + ")");
  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kDefaults);

  auto address = watcher.wait_for_item(kLoadTimeout);
  ASSERT_TRUE(address) << app.output();
  TrayItemClient tray(*address);
  ASSERT_TRUE(tray.wait_for_menu(has_entry("Silenciar notificaciones", 0), kShortTimeout)) << describe_menu(tray);
  auto mute = tray.entry("Silenciar notificaciones");
  ASSERT_TRUE(mute);
  std::size_t from = site.mark();
  ASSERT_TRUE(tray.click(mute->id)) << app.output();
  // The page is told the unchanged record, after the mark was set back.
  auto told = site.wait_for(is_report("social-preferences"), kShortTimeout, from);
  ASSERT_TRUE(told) << site.describe() << app.output();
  EXPECT_EQ((*told)["detail"], Json::parse(kDefaults));
  EXPECT_EQ(tray.entry("Silenciar notificaciones").value_or(TrayMenuEntry{}).toggle_state, 0) << describe_menu(tray);
  EXPECT_EQ(reply_text(site.invoke("desktop_social_state", Json::object())), kDefaults) << site.describe();
}

}  // namespace
}  // namespace vessmark::e2e
