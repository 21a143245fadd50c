// Calls are accepted only from the webview's current top-level document and
// carry what the channel learned from the webview, not from the message.
#include <atomic>
#include <mutex>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

using platform::headless::CallOptions;

// One record per call that reached the handler. It is taken before the handler answers, so calls
// the handler rejects are recorded too.
struct Seen {
  std::string webview, window, document_url;
  bool local = false;
  InvokeBody body;
};

// Owned copy of the fields of an AccessRequest, so what the authority was asked can still be
// checked after the request is gone.
struct AccessRequestCopy {
  std::string command, window, webview, url;
  bool local = false;
};

struct DocumentTest : ::testing::Test {
  HeadlessApp h;
  // Guards seen and asked_, which the handler and the authority append to while test bodies read
  // them.
  std::mutex mutex;
  std::vector<Seen> seen;

  // Starts the app with a handler and an authority. The handler records every call, then
  // dispatches on the command name. The authority records each request and approves it. Must run
  // before any h.backend call.
  void start() {
    Builder b;
    b.invoke_handler([this](Invoke call) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(Seen{call.webview_label(), call.window_label(), call.document().url,
                            call.document().local, call.body()});
      }
      if (call.command() == "args") {
        // The error text for a missing key or a bytes payload becomes the rejection value, which
        // the Arguments and BytesPayloadIsNotAValue cases compare word for word.
        auto r = call.required_arg("action");
        if (!r.ok())
          call.reject(OrderedJson(r.error().message()));
        else
          call.resolve(r.value());
        return true;
      }
      if (call.command() == "optional") {
        // A missing key and a key holding null both come back as an empty optional here, per the
        // optional_missing and optional_null cases, so both answer "absent".
        auto r = call.optional_arg("section");
        if (!r.ok())
          call.reject(OrderedJson(r.error().message()));
        else
          call.resolve(r.value() ? *r.value() : OrderedJson("absent"));
        return true;
      }
      if (call.command() == "forget") return true;  // taken, never answered
      // Any other command resolves with null, so tests that only need an accepted call can use any
      // name.
      call.resolve(nullptr);
      return true;
    });
    b.setup(main_window_setup());
    Context c;
    // Approving everything keeps the authority out of the way; asked_ then shows whether it was
    // consulted and with what.
    c.authority = std::make_shared<FnAuthority>([this](const AccessRequest& r) {
      std::lock_guard lock(mutex);
      asked_.push_back({std::string(r.command), std::string(r.window_label),
                        std::string(r.webview_label), r.document.url, r.document.local});
      return true;
    });
    h.start(std::move(b), std::move(c));
  }
  std::vector<AccessRequestCopy> asked_;
};

struct RefusalCase {
  const char* name;
  CallOptions options;
};

class DocumentRefusal : public DocumentTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused sender must be stopped before the authority and the handler run, so both records stay
// empty; the command name appears in the refusal text.
TEST_P(DocumentRefusal, IsRejectedBeforeAuthorityAndHandler) {
  start();
  auto reply = h.backend->invoke("main", "anything", OrderedJson::object(), GetParam().options);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value,
            OrderedJson("Command anything refused: not sent by the current top-level document"));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(asked_.empty());
}

// Each builder changes one field of the default CallOptions, and the defaults pass on their own,
// so each case fails on that field alone.
CallOptions child_frame() {
  CallOptions o;
  o.top_frame = false;
  return o;
}
CallOptions platform_child_frame() {
  CallOptions o;
  o.platform_top_frame = false;
  return o;
}
CallOptions stale_key() {
  CallOptions o;
  o.key = "0000000000000000";
  return o;
}
CallOptions empty_key() {
  CallOptions o;
  o.key = "";
  return o;
}
CallOptions other_source() {
  CallOptions o;
  o.platform_source_url = "https://elsewhere.example/";
  return o;
}

INSTANTIATE_TEST_SUITE_P(Senders, DocumentRefusal,
                         ::testing::Values(RefusalCase{"child_frame", child_frame()},
                                           RefusalCase{"platform_child_frame", platform_child_frame()},
                                           RefusalCase{"stale_key", stale_key()},
                                           RefusalCase{"empty_key", empty_key()},
                                           RefusalCase{"other_source", other_source()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loading a new document gives the webview a new key. A call with the old key is refused, while a
// call with default options still resolves, so the refusal comes from the old key alone.
TEST_F(DocumentTest, KeyOfAPreviousDocumentIsRefusedAfterNavigation) {
  start();
  std::string old_key = h.backend->webview("main")->key;
  ASSERT_FALSE(old_key.empty());
  ASSERT_TRUE(h.backend->load("main", "vessmark://localhost/second.html").allowed);
  std::string new_key = h.backend->webview("main")->key;
  EXPECT_NE(new_key, old_key);
  CallOptions o;
  o.key = old_key;
  EXPECT_TRUE(h.backend->invoke("main", "x", OrderedJson::object(), o).rejected());
  EXPECT_TRUE(h.backend->invoke("main", "x", OrderedJson::object()).resolved());
}

// The authority and the handler see the labels plus the URL and local flag of the webview's
// current document. The flag is true for the app's index page and false after moving to an https
// site.
TEST_F(DocumentTest, CallCarriesLabelsAndDocumentFromTheWebview) {
  start();
  ASSERT_TRUE(h.backend->invoke("main", "x", OrderedJson::object()).resolved());
  ASSERT_TRUE(h.backend->load("main", "https://site.example/page").allowed);
  ASSERT_TRUE(h.backend->invoke("main", "x", OrderedJson::object()).resolved());
  std::lock_guard lock(mutex);
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0].window, "main");
  EXPECT_EQ(asked_[0].webview, "main");
  EXPECT_TRUE(asked_[0].local);
  EXPECT_EQ(asked_[0].url, "vessmark://localhost/index.html");
  EXPECT_FALSE(asked_[1].local);
  EXPECT_EQ(asked_[1].url, "https://site.example/page");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].document_url, "https://site.example/page");
}

struct ArgCase {
  const char* name;
  std::string command;
  OrderedJson args;
  bool resolved;
  OrderedJson value;
};

class Arguments : public DocumentTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(Arguments, AnswerWithTheChannelTexts) {
  start();
  auto reply = h.backend->invoke("main", GetParam().command, GetParam().args);
  EXPECT_EQ(reply.resolved(), GetParam().resolved);
  EXPECT_EQ(reply.value, GetParam().value);
}

// present_null shows that a required key holding null counts as present and resolves with null;
// missing rejects with the channel's text naming both key and command.
INSTANTIATE_TEST_SUITE_P(
    Keys, Arguments,
    ::testing::Values(
        ArgCase{"present", "args", OrderedJson{{"action", "minimize"}}, true, OrderedJson("minimize")},
        ArgCase{"present_null", "args", OrderedJson{{"action", nullptr}}, true, OrderedJson(nullptr)},
        ArgCase{"missing", "args", OrderedJson::object(), false,
                OrderedJson("invalid args `action` for command `args`: command args missing required key "
                     "action")},
        ArgCase{"optional_missing", "optional", OrderedJson::object(), true, OrderedJson("absent")},
        ArgCase{"optional_null", "optional", OrderedJson{{"section", nullptr}}, true, OrderedJson("absent")},
        ArgCase{"optional_present", "optional", OrderedJson{{"section", "/social"}}, true,
                OrderedJson("/social")}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw bytes body still reaches the handler, which sees it as a byte vector, but asking it for a
// named key rejects with the bytes-payload text.
TEST_F(DocumentTest, BytesPayloadIsNotAValue) {
  start();
  CallOptions o;
  o.raw_base64 = "AAEC";
  auto reply = h.backend->invoke("main", "args", OrderedJson(), o);
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value,
            OrderedJson("invalid args `action` for command `args`: command args expected a value for key "
                 "action but the IPC call used a bytes payload"));
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(seen[0].body),
            (std::vector<std::uint8_t>{0, 1, 2}));
}

// A call line without an args field reaches the handler with an empty object as its body.
TEST_F(DocumentTest, OmittedArgumentsArriveAsEmptyObject) {
  start();
  std::string key = h.backend->webview("main")->key;
  // The message is a header line carrying the webview's current key, the document URL and the
  // top-frame flag, then a newline and the call line. Using the current key lets it pass the
  // document check.
  auto reply = h.backend->send_raw_message(
      "main",
      R"({"kind":"call","key":")" + key + R"(","href":"vessmark://localhost/index.html","top":true})" + "\n" +
          R"({"id":1,"cmd":"x"})",
      {});
  ASSERT_TRUE(reply.resolved());
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<OrderedJson>(seen[0].body), OrderedJson::object());
}

// Text that is not JSON is dropped with no reply at all, rather than rejected.
TEST_F(DocumentTest, MalformedMessageGetsNoAnswer) {
  start();
  auto reply = h.backend->send_raw_message("main", "{not json", {});
  EXPECT_EQ(reply.kind, PageReply::Kind::Dropped);
}

// A call the handler takes but never answers is still rejected by the channel, with this text.
TEST_F(DocumentTest, TakenCallThatIsNeverAnsweredIsRejected) {
  start();
  auto reply = h.backend->invoke("main", "forget", OrderedJson::object());
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, OrderedJson("Command forget ended without an answer"));
}

}  // namespace
}  // namespace vessmark::framework::testing
