// The command channel end to end on the headless backend: the authority
// check, handler dispatch, replies bound to the calling document.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

using platform::headless::CallOptions;

struct ChannelTest : ::testing::Test {
  HeadlessApp h;
  std::atomic<int> handler_calls{0};
  std::mutex mutex;
  std::vector<Invoke> held;
  std::vector<int> turns;
  std::atomic<int> turns_running{0};
  std::atomic<int> max_turns_running{0};
  std::promise<void> met;

  // Starts with a window "main" on the local shell page; the handler answers
  // "echo" with its arguments, holds "hold" unanswered, and takes nothing else.
  void start(std::shared_ptr<CommandAuthority> authority = admit_all()) {
    Builder b;
    b.invoke_handler([this](Invoke call) {
      ++handler_calls;
      if (call.command() == "echo") {
        call.resolve(std::get<OrderedJson>(call.body()));
        return true;
      }
      if (call.command() == "read_p") {
        auto p = call.required_arg("p");
        if (p.ok())
          call.resolve(p.value());
        else
          call.reject(OrderedJson(p.error().message()));
        return true;
      }
      // Answers (or not) from a task that keeps its copy of the call a while
      // longer: the task is the last to let go of it.
      if (call.command() == "late" || call.command() == "late_unanswered") {
        call.app().spawn([call] {
          if (call.command() == "late") call.resolve(OrderedJson("late"));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        return true;
      }
      // Runs as the call's task: records its turn and how many such tasks
      // run at once.
      if (call.command() == "turn") {
        call.spawn([this, call] {
          const int running = ++turns_running;
          int seen = max_turns_running.load();
          while (running > seen && !max_turns_running.compare_exchange_weak(seen, running)) {}
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          {
            std::lock_guard lock(mutex);
            turns.push_back(std::get<OrderedJson>(call.body())["n"].get<int>());
          }
          --turns_running;
          call.resolve(OrderedJson(nullptr));
        });
        return true;
      }
      // The first "meet" waits for the second one's task.
      if (call.command() == "meet") {
        call.spawn([this, call] {
          if (std::get<OrderedJson>(call.body())["first"].get<bool>())
            call.resolve(OrderedJson(met.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready));
          else {
            met.set_value();
            call.resolve(OrderedJson(true));
          }
        });
        return true;
      }
      if (call.command() == "hold") {
        std::lock_guard lock(mutex);
        held.push_back(call);
        return true;
      }
      return false;
    });
    b.setup(main_window_setup());
    Context c;
    c.authority = std::move(authority);
    h.start(std::move(b), std::move(c));
  }
};

TEST_F(ChannelTest, AdmittedCallReachesHandlerAndResolves) {
  start();
  auto reply = h.backend->invoke("main", "echo", OrderedJson{{"a", 1}});
  ASSERT_TRUE(reply.resolved()) << reply.value.dump();
  EXPECT_EQ(reply.value, (OrderedJson{{"a", 1}}));
}

TEST_F(ChannelTest, RefusedByAuthorityBeforeAnyHandlerRuns) {
  start(std::make_shared<FnAuthority>([](const AccessRequest& r) { return r.command != "echo"; }));
  auto reply = h.backend->invoke("main", "echo", OrderedJson::object());
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson("Command echo not allowed by ACL"));
  EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(ChannelTest, NameNoHandlerTakesIsNotFound) {
  start();
  auto reply = h.backend->invoke("main", "Echo", OrderedJson::object());
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson("Command Echo not found"));
}

TEST_F(ChannelTest, ReplyToDocumentThatNavigatedAwayIsDropped) {
  start();
  auto pending = h.backend->invoke_async("main", "hold", OrderedJson::object());
  ASSERT_TRUE(h.backend->sync());
  ASSERT_TRUE(h.backend->load("main", "vessmark://localhost/other.html").allowed);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(held.size(), 1u);
    held.front().resolve(OrderedJson("late"));
    held.clear();
  }
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(pending.get().kind, PageReply::Kind::Dropped);
}

// A navigation that fails before a new document arrives (an unreachable site)
// leaves the page in place, and the page keeps calling and receiving replies,
// also to calls it made while the navigation was under way.
TEST_F(ChannelTest, DocumentKeepsItsChannelWhenANavigationFails) {
  start();
  auto pending = h.backend->invoke_async("main", "hold", OrderedJson::object());
  ASSERT_TRUE(h.backend->sync());
  h.backend->fail_urls_starting_with("https://site.example/", web_error::kHostNameNotResolved);
  ASSERT_TRUE(h.backend->load("main", "https://site.example/").allowed);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(held.size(), 1u);
    held.front().resolve(OrderedJson("kept"));
    held.clear();
  }
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto earlier = pending.get();
  ASSERT_TRUE(earlier.resolved());
  EXPECT_EQ(earlier.value, OrderedJson("kept"));
  auto reply = h.backend->invoke("main", "echo", OrderedJson{{"b", 2}});
  ASSERT_TRUE(reply.resolved()) << reply.value.dump();
  EXPECT_EQ(reply.value, (OrderedJson{{"b", 2}}));
}

// The backend's responder may hold native handles: whichever thread lets go
// of the call last, the responder is destroyed on the loop thread.
TEST_F(ChannelTest, ResponderIsReleasedOnTheLoopThread) {
  start();
  for (const char* command : {"late", "late_unanswered"}) {
    SCOPED_TRACE(command);
    std::promise<std::thread::id> released;
    CallOptions options;
    options.responder_released = [&released] { released.set_value(std::this_thread::get_id()); };
    auto reply = h.backend->invoke("main", command, OrderedJson::object(), options);
    EXPECT_EQ(reply.kind, std::string(command) == "late" ? PageReply::Kind::Resolved : PageReply::Kind::Rejected);
    auto on = released.get_future();
    ASSERT_EQ(on.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(on.get(), h.loop.get_id());
  }
}

struct ArgsTextCase {
  const char* name;
  std::string args_text;
  PageReply::Kind kind;
  OrderedJson value;
};

class ArgsText : public ChannelTest, public ::testing::WithParamInterface<ArgsTextCase> {};

// A page of a site runs its calls' tasks one at a time, in the order it sent
// them, however many it sends at once.
TEST_F(ChannelTest, CallsOfASitePageRunOneAfterAnotherInTheirOrder) {
  start();
  ASSERT_TRUE(h.backend->load("main", "https://site.example/").allowed);
  std::vector<std::shared_future<PageReply>> replies;
  for (int n = 0; n < 300; ++n) replies.push_back(h.backend->invoke_async("main", "turn", OrderedJson{{"n", n}}));
  for (auto& reply : replies) ASSERT_TRUE(reply.get().resolved());
  std::vector<int> expected(300);
  for (int n = 0; n < 300; ++n) expected[n] = n;
  EXPECT_EQ(turns, expected);
  EXPECT_EQ(max_turns_running.load(), 1);
}

// The application's own pages may have a call wait for a later one (a
// cancel while an install waits): their tasks do not wait for each other.
TEST_F(ChannelTest, CallsOfTheLocalPagesRunBesideEachOther) {
  start();
  auto first = h.backend->invoke_async("main", "meet", OrderedJson{{"first", true}});
  auto second = h.backend->invoke_async("main", "meet", OrderedJson{{"first", false}});
  EXPECT_EQ(first.get().value, OrderedJson(true));
  EXPECT_EQ(second.get().value, OrderedJson(true));
}

// The arguments as a page may write them by hand: a key given twice inside
// an argument makes that argument undecodable, with the channel's
// "invalid args" text naming the argument and the repeated key.
TEST_P(ArgsText, IsReadStrictly) {
  start();
  CallOptions options;
  options.args_text = GetParam().args_text;
  auto reply = h.backend->invoke("main", "read_p", OrderedJson(), options);
  EXPECT_EQ(reply.kind, GetParam().kind) << reply.value.dump();
  EXPECT_EQ(reply.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ArgsText,
    ::testing::Values(
        ArgsTextCase{"plain", R"({"p":{"locale":"en"}})", PageReply::Kind::Resolved,
                     OrderedJson{{"locale", "en"}}},
        ArgsTextCase{"key_twice_inside", R"({"p":{"locale":"en","locale":"es"}})",
                     PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: duplicate field `locale`")},
        ArgsTextCase{"argument_twice", R"({"p":1,"p":2})", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: duplicate field `p`")},
        ArgsTextCase{"key_twice_in_another_argument", R"({"p":3,"other":{"k":1,"k":2}})",
                     PageReply::Kind::Resolved, OrderedJson(3)},
        ArgsTextCase{"arguments_not_an_object", R"([{"k":1,"k":2}])", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: duplicate field `k`")},
        // Values that cannot be read: the call is still answered, for the
        // argument the value stands in, and no command runs.
        ArgsTextCase{"number_beyond_double_range", R"({"p":1e400})", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: number overflow at line 1 column 40")},
        ArgsTextCase{"lone_surrogate", R"({"p":"a\ud800b"})", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: syntax error while parsing value - invalid "
                                 "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 "
                                 "column 44")},
        ArgsTextCase{"nested_deeper_than_the_limit", "{\"p\":" + std::string(127, '[') + std::string(127, ']') + "}",
                     PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: recursion limit exceeded at line 1 column 162")},
        ArgsTextCase{"nested_to_the_limit", "{\"p\":" + std::string(126, '[') + std::string(126, ']') + "}",
                     PageReply::Kind::Resolved, OrderedJson::parse(std::string(126, '[') + std::string(126, ']'))},
        ArgsTextCase{"unreadable_in_another_argument", R"({"p":3,"q":[1e400]})", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `q` for command `read_p`: number overflow at line 1 column 47")},
        ArgsTextCase{"arguments_not_readable", R"([1e400])", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `` for command `read_p`: number overflow at line 1 column 36")},
        ArgsTextCase{"cut_short", R"({"p":)", PageReply::Kind::Rejected,
                     OrderedJson("invalid args `p` for command `read_p`: syntax error while parsing value - "
                                 "unexpected '}'; expected '[', '{', or a literal at line 1 column 36")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, UnreadableCallStillMeetsTheDocumentAndAuthorityChecksFirst) {
  start(std::make_shared<FnAuthority>([](const AccessRequest&) { return false; }));
  CallOptions options;
  options.args_text = R"({"p":1e400})";
  auto reply = h.backend->invoke("main", "read_p", OrderedJson(), options);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson("Command read_p not allowed by ACL"));
  options.key = "stale";
  reply = h.backend->invoke("main", "read_p", OrderedJson(), options);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson(command_refused_document_text("read_p")));
  EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(ChannelTest, RepeatedArgumentKeyStillMeetsTheAuthorityFirst) {
  start(std::make_shared<FnAuthority>([](const AccessRequest&) { return false; }));
  CallOptions options;
  options.args_text = R"({"p":1,"p":2})";
  auto reply = h.backend->invoke("main", "read_p", OrderedJson(), options);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson("Command read_p not allowed by ACL"));
  EXPECT_EQ(handler_calls.load(), 0);
}

}  // namespace
}  // namespace vessmark::framework::testing
