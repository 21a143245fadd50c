/*
 * Checks `parse_message` on the text a relay hands over. That text is an envelope line (kind, key,
 * href, top). For a call, a newline follows, then a call text with id, cmd and either args or raw
 * base64 bytes. Parameterised cases settle which bodies come out as Hello, Call or Malformed.
 * Named tests check the fields a call carries and that only the envelope sets the relay's fields.
 * They also check how unreadable or repeated-key arguments are reported. The rest pins down the
 * reply builders, the delivery script text and the relay and page scripts.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

namespace vessmark::framework::bridge {
namespace {

using Kind = Message::Kind;

// `name` becomes the test's suffix through the lambda closing the instantiation below. `body` is
// the whole raw message, and `kind` is the expected classification.
struct ParseCase {
  const char* name;
  std::string body;
  Kind kind;
};

class ParseMessage : public ::testing::TestWithParam<ParseCase> {};

// Only the kind is compared here; the fields a parsed call carries are checked by the named tests
// further down.
TEST_P(ParseMessage, Kind) { EXPECT_EQ(parse_message(GetParam().body).kind, GetParam().kind); }

// Besides text that is not JSON or not an object, these give Malformed: an unknown kind, a call
// envelope with no call text, and a hello followed by call text. So do a call text that is not
// exactly one JSON value, a negative id, a non-string cmd, a key repeated in the envelope or the
// call text, and a leading UTF-8 byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseMessage,
    ::testing::Values(
        ParseCase{"hello", make_hello("vessmark://localhost/", true), Kind::Hello},
        ParseCase{"call", make_call("k", "u", true, 1, "x", OrderedJson::object()), Kind::Call},
        ParseCase{"raw_call", make_raw_call("k", "u", true, 1, "x", "AAE="), Kind::Call},
        ParseCase{"not_json", "{nope", Kind::Malformed},
        ParseCase{"array", "[1]", Kind::Malformed},
        ParseCase{"unknown_kind", R"({"kind":"other"})", Kind::Malformed},
        ParseCase{"call_without_call_text", R"({"kind":"call","key":"k"})", Kind::Malformed},
        ParseCase{"hello_with_call_text", make_hello("u", true) + "\n" + R"({"id":1,"cmd":"x"})",
                  Kind::Malformed},
        ParseCase{"call_text_not_json", "{\"kind\":\"call\",\"key\":\"k\"}\n{", Kind::Malformed},
        ParseCase{"call_text_of_two_values",
                  "{\"kind\":\"call\",\"key\":\"k\"}\n{\"id\":1,\"cmd\":\"x\"}\n{\"kind\":\"call\"}",
                  Kind::Malformed},
        ParseCase{"negative_id", "{\"kind\":\"call\",\"key\":\"k\"}\n{\"id\":-1,\"cmd\":\"x\"}",
                  Kind::Malformed},
        ParseCase{"command_not_text", "{\"kind\":\"call\",\"key\":\"k\"}\n{\"id\":1,\"cmd\":5}",
                  Kind::Malformed},
        ParseCase{"relay_line_key_twice",
                  "{\"kind\":\"call\",\"key\":\"k\",\"key\":\"j\"}\n{\"id\":1,\"cmd\":\"x\"}",
                  Kind::Malformed},
        ParseCase{"hello_kind_twice", R"({"kind":"hello","kind":"hello"})", Kind::Malformed},
        ParseCase{"call_id_twice", "{\"kind\":\"call\",\"key\":\"k\"}\n{\"id\":1,\"id\":2,\"cmd\":\"x\"}",
                  Kind::Malformed},
        ParseCase{"call_args_twice", make_call_with_args_text("k", "u", true, 1, "x", R"({},"args":{})"),
                  Kind::Malformed},
        ParseCase{"envelope_with_bom", "\xEF\xBB\xBF" + make_hello("vessmark://localhost/", true),
                  Kind::Malformed}),
    [](const auto& info) { return std::string(info.param.name); });

// Each field given to `make_call` comes back unchanged; the id is unsigned, hence the comparison
// with 7u.
TEST(ParseMessage, CallCarriesItsFields) {
  auto m = parse_message(make_call("key1", "https://site/", false, 7, "desktop_control",
                                   OrderedJson{{"action", "state"}}));
  ASSERT_EQ(m.kind, Kind::Call);
  EXPECT_EQ(m.call.key, "key1");
  EXPECT_EQ(m.call.href, "https://site/");
  EXPECT_EQ(m.call.top, false);
  EXPECT_EQ(m.call.id, 7u);
  EXPECT_EQ(m.call.command, "desktop_control");
  EXPECT_EQ(m.call.args, (OrderedJson{{"action", "state"}}));
}

TEST(ParseMessage, OmittedArgumentsBecomeEmptyObject) {
  // The envelope has no href and the call text no args, yet this is still a Call, and the missing
  // args become an empty object rather than staying unset.
  auto m = parse_message("{\"kind\":\"call\",\"key\":\"k\",\"top\":true}\n{\"id\":2,\"cmd\":\"x\"}");
  ASSERT_EQ(m.kind, Kind::Call);
  EXPECT_EQ(m.call.args, OrderedJson::object());
}

// The page writes the call text; the key, the document and the top flag are
// the relay's line only.
TEST(ParseMessage, TheCallTextCannotSetTheRelaysFields) {
  // The args text is spliced in raw after `"args":`, so the forged key, href and top become
  // top-level keys of the call text. The message still parses as a Call, with the envelope's
  // values kept.
  auto m = parse_message(make_call_with_args_text(
      "relay-key", "https://site/", true, 4, "x", R"({},"key":"forged","href":"https://other/","top":false)"));
  ASSERT_EQ(m.kind, Kind::Call);
  EXPECT_EQ(m.call.key, "relay-key");
  EXPECT_EQ(m.call.href, "https://site/");
  EXPECT_EQ(m.call.top, true);
}

TEST(ParseMessage, RawBytesArriveAsText) {
  // A raw call keeps its base64 text as given and leaves `args` without a value, unlike the
  // omitted-args case above, where args become an empty object.
  auto m = parse_message(make_raw_call("k", "u", true, 5, "upload", "AAE="));
  ASSERT_EQ(m.kind, Kind::Call);
  EXPECT_EQ(m.call.raw_base64, "AAE=");
  EXPECT_FALSE(m.call.args.has_value());
}

// A call text that cannot be read is still a call when its id (which the
// page writes first) can be read.
TEST(ParseMessage, UnreadableCallTextKeepsItsIdAndCommand) {
  auto m = parse_message(make_call_with_args_text("k", "u", true, 9, "cmd", R"({"a":1,"b":{"c":"\udc00"}})"));
  ASSERT_EQ(m.kind, Kind::Call);
  EXPECT_EQ(m.call.id, 9u);
  EXPECT_EQ(m.call.command, "cmd");
  EXPECT_EQ(m.call.key, "k");
  EXPECT_EQ(m.call.args, OrderedJson::object());
  ASSERT_TRUE(m.call.unreadable.has_value());
  EXPECT_EQ(m.call.unreadable->argument, "b");
  EXPECT_NE(m.call.unreadable->description.find("surrogate"), std::string::npos);
  // A readable call has no fault of that kind.
  EXPECT_FALSE(parse_message(make_call("k", "u", true, 1, "x", OrderedJson{{"a", 1}})).call.unreadable);

  // A minimal call envelope; each text in `no_id` is appended to it as the call text.
  const std::string head = "{\"kind\":\"call\",\"key\":\"k\"}\n";
  // Cases where no id can be recovered, so the message is Malformed rather than a call with an
  // `unreadable` fault. The id itself overflows double range, or the id comes after an unreadable
  // value. The text may also stop at the id, or the id may be repeated.
  const char* no_id[] = {R"({"id":1e400,"cmd":"x"})", R"({"cmd":"x","args":{"a":1e400},"id":1})", R"({"id":)",
                         R"({"id":1,"id":2,"cmd":"x","args":{"a":1e400}})"};
  for (const char* text : no_id) EXPECT_EQ(parse_message(head + text).kind, Kind::Malformed) << text;
}

// `faulty` says whether `args_fault` is expected. `argument` and `description` are only checked
// when it is.
struct RepeatedKeyCase {
  const char* name;
  const char* args_text;
  bool faulty;
  const char* argument;  // top-level argument the repeated key lies in
  const char* description;
};

class RepeatedArgumentKey : public ::testing::TestWithParam<RepeatedKeyCase> {};

TEST_P(RepeatedArgumentKey, IsReportedForItsArgument) {
  const auto& c = GetParam();
  auto m = parse_message(make_call_with_args_text("k", "u", true, 3, "cmd", c.args_text));
  ASSERT_EQ(m.kind, Kind::Call);
  // A repeated key is reported in `args_fault`, separate from `unreadable`, and the message
  // remains a Call.
  ASSERT_EQ(m.call.args_fault.has_value(), c.faulty);
  if (!c.faulty) return;
  EXPECT_EQ(m.call.args_fault->argument, c.argument);
  EXPECT_EQ(m.call.args_fault->description, c.description);
}

// The argument reported is the top-level key holding the first repeat in text order, however deep
// it lies. Args that are not an object report an empty argument. The same key in sibling objects,
// at two levels, or inside a string value is no fault.
INSTANTIATE_TEST_SUITE_P(
    Args, RepeatedArgumentKey,
    ::testing::Values(
        RepeatedKeyCase{"top_level", R"({"a":1,"a":2})", true, "a", "duplicate field `a`"},
        RepeatedKeyCase{"in_a_record", R"({"p":{"locale":"en","theme":"x","locale":"es"}})", true,
                        "p", "duplicate field `locale`"},
        RepeatedKeyCase{"deep_in_an_array", R"({"q":1,"x":{"y":[{"k":1,"k":2}]}})", true, "x",
                        "duplicate field `k`"},
        RepeatedKeyCase{"first_in_text_order", R"({"a":{"k":1,"k":2},"b":{"j":1,"j":2}})", true,
                        "a", "duplicate field `k`"},
        RepeatedKeyCase{"args_not_an_object", R"([{"k":1,"k":2}])", true, "", "duplicate field `k`"},
        RepeatedKeyCase{"same_key_in_sibling_objects", R"({"a":{"k":1},"b":{"k":2}})", false, "",
                        ""},
        RepeatedKeyCase{"same_key_at_two_levels", R"({"a":1,"b":{"a":2}})", false, "", ""},
        RepeatedKeyCase{"text_holding_a_key_twice", R"({"a":"{\"k\":1,\"k\":2}"})", false, "",
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replies, CarryIdAndOutcome) {
  // `call_reply` writes the id and ok, then `value` on success or `error` on failure;
  // `hello_reply` writes only the key.
  EXPECT_EQ(OrderedJson::parse(call_reply(3, true, OrderedJson{{"a", 1}})),
            (OrderedJson{{"id", 3}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(OrderedJson::parse(call_reply(4, false, OrderedJson("no"))),
            (OrderedJson{{"id", 4}, {"ok", false}, {"error", "no"}}));
  EXPECT_EQ(OrderedJson::parse(hello_reply("abc")), (OrderedJson{{"key", "abc"}}));
}

// Invalid UTF-8 in a command's answer never makes the reply unreadable.
TEST(Replies, ReplaceBytesThatAreNotUtf8) {
  // The literal is split so `\xFF` is not read together with the following letter as one hex
  // escape. Parsing without exceptions yields a discarded value on failure, so the assert shows
  // the reply is valid JSON. The 0xFF byte became U+FFFD, whose UTF-8 bytes are EF BF BD.
  auto reply = OrderedJson::parse(call_reply(6, true, OrderedJson(std::string("a\xFF") + "b")), nullptr, false);
  ASSERT_FALSE(reply.is_discarded());
  EXPECT_EQ(reply["value"], "a\xEF\xBF\xBD" "b");
}

TEST(DeliveryScript, IsOnePlainCallOfTheCallbackWithPayloadObject) {
  // The `?.` makes the call do nothing when the page has no bridge object. `delivery_script` ends
  // with a semicolon. `delivery_call` omits it and takes the payload as ready-made JSON text,
  // while the event name is escaped as a JSON string.
  EXPECT_EQ(delivery_script(5, "sidecar://status", 9, OrderedJson{{"state", "ready"}}),
            "window.__DESKTOP_BRIDGE__?.__deliver(5,{\"event\":\"sidecar://status\",\"id\":9,"
            "\"payload\":{\"state\":\"ready\"}});");
  // An event name is written as a JSON string.
  EXPECT_EQ(delivery_call(1, "a\"b", 2, "null"),
            "window.__DESKTOP_BRIDGE__?.__deliver(1,{\"event\":\"a\\\"b\",\"id\":2,\"payload\":null})");
}

TEST(Scripts, RelayEmbedsThePostFunctionAndPageDefinesBridge) {
  // `relay_script` wraps the given post function in parentheses inside its own script;
  // `page_script` defines the bridge global and `registerCallback`.
  auto relay = relay_script("function (line, text, answered, failed) { native(line, text, answered, failed); }");
  EXPECT_NE(relay.find("(function (line, text, answered, failed) { native(line, text, answered, failed); })"),
            std::string::npos);
  EXPECT_NE(page_script().find("__DESKTOP_BRIDGE__"), std::string::npos);
  EXPECT_NE(page_script().find("registerCallback"), std::string::npos);
}

}  // namespace
}  // namespace vessmark::framework::bridge
