// Services in order, the tray and its menu, notifications and the credential
// store through the application, on the headless backend.
#include <mutex>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

// Shared by every RecordingService of a test; the mutex lets get() run while hooks may still be
// adding, and get() returns a copy, so the caller reads it outside the lock.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Logs each lifecycle hook under its own name, so one shared Journal shows the order in which the
// app calls its services.
class RecordingService : public Service {
 public:
  RecordingService(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  std::string_view name() const override { return name_; }
  Result<void> on_build(App&) override {
    journal_.add(name_ + " build");
    return {};
  }
  Result<void> on_setup(App&) override {
    journal_.add(name_ + " setup");
    return {};
  }
  // Each service contributes one marker script, letting the test see where service scripts land
  // among the window's initialization scripts.
  std::vector<std::string> page_scripts() const override { return {"/*" + name_ + "*/"}; }
  void on_window_created(App&, const Window& w) override { journal_.add(name_ + " window " + w.label()); }
  void on_activation(App&, const std::vector<std::string>& args, const std::string&) override {
    // Logs args[1] only when exactly one argument follows the program name: {prog, link} logs the
    // link, and any other count logs "?".
    journal_.add(name_ + " activation " + (args.size() == 2 ? args[1] : "?"));
  }
  // Answers every command routed to it by echoing the command's name; returning true tells the app
  // the call was handled.
  bool on_command(App&, const Invoke& call) override {
    call.resolve(OrderedJson(name_ + " took " + call.command()));
    return true;
  }
  void on_exit(App&, int code) override { journal_.add(name_ + " exit " + std::to_string(code)); }

 private:
  std::string name_;
  Journal& journal_;
};

TEST(Services, HooksRunInRegistrationOrderAroundTheSetup) {
  Journal journal;
  HeadlessApp h;
  Builder b;
  b.service(std::make_unique<RecordingService>("single-instance", journal))
      .service(std::make_unique<RecordingService>("deep-link", journal))
      .setup([&](App& app) -> Result<void> {
        journal.add("setup");
        VM_TRY(WebviewWindowBuilder(app, "main", WebviewUrl::app("index.html")).build());
        return {};
      });
  h.start(std::move(b));
  // Index 0 holds a script that is not from these services; the two markers follow in registration
  // order.
  auto scripts = h.backend->webview("main")->config.initialization_scripts;
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[1], "/*single-instance*/");
  EXPECT_EQ(scripts[2], "/*deep-link*/");
  // The part after "plugin:" and before "|" picks the service by name, so this call reaches the
  // deep-link service only.
  auto reply = h.backend->invoke("main", "plugin:deep-link|get_current", OrderedJson::object());
  EXPECT_EQ(reply.value, OrderedJson("deep-link took plugin:deep-link|get_current"));
  auto missing = h.backend->invoke("main", "plugin:nothing|x", OrderedJson::object());
  // A prefix naming no registered service gets the not-found text back as the reply value.
  EXPECT_EQ(missing.value, OrderedJson("Command plugin:nothing|x not found"));
  h.stop();
  // All build hooks run before any setup hook, service setups run before the app's own setup,
  // window hooks follow the window built in that setup, and exit hooks run on stop with code 0.
  EXPECT_EQ(journal.get(),
            (std::vector<std::string>{"single-instance build", "deep-link build",
                                      "single-instance setup", "deep-link setup", "setup",
                                      "single-instance window main", "deep-link window main",
                                      "single-instance exit 0", "deep-link exit 0"}));
}

TEST(Services, NotificationClickActivatesWithItsDeepLink) {
  Journal journal;
  HeadlessApp h;
  Builder b;
  b.service(std::make_unique<RecordingService>("single-instance", journal));
  h.start(std::move(b));
  // The third field is the notification's link: the first notification has one, the second has an
  // empty one.
  ASSERT_TRUE(h.app->show_notification({"Nuevo mensaje", "Hola", "thevessmark://messages/42"}).ok());
  ASSERT_TRUE(h.app->show_notification({"Sin enlace", "x", ""}).ok());
  h.backend->click_notification(0);
  h.backend->click_notification(1);
  // Clicks are handled asynchronously; sync waits for them before the journal is read.
  ASSERT_TRUE(h.backend->sync());
  auto lines = journal.get();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "single-instance activation thevessmark://messages/42"),
            1);
  // Together with the count above, this shows that only the click on the notification with a link
  // activated anything.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("activation") != std::string::npos; }),
            1);
}

// An Error returned from on_build makes Builder::build fail with that same message.
TEST(Services, FailingBuildHookFailsTheBuild) {
  class Refuses : public Service {
    std::string_view name() const override { return "refuses"; }
    Result<void> on_build(App&) override { return Error("another instance runs"); }
  };
  Builder b;
  b.service(std::make_unique<Refuses>());
  auto built = b.build(Context{}, std::make_unique<HeadlessBackend>());
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message(), "another instance runs");
}

// Two plain items, a check item whose checked state the test later clears, a separator, and the
// quit item.
TrayDefinition social_tray() {
  TrayDefinition t;
  t.id = "social-tray";
  t.icon = RgbaImage{{1, 2, 3, 4}, 1, 1};
  t.tooltip = "The Vessmark";
  t.menu = {{MenuEntryKind::Item, "social-messages", "Mensajes"},
            {MenuEntryKind::Check, "social-mute", "Silenciar notificaciones", true, true},
            {MenuEntryKind::Separator},
            {MenuEntryKind::Item, "social-quit", "Salir"}};
  return t;
}

TEST(Tray, ItemsChangeAndEventsReachTheHandlers) {
  HeadlessApp h;
  h.start(Builder{});
  std::vector<std::string> menu_events;
  std::vector<TrayEventKind> tray_events;
  std::mutex mutex;
  auto tray = h.app->create_tray(
      social_tray(),
      [&](App, const TrayEvent& e) {
        std::lock_guard lock(mutex);
        tray_events.push_back(e.kind);
      },
      [&](App, const MenuEvent& e) {
        std::lock_guard lock(mutex);
        menu_events.push_back(e.item_id);
      });
  ASSERT_TRUE(tray.ok()) << tray.error().message();
  // item() finds an entry by id; each change reaches the backend's model, which is read back
  // below.
  ASSERT_TRUE(tray->item("social-messages").set_text("Mensajes (3)").ok());
  ASSERT_TRUE(tray->item("social-mute").set_checked(false).ok());
  ASSERT_TRUE(tray->set_tooltip("The Vessmark - 3 sin leer").ok());
  EXPECT_FALSE(tray->item("social-quit").set_checked(true).ok());  // not a check item
  // An id that is not in the menu is an error, not a new entry.
  EXPECT_FALSE(tray->item("nope").set_text("x").ok());
  auto model = h.backend->tray("social-tray");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->definition.menu[0].text, "Mensajes (3)");
  EXPECT_FALSE(model->definition.menu[1].checked);
  EXPECT_EQ(model->definition.tooltip, "The Vessmark - 3 sin leer");
  // Events injected at the backend reach the handlers given to create_tray; here the quit item
  // only produces an event.
  h.backend->menu_event("social-tray", "social-quit");
  h.backend->tray_event(TrayEvent{"social-tray", TrayEventKind::DoubleClick});
  // The lock is held for the assertions, so no late handler can write while the vectors are being
  // read.
  std::lock_guard lock(mutex);
  EXPECT_EQ(menu_events, (std::vector<std::string>{"social-quit"}));
  EXPECT_EQ(tray_events, (std::vector<TrayEventKind>{TrayEventKind::DoubleClick}));
}

TEST(Tray, CreationFailureAndDuplicateIdAreErrors) {
  HeadlessApp h;
  h.start(Builder{});
  // An injected failure stays until it is cleared, so only the create after
  // clear_operation_failure succeeds.
  h.backend->fail_operation("create_tray", "no status area");
  auto failed = h.app->create_tray(social_tray(), {}, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no status area");
  h.backend->clear_operation_failure("create_tray");
  ASSERT_TRUE(h.app->create_tray(social_tray(), {}, {}).ok());
  // A second tray with an id that is already in use is refused.
  EXPECT_FALSE(h.app->create_tray(social_tray(), {}, {}).ok());
}

TEST(Credentials, EntriesByServiceAndUserWithErrorKinds) {
  HeadlessApp h;
  h.start(Builder{});
  auto missing = h.app->credential_get("svc", "a");
  ASSERT_FALSE(missing.ok());
  // Credential errors carry a kind as well as a text; a missing entry gives NoEntry, and so does a
  // second delete.
  EXPECT_EQ(missing.error().kind, CredentialErrorKind::NoEntry);
  EXPECT_EQ(missing.error().message, "No matching credential found");
  ASSERT_TRUE(h.app->credential_set("svc", "a", "secret").ok());
  EXPECT_EQ(h.app->credential_get("svc", "a").value(), "secret");
  EXPECT_FALSE(h.app->credential_get("svc", "b").ok());
  ASSERT_TRUE(h.app->credential_delete("svc", "a").ok());
  EXPECT_EQ(h.app->credential_delete("svc", "a").error().kind, CredentialErrorKind::NoEntry);
  // Later credential calls fail with this error, whose message is built by
  // credential_no_storage_access_text.
  h.backend->fail_credentials(
      CredentialError{CredentialErrorKind::NoStorageAccess, credential_no_storage_access_text("locked")});
  auto locked = h.app->credential_set("svc", "a", "x");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().message, "Couldn't access platform storage: locked");
}

TEST(Notifications, RecordedClearedAndFailures) {
  HeadlessApp h;
  h.start(Builder{});
  // Notifications start out enabled on the headless backend, and the flag follows
  // set_notifications_enabled.
  ASSERT_TRUE(h.app->notifications_enabled().value());
  h.backend->set_notifications_enabled(false);
  EXPECT_FALSE(h.app->notifications_enabled().value());
  ASSERT_TRUE(h.app->clear_notifications().ok());
  EXPECT_EQ(h.backend->notification_clears(), 1u);
  // A show that fails is not recorded, so the list of notifications stays empty.
  h.backend->fail_operation("show_notification", "no daemon");
  auto r = h.app->show_notification({"t", "b", ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no daemon");
  EXPECT_TRUE(h.backend->notifications().empty());
  // App::open_url reaches the backend without any Opener service, since none is registered here.
  ASSERT_TRUE(h.app->open_url("https://example.com/").ok());
  EXPECT_EQ(h.backend->opened_urls(), (std::vector<std::string>{"https://example.com/"}));
}

}  // namespace
}  // namespace vessmark::framework::testing
