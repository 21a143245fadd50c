// The site page's social commands on a running application (headless
// backend): the sync of account, unread count and preferences, and
// notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "social/social_commands.h"
#include "social_app.h"

namespace vessmark::social {
namespace {

using namespace testing;
namespace fw = framework;

// A link that desktop_notify accepts, used as the default in the tests below.
constexpr const char* kLink = "thevessmark://user/abc";

class SocialCommands : public SocialApp {
 protected:
  // The defaults send a "messages" notification to kLink with Spanish texts (english false).
  PageReply notify(const std::string& account, const std::string& id, const OrderedJson& category = "messages",
                   const std::string& link = kLink, bool english = false) {
    return call("desktop_notify",
                {{"account", account}, {"id", id}, {"category", category}, {"deepLink", link}, {"english", english}});
  }
  // Number of toasts the headless backend has shown so far.
  std::size_t shown() { return backend().notifications().size(); }
  std::string item_text(std::string_view id) {
    auto model = tray();
    return entry(model, id)->text;
  }
  std::string tooltip() { return tray().definition.tooltip; }
  // Success for these commands is a resolved reply whose value is null.
  void expect_null(const PageReply& reply) {
    ASSERT_TRUE(reply.resolved()) << reply_text(reply);
    EXPECT_TRUE(reply.value.is_null()) << reply.value.dump();
  }
  void expect_error(const PageReply& reply, const std::string& text) {
    ASSERT_TRUE(reply.rejected()) << reply.value.dump();
    EXPECT_EQ(reply_text(reply), text);
  }
};

// Reads the "Threads:" line of /proc/self/status, or gives 0 if there is none. From
// "Threads:\t12", substr(8) is "\t12", and stoul skips the tab to give 12.
std::size_t process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  return 0;
}

// A page that sends ten thousand syncs at once: each is answered, the last
// one sent is the one the tray shows, and the calls wait for their turn
// without a thread each.
TEST_F(SocialCommands, AFloodOfSyncsIsAnsweredInOrderOnABoundedNumberOfThreads) {
  start_on_site();
  // The first sync runs before counting, so any threads it starts are already in before.
  expect_null(sync("a", 0));
  const std::size_t before = process_threads();
  constexpr int kCalls = 10000;
  std::vector<std::shared_future<PageReply>> replies;
  replies.reserve(kCalls);
  for (int i = 1; i <= kCalls; ++i)
    replies.push_back(backend().invoke_async("main", "desktop_social_sync", {{"account", "a"}, {"unread", i}}));
  // peak starts with the count taken after queuing. One thread per call would push it thousands
  // above before.
  std::atomic<std::size_t> peak{process_threads()};
  std::atomic<bool> done{false};
  std::thread sampler([&] {  // one more thread, counted
    while (!done) {
      peak = std::max(peak.load(), process_threads());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& reply : replies) reply.wait();
  done = true;
  sampler.join();
  std::printf("threads: %zu before the flood, at most %zu during it\n", before, peak.load());
  int answered = 0;
  // A shared_future may be read with get more than once, so both checks read the same reply.
  for (auto& reply : replies) answered += reply.get().resolved() && reply.get().value.is_null();
  EXPECT_EQ(answered, kCalls);
  // The four extra threads allowed include the sampler itself.
  EXPECT_LE(peak.load(), before + 4);
  // The last unread sent, 10000, is what the tray shows, so the calls were applied in the order
  // they were sent.
  EXPECT_EQ(item_text(kMessagesItem), "Mensajes (10000)");
  EXPECT_EQ(tooltip(), "The Vessmark \u00b7 10000 mensajes sin leer");
}

TEST_F(SocialCommands, TheShellPageMayNotUseThem) {
  start();  // the main webview shows the local shell page
  // All three commands are refused with the same text, and neither the notifications nor the tray
  // change.
  const std::string text(kRequiresSiteDocumentText);
  expect_error(call("desktop_social_state"), text);
  expect_error(sync("a", 1), text);
  expect_error(notify("a", "1"), text);
  EXPECT_EQ(backend().notification_clears(), 0u);
  EXPECT_EQ(item_text(kMessagesItem), "Mensajes");
}

TEST_F(SocialCommands, StateAnswersTheRecordInMemoryNotTheFile) {
  // Only the file present at start is loaded. The second write, made after start, must not show in
  // the state.
  write_settings("{\"groups\":false}");
  start_on_site();
  write_settings("{\"muted\":true}");
  auto reply = call("desktop_social_state");
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  // groups is false from the first file, and muted stays false despite the second file. Keys come
  // in the record's field order.
  EXPECT_EQ(reply.value.dump(),
            "{\"closeToTray\":false,\"muted\":false,\"messages\":true,\"mentions\":true,\"groups\":false,"
            "\"events\":true}");
}

// One sync case: the arguments, the expected error (empty when accepted), and the tray item text
// and tooltip expected after success.
struct SyncCase {
  const char* name;
  OrderedJson args;
  std::string error;  // empty: accepted
  std::string item;
  std::string tooltip;
};

class SocialSyncArgs : public SocialCommands, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SocialSyncArgs, LimitsAndTrayTexts) {
  const auto& c = GetParam();
  start_on_site();
  auto reply = call("desktop_social_sync", c.args);
  // A refused sync leaves the tray at its start texts and clears no notifications.
  if (c.error.empty()) {
    expect_null(reply);
    EXPECT_EQ(item_text(kMessagesItem), c.item);
    EXPECT_EQ(tooltip(), c.tooltip);
  } else {
    expect_error(reply, c.error);
    EXPECT_EQ(item_text(kMessagesItem), "Mensajes");
    EXPECT_EQ(tooltip(), "The Vessmark");
    EXPECT_EQ(backend().notification_clears(), 0u);
  }
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Prefix of every error for an unread value that does not decode as u32.
const std::string kBadUnread = "invalid args `unread` for command `desktop_social_sync`: ";

// Unread is accepted up to 1000000. The account is limited to 100 bytes counted in bytes, not
// characters. Arguments are checked in the order account, unread, preferences, and the first
// failure is the answer: missing_account_first reports account even though its unread of -1 is
// also bad. A null preferences value counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocialSyncArgs,
    ::testing::Values(
        SyncCase{"zero", {{"account", "a"}, {"unread", 0}}, "", "Mensajes", "The Vessmark"},
        SyncCase{"one", {{"account", "a"}, {"unread", 1}}, "", "Mensajes (1)",
                 "The Vessmark \u00b7 1 mensajes sin leer"},
        SyncCase{"largest", {{"account", "a"}, {"unread", 1000000}}, "", "Mensajes (1000000)",
                 "The Vessmark \u00b7 1000000 mensajes sin leer"},
        SyncCase{"too_many", {{"account", "a"}, {"unread", 1000001}}, "Invalid social state", "", ""},
        SyncCase{"u32_max", {{"account", "a"}, {"unread", 4294967295u}}, "Invalid social state", "", ""},
        SyncCase{"account_100_bytes", {{"account", std::string(100, 'x')}, {"unread", 2}}, "", "Mensajes (2)",
                 "The Vessmark \u00b7 2 mensajes sin leer"},
        SyncCase{"account_101_bytes", {{"account", std::string(101, 'x')}, {"unread", 2}}, "Invalid social state",
                 "", ""},
        SyncCase{"account_102_bytes_in_34_chars", {{"account", repeat("\u20ac", 34)}, {"unread", 2}},
                 "Invalid social state", "", ""},
        SyncCase{"empty_account", {{"account", ""}, {"unread", 0}}, "", "Mensajes", "The Vessmark"},
        SyncCase{"negative", {{"account", "a"}, {"unread", -1}},
                 kBadUnread + "invalid value: integer `-1`, expected u32", "", ""},
        SyncCase{"fraction", {{"account", "a"}, {"unread", 2.5}},
                 kBadUnread + "invalid type: floating point `2.5`, expected u32", "", ""},
        SyncCase{"text", {{"account", "a"}, {"unread", "3"}},
                 kBadUnread + "invalid type: string \"3\", expected u32", "", ""},
        SyncCase{"missing_unread", {{"account", "a"}},
                 kBadUnread + "command desktop_social_sync missing required key unread", "", ""},
        SyncCase{"missing_account_first", {{"unread", -1}},
                 "invalid args `account` for command `desktop_social_sync`: command desktop_social_sync "
                 "missing required key account",
                 "", ""},
        SyncCase{"account_not_text", {{"account", 7}, {"unread", 0}},
                 "invalid args `account` for command `desktop_social_sync`: invalid type: integer `7`, "
                 "expected a string",
                 "", ""},
        SyncCase{"preferences_of_seven", {{"account", "a"}, {"unread", 0}, {"preferences", OrderedJson::array({true, true, true, true, true, true, true})}},
                 "invalid args `preferences` for command `desktop_social_sync`: invalid length 7, expected "
                 "fewer elements in array",
                 "", ""},
        SyncCase{"preferences_text", {{"account", "a"}, {"unread", 0}, {"preferences", "muted"}},
                 "invalid args `preferences` for command `desktop_social_sync`: invalid type: string "
                 "\"muted\", expected struct SocialPreferences",
                 "", ""},
        SyncCase{"preferences_unknown_key", {{"account", "a"}, {"unread", 0}, {"preferences", {{"sound", true}}}},
                 "invalid args `preferences` for command `desktop_social_sync`: unknown field `sound`, "
                 "expected one of `closeToTray`, `muted`, `messages`, `mentions`, `groups`, `events`",
                 "", ""},
        SyncCase{"preferences_null", {{"account", "a"}, {"unread", 0}, {"preferences", nullptr}}, "", "Mensajes",
                 "The Vessmark"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first sync counts as an account change even for "", giving one clear. "" again with another
// unread is no change, "a" is a change (2), and "a" again is not.
TEST_F(SocialCommands, OnlyAnAccountChangeClearsTheToasts) {
  start_on_site();
  expect_null(sync("", 0));
  EXPECT_EQ(backend().notification_clears(), 1u);
  expect_null(sync("", 3));
  EXPECT_EQ(backend().notification_clears(), 1u);
  expect_null(sync("a", 3));
  EXPECT_EQ(backend().notification_clears(), 2u);
  expect_null(sync("a", 0));
  EXPECT_EQ(backend().notification_clears(), 2u);
}

// A failing clear does not reject the sync, and the tray still updates to 4.
TEST_F(SocialCommands, AFailedClearIsIgnored) {
  start_on_site();
  backend().fail_operation("clear_notifications", "no history");
  expect_null(sync("a", 4));
  EXPECT_EQ(item_text(kMessagesItem), "Mensajes (4)");
}

// With no file at start, preferences equal to the defaults write nothing. Different preferences
// write exactly their serialized form and take effect in the application.
TEST_F(SocialCommands, EqualPreferencesAreNotWrittenAndDifferentOnesAre) {
  start_on_site();
  expect_null(sync("a", 0, SocialPreferences{}));
  EXPECT_FALSE(settings().has_value());
  SocialPreferences close_to_tray;
  close_to_tray.closeToTray = true;
  expect_null(sync("a", 0, close_to_tray));
  EXPECT_EQ(settings(), social_preferences_json(close_to_tray));
  EXPECT_TRUE(close_to_tray_enabled(app()));
  // A sync with new preferences sends no page event.
  for (const auto& script : backend().evaluated_scripts("main"))
    EXPECT_EQ(script.find("vessmark:social-preferences"), std::string::npos) << script;
  auto state = call("desktop_social_state");
  EXPECT_EQ(state.value, OrderedJson::parse(social_preferences_json(close_to_tray)));
}

// The array maps onto the fields by position: [false, true] sets closeToTray false and muted true,
// and the other four keep their default true.
TEST_F(SocialCommands, PreferencesInArrayForm) {
  start_on_site();
  expect_null(call("desktop_social_sync",
                   {{"account", "a"}, {"unread", 0}, {"preferences", OrderedJson::array({false, true})}}));
  EXPECT_TRUE(mute_checked());
  EXPECT_EQ(settings(), social_preferences_json(SocialPreferences{false, true, true, true, true, true}));
}

TEST_F(SocialCommands, SyncPutsTheMuteMarkBackInStep) {
  start_on_site();
  // The tray's mute item is checked directly, out of step with the stored preferences, which are
  // unmuted.
  ASSERT_TRUE(app().get_tray(std::string(kTrayId))->item(std::string(kMuteItem)).set_checked(true).ok());
  expect_null(sync("a", 0));
  EXPECT_FALSE(mute_checked());
}

// The account change is applied before the preferences are saved. When the save fails, the reply
// carries the OS error, but the account stays changed; only the tray and the preferences keep
// their old state.
TEST_F(SocialCommands, AFailedSaveKeepsTheAccountChangeButNotThePreferences) {
  start_on_site();
  expect_null(sync("a", 2));
  expect_null(notify("a", "n1"));
  ASSERT_EQ(shown(), 1u);
  block_config_folder();
  SocialPreferences muted;
  muted.muted = true;
  auto reply = sync("b", 5, muted);
  ASSERT_TRUE(reply.rejected());
  EXPECT_NE(reply_text(reply).find("(os error "), std::string::npos) << reply_text(reply);
  // The tray is left as it was, the preferences too.
  EXPECT_EQ(item_text(kMessagesItem), "Mensajes (2)");
  EXPECT_FALSE(mute_checked());
  EXPECT_EQ(call("desktop_social_state").value, OrderedJson::parse(social_preferences_json(SocialPreferences{})));
  // The new account stands: its toasts are let through, the old account's are
  // not, and the old account's toasts were cleared with the change.
  EXPECT_EQ(backend().notification_clears(), 2u);
  expect_null(notify("a", "n2"));
  EXPECT_EQ(shown(), 1u);
  expect_null(notify("b", "n1"));
  EXPECT_EQ(shown(), 2u);
  // The same account again is no account change.
  expect_null(sync("b", 5));
  EXPECT_EQ(backend().notification_clears(), 2u);
}

// One failing tray step, with the item text and tooltip expected once it has failed.
struct TrayFailure {
  const char* operation;
  std::string item;
  std::string tooltip;
};

class SocialSyncTrayFailure : public SocialCommands, public ::testing::WithParamInterface<TrayFailure> {};

// Steps run in the order mute check, item text, tooltip. The first failure is the answer and later
// steps are skipped, but the account change has already happened.
TEST_P(SocialSyncTrayFailure, TheFirstFailureIsTheAnswerAndTheRestIsSkipped) {
  const auto& c = GetParam();
  start_on_site();
  backend().fail_operation(c.operation, "tray gone");
  expect_error(sync("a", 9), "tray gone");
  EXPECT_EQ(item_text(kMessagesItem), c.item);
  EXPECT_EQ(tooltip(), c.tooltip);
  // The account change itself is done.
  backend().clear_operation_failure(c.operation);
  expect_null(notify("a", "x"));
  EXPECT_EQ(shown(), 1u);
}

// Only a failing tooltip step comes after the item text has been set, so only that case sees
// "Mensajes (9)".
INSTANTIATE_TEST_SUITE_P(
    Steps, SocialSyncTrayFailure,
    ::testing::Values(TrayFailure{"set_menu_item_checked", "Mensajes", "The Vessmark"},
                      TrayFailure{"set_menu_item_text", "Mensajes", "The Vessmark"},
                      TrayFailure{"set_tray_tooltip", "Mensajes (9)", "The Vessmark"}),
    [](const auto& info) { return std::string(info.param.operation); });

// ---- desktop_notify

struct NotifyCase {
  const char* name;
  std::string id;
  OrderedJson category;
  std::string link;
  std::string error;
};

// Fixture for desktop_notify requests that must be refused.
class SocialNotifyRequest : public SocialCommands, public ::testing::WithParamInterface<NotifyCase> {};

// The settings mute notifications, so these errors show that validation comes before the mute
// filter.
TEST_P(SocialNotifyRequest, InvalidRequestsAreErrorsEvenWhileMuted) {
  const auto& c = GetParam();
  write_settings("{\"muted\":true}");
  start_on_site();
  expect_null(sync("a", 0));
  expect_error(notify("a", c.id, c.category, c.link), c.error);
  EXPECT_EQ(shown(), 0u);
}

// Prefix of every error for a category that does not decode.
const std::string kBadCategory = "invalid args `category` for command `desktop_notify`: ";

// The link limit is 250 bytes. The 19-byte scheme and kind prefix plus 232 letters is 251 bytes
// and fails as invalid. With 231 letters it is 250 bytes, passes the length check and is refused
// at the destination check. A category is a lowercase name or a map whose single key maps to null.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocialNotifyRequest,
    ::testing::Values(
        NotifyCase{"empty_id", "", "messages", kLink, "Invalid notification"},
        NotifyCase{"id_201_bytes", std::string(201, 'i'), "messages", kLink, "Invalid notification"},
        NotifyCase{"link_251_bytes", "1", "messages", "thevessmark://user/" + std::string(232, 'a'),
                   "Invalid notification"},
        NotifyCase{"link_250_bytes", "1", "messages", "thevessmark://user/" + std::string(231, 'a'),
                   "Invalid notification destination"},
        NotifyCase{"empty_link", "1", "messages", "", "Invalid notification link"},
        NotifyCase{"relative_link", "1", "messages", "user/abc", "Invalid notification link"},
        NotifyCase{"other_scheme", "1", "messages", "https://thevessmark.com/u/abc",
                   "Invalid notification destination"},
        NotifyCase{"query", "1", "messages", "thevessmark://user/abc?x=1", "Invalid notification destination"},
        NotifyCase{"fragment", "1", "messages", "thevessmark://user/abc#x", "Invalid notification destination"},
        NotifyCase{"port", "1", "messages", "thevessmark://user:8/abc", "Invalid notification destination"},
        NotifyCase{"unknown_kind", "1", "messages", "thevessmark://profile/abc",
                   "Invalid notification destination"},
        NotifyCase{"capitalised_variant", "1", "Events", kLink,
                   kBadCategory + "unknown variant `Events`, expected one of `messages`, `mentions`, `groups`, `events`"},
        NotifyCase{"map_with_value", "1", {{"events", 1}}, kLink,
                   kBadCategory + "invalid type: integer `1`, expected unit"},
        NotifyCase{"empty_map", "1", OrderedJson::object(), kLink,
                   kBadCategory + "invalid value: map, expected map with a single key"},
        NotifyCase{"two_keys", "1", {{"events", nullptr}, {"groups", nullptr}}, kLink,
                   kBadCategory + "invalid value: map, expected map with a single key"},
        NotifyCase{"number", "1", 3, kLink, kBadCategory + "invalid type: integer `3`, expected string or map"},
        NotifyCase{"array", "1", OrderedJson::array({"events"}), kLink,
                   kBadCategory + "invalid type: sequence, expected string or map"},
        NotifyCase{"null", "1", nullptr, kLink, kBadCategory + "invalid type: null, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are checked in the order account, id, category, deepLink, english, and the first
// bad one names the error.
TEST_F(SocialCommands, MissingOrIllTypedArgumentsInTheirOrder) {
  start_on_site();
  expect_error(call("desktop_notify", {{"id", 5}}),
               "invalid args `account` for command `desktop_notify`: command desktop_notify missing required key "
               "account");
  expect_error(call("desktop_notify", {{"account", "a"}, {"id", 5}}),
               "invalid args `id` for command `desktop_notify`: invalid type: integer `5`, expected a string");
  expect_error(call("desktop_notify", {{"account", "a"}, {"id", "1"}, {"category", "events"}, {"deepLink", kLink}}),
               "invalid args `english` for command `desktop_notify`: command desktop_notify missing required key "
               "english");
  expect_error(call("desktop_notify",
                    {{"account", "a"}, {"id", "1"}, {"category", "events"}, {"deepLink", kLink}, {"english", 1}}),
               "invalid args `english` for command `desktop_notify`: invalid type: integer `1`, expected a boolean");
}

// 200 bytes is the longest id accepted. The link's scheme is matched without regard to case and
// stored in lowercase.
TEST_F(SocialCommands, AnIdOfTwoHundredBytesAndALinkInCapitalsPass) {
  start_on_site();
  expect_null(sync("a", 0));
  expect_null(notify("a", std::string(200, 'i'), "messages", "THEVESSMARK://user/abc"));
  ASSERT_EQ(shown(), 1u);
  EXPECT_EQ(backend().notifications()[0].deep_link, "thevessmark://user/abc");
  // The toast document launches the serialized link, not the page's text.
  EXPECT_EQ(backend().notifications()[0].toast,
            "<toast activationType=\"protocol\" launch=\"thevessmark://user/abc\"><visual><binding "
            "template=\"ToastGeneric\"><text>The Vessmark</text><text>Tienes un nuevo mensaje privado</text>"
            "</binding></visual><audio silent=\"true\"/></toast>");
}

// The body text depends on the category and the english flag; the title is the same for all.
TEST_F(SocialCommands, ToastTextsByCategoryAndLanguage) {
  start_on_site();
  expect_null(sync("a", 0));
  struct Text {
    const char* category;
    bool english;
    const char* body;
  };
  const Text texts[] = {{"messages", false, "Tienes un nuevo mensaje privado"},
                        {"messages", true, "You have a new private message"},
                        {"mentions", false, "Te mencionaron en la comunidad"},
                        {"mentions", true, "You were mentioned in the community"},
                        {"groups", false, "Hay un nuevo mensaje en tu grupo"},
                        {"groups", true, "Your group has a new message"},
                        {"events", false, "Hay un nuevo evento"},
                        {"events", true, "A new event is available"}};
  int n = 0;
  for (const auto& t : texts) {
    expect_null(notify("a", "id" + std::to_string(n++), t.category, "thevessmark://post/p-1", t.english));
  }
  auto all = backend().notifications();
  ASSERT_EQ(all.size(), std::size(texts));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].title, "The Vessmark");
    EXPECT_EQ(all[i].body, texts[i].body) << i;
    EXPECT_EQ(all[i].deep_link, "thevessmark://post/p-1");
  }
}

// A single-key map with a null value selects the same body as the plain name "events" with english
// set.
TEST_F(SocialCommands, ACategoryAsASingleKeyMap) {
  start_on_site();
  expect_null(sync("a", 0));
  expect_null(notify("a", "1", {{"events", nullptr}}, kLink, true));
  ASSERT_EQ(shown(), 1u);
  EXPECT_EQ(backend().notifications()[0].body, "A new event is available");
}

// One case where a notification is filtered out: the account synced before it (none for no sync),
// the account named by the notification, and the settings file at start.
struct FilterCase {
  const char* name;
  std::optional<std::string> synced_account;  // none: no sync before
  std::string account;
  std::string settings;  // social-settings.json at start; empty: none
};

class SocialNotifyFilter : public SocialCommands, public ::testing::WithParamInterface<FilterCase> {};

// A filtered notification resolves to null and its id is not recorded. After a sync with default
// preferences (unmuted, every category on), the same id is shown.
TEST_P(SocialNotifyFilter, FilteredOutIsNullAndNotRemembered) {
  const auto& c = GetParam();
  if (!c.settings.empty()) write_settings(c.settings);
  start_on_site();
  if (c.synced_account) expect_null(sync(*c.synced_account, 0));
  expect_null(notify(c.account, "n-1", "groups"));
  EXPECT_EQ(shown(), 0u);
  // Once the filter lets it through, the same id is shown.
  expect_null(sync("a", 0, SocialPreferences{}));
  expect_null(notify("a", "n-1", "groups"));
  EXPECT_EQ(shown(), 1u);
}

// Accounts are compared exactly, so "A" and "a" differ. An empty synced account lets nothing
// through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocialNotifyFilter,
    ::testing::Values(FilterCase{"before_first_sync", std::nullopt, "a", ""},
                      FilterCase{"empty_account", std::string(""), "", ""},
                      FilterCase{"other_account", std::string("b"), "a", ""},
                      FilterCase{"account_differs_in_case", std::string("A"), "a", ""},
                      FilterCase{"muted", std::string("a"), "a", "{\"muted\":true}"},
                      FilterCase{"category_off", std::string("a"), "a", "{\"groups\":false}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are remembered per account, and the history starts empty after every account change,
// including a change back to "a".
TEST_F(SocialCommands, AnIdIsShownOncePerAccount) {
  start_on_site();
  expect_null(sync("a", 0));
  expect_null(notify("a", "same"));
  expect_null(notify("a", "same"));
  EXPECT_EQ(shown(), 1u);
  expect_null(sync("b", 0));
  expect_null(notify("b", "same"));
  EXPECT_EQ(shown(), 2u);
  // Back to the first account: a fresh history again.
  expect_null(sync("a", 0));
  expect_null(notify("a", "same"));
  EXPECT_EQ(shown(), 3u);
}

// The history holds 256 ids. After id-0 to id-256 (257 ids), id-0 has been dropped while id-1 is
// still remembered, so only id-0 shows again, making 258.
TEST_F(SocialCommands, TheOldestOf257IdsIsForgotten) {
  start_on_site();
  expect_null(sync("a", 0));
  for (int i = 0; i <= 256; ++i) expect_null(notify("a", "id-" + std::to_string(i)));
  ASSERT_EQ(shown(), 257u);
  expect_null(notify("a", "id-1"));
  EXPECT_EQ(shown(), 257u);
  expect_null(notify("a", "id-0"));
  EXPECT_EQ(shown(), 258u);
}

// With notifications disabled, the first attempt is rejected with the message and its id is
// recorded. The retry then resolves to null without a toast.
TEST_F(SocialCommands, NotificationsOffAnswersOnceThenTheIdIsRemembered) {
  start_on_site();
  expect_null(sync("a", 0));
  backend().set_notifications_enabled(false);
  expect_error(notify("a", "1"), "Windows notifications are disabled for The Vessmark");
  expect_null(notify("a", "1"));
  EXPECT_EQ(shown(), 0u);
}

struct PlatformFailure {
  const char* operation;
};

class SocialNotifyPlatformFailure : public SocialCommands,
                                    public ::testing::WithParamInterface<PlatformFailure> {};

// A failure in either step rejects with the backend's text and still records the id. Id "1"
// therefore stays suppressed after the failure is cleared, while "2" shows.
TEST_P(SocialNotifyPlatformFailure, AnswersTheTextAndRemembersTheId) {
  start_on_site();
  expect_null(sync("a", 0));
  backend().fail_operation(GetParam().operation, "service unavailable");
  expect_error(notify("a", "1"), "service unavailable");
  backend().clear_operation_failure(GetParam().operation);
  expect_null(notify("a", "1"));
  EXPECT_EQ(shown(), 0u);
  expect_null(notify("a", "2"));
  EXPECT_EQ(shown(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, SocialNotifyPlatformFailure,
                         ::testing::Values(PlatformFailure{"notifications_enabled"},
                                           PlatformFailure{"show_notification"}),
                         [](const auto& info) { return std::string(info.param.operation); });

// Eight concurrent calls with the same id are expected to yield exactly one toast.
TEST_F(SocialCommands, ConcurrentNotificationsOfOneIdShowOneToast) {
  start_on_site();
  expect_null(sync("a", 0));
  std::vector<std::shared_future<PageReply>> replies;
  for (int i = 0; i < 8; ++i) {
    replies.push_back(backend().invoke_async(
        "main", "desktop_notify",
        {{"account", "a"}, {"id", "same"}, {"category", "messages"}, {"deepLink", kLink}, {"english", false}}));
  }
  for (auto& r : replies) expect_null(r.get());
  EXPECT_EQ(shown(), 1u);
}

}  // namespace
}  // namespace vessmark::social
