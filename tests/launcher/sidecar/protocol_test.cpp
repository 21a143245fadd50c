/*
 * Checks the engine protocol helpers on plain values, with no process involved.
 * engine_launch_arguments and engine_params shape what starts the engine and what each request
 * carries. engine_request_line encodes the line that is written to the engine.
 * classify_engine_output_line sorts each line that comes back, and decode_engine_reply turns a
 * reply object into a result or an error. The two redaction helpers hide token values, in raw text
 * and in parsed JSON, and the decoder applies them to errors.
 */
#include "launcher/sidecar/protocol.h"

#include <gtest/gtest.h>

namespace vessmark::launcher {
namespace {

// A game directory with a space and double quotes must arrive as one whole argument, neither
// quoted nor escaped. It is followed by the fixed launcher name and brand arguments, so the vector
// has exactly three elements.
TEST(EngineProtocol, LaunchArgumentsAreThreeWholeArguments) {
  EngineLaunchArgs args;
  args.game_dir = "/home/ana/mis juegos/\"vessmark-minecraft\"";
  EXPECT_EQ(engine_launch_arguments(args),
            (std::vector<std::string>{"--game-dir=/home/ana/mis juegos/\"vessmark-minecraft\"",
                                      "--launcher-name=Vessmark Client", "--launcher-brand=The Vessmark"}));
}

// Each request record becomes the "params" object the engine reads.
TEST(EngineProtocol, RequestRecordsBecomeTheirParams) {
  GameLaunchParams launch;
  launch.versionId = "1.21";
  launch.clientId = "c";
  launch.xuid = "x";
  // accessToken set to JSON null must come out as null, not be dropped.
  launch.accessToken = nullptr;
  launch.uuid = "u";
  launch.name = "Ana";
  launch.memory = Json{{"min", 1024}, {"max", 2048}};
  launch.resolution = Json{{"width", 854}, {"height", 480}, {"fullscreen", false}};
  // with_java copies every field of launch and adds only javaPath, so the two launch rows differ
  // in that one key.
  GameLaunchParams with_java = launch;
  with_java.javaPath = "/opt/java";
  struct Case {
    const char* name;
    Json params;
    std::string text;
  };
  // The expected texts have their object keys in sorted order. An unset javaPath is written as
  // "javaPath":null rather than left out, and NoParams gives an empty object.
  const Case cases[] = {
      {"no params", engine_params(NoParams{}), "{}"},
      {"install", engine_params(VersionsInstallParams{"1.21", "verify"}), R"({"mode":"verify","versionId":"1.21"})"},
      {"remove", engine_params(VersionsRemoveParams{"1.21"}), R"({"versionId":"1.21"})"},
      {"login", engine_params(AuthLoginParams{"c"}), R"({"clientId":"c"})"},
      {"refresh", engine_params(AuthRefreshParams{"c", "r"}), R"({"clientId":"c","refreshToken":"r"})"},
      {"launch without a java path", engine_params(launch),
       R"({"accessToken":null,"clientId":"c","javaPath":null,"memory":{"max":2048,"min":1024},"name":"Ana",)"
       R"("resolution":{"fullscreen":false,"height":480,"width":854},"uuid":"u","versionId":"1.21","xuid":"x"})"},
      {"launch with a java path", engine_params(with_java),
       R"({"accessToken":null,"clientId":"c","javaPath":"/opt/java","memory":{"max":2048,"min":1024},"name":"Ana",)"
       R"("resolution":{"fullscreen":false,"height":480,"width":854},"uuid":"u","versionId":"1.21","xuid":"x"})"},
  };
  // The row name is streamed into the failure message so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(c.params.dump(), c.text) << c.name;
}

TEST(EngineProtocol, RequestLineIsCompactSortedAndEndsWithLineFeed) {
  struct Case {
    std::uint64_t id;
    std::string method;
    Json params;
    std::string line;
  };
  // The largest 64-bit unsigned id must print with all its digits, so the id stays unsigned and
  // integral on the way to the text.
  const Case cases[] = {
      {1, "system.info", Json::object(), "{\"id\":1,\"method\":\"system.info\",\"params\":{}}\n"},
      {42, "versions.install", Json{{"versionId", "1.21"}, {"mode", "verify"}},
       "{\"id\":42,\"method\":\"versions.install\",\"params\":{\"mode\":\"verify\",\"versionId\":\"1.21\"}}\n"},
      {18446744073709551615ull, "x", Json::object(),
       "{\"id\":18446744073709551615,\"method\":\"x\",\"params\":{}}\n"},
  };
  for (const auto& c : cases) {
    auto line = engine_request_line(c.id, c.method, c.params);
    // ASSERT stops the row before *line is read when encoding failed, and prints the error's
    // message.
    ASSERT_TRUE(line.ok()) << line.error().message();
    EXPECT_EQ(*line, c.line);
  }
}

TEST(EngineProtocol, RequestLineRefusesTextThatIsNotUtf8) {
  // The bytes 0xff 0xfe are not valid UTF-8, so encoding must report an error instead of writing
  // them.
  auto line = engine_request_line(3, "versions.remove", Json{{"versionId", std::string("\xff\xfe")}});
  EXPECT_FALSE(line.ok());
}

TEST(EngineProtocol, OutputLinesAreSortedIntoRepliesEventsAndTheRest) {
  using Kind = EngineOutputLine::Kind;
  struct Case {
    std::string line;
    Kind kind;
    // id and event default so that rows of the other kinds need not give them.
    std::int64_t id = 0;
    std::string event = {};
  };
  // blank: empty or whitespace-only, counting the ideographic space U+3000. unreadable: not
  // exactly one complete JSON value, as with a cut-off array, trailing text or two objects in a
  // row. reply: an object whose "id" is an integer within int64 range, even with "event" present.
  // event: no such id, and a string "event"; ids "5", 5.0 and 2^63 all fall through to it. other:
  // valid JSON fitting neither, for example {"id":1e2} with no event, or {"event":7}.
  const Case cases[] = {
      {"", Kind::blank},
      {"     ", Kind::blank},
      {"\t \u3000", Kind::blank},
      {"[1,2", Kind::unreadable},
      {"{\"id\":1} trailing", Kind::unreadable},
      {"{\"id\":1}{\"id\":2}", Kind::unreadable},
      {"{\"id\":5,\"ok\":true}", Kind::reply, 5},
      // An integer id makes a reply, whatever else the object holds.
      {"{\"id\":5,\"event\":\"progress\"}", Kind::reply, 5},
      {"  {\"id\":-3}  ", Kind::reply, -3},
      {"{\"id\":9223372036854775807}", Kind::reply, 9223372036854775807LL},
      {"{\"id\":\"5\",\"event\":\"progress\"}", Kind::event, 0, "progress"},
      {"{\"id\":5.0,\"event\":\"progress\"}", Kind::event, 0, "progress"},
      {"{\"id\":9223372036854775808,\"event\":\"game.ready\"}", Kind::event, 0, "game.ready"},
      {"{\"event\":\"game.exit\",\"data\":{\"code\":0}}", Kind::event, 0, "game.exit"},
      {"{\"event\":7}", Kind::other},
      {"{\"id\":1e2}", Kind::other},
      {"{}", Kind::other},
      {"[1,2]", Kind::other},
      {"\"text\"", Kind::other},
      {"null", Kind::other},
  };
  for (const auto& c : cases) {
    auto out = classify_engine_output_line(c.line);
    EXPECT_EQ(out.kind, c.kind) << c.line;
    // The table gives an id only for replies and an event name only for events, so only those are
    // compared.
    if (c.kind == Kind::reply) {
      EXPECT_EQ(out.id, c.id) << c.line;
    }
    if (c.kind == Kind::event) {
      EXPECT_EQ(out.event, c.event) << c.line;
    }
  }
}

TEST(EngineProtocol, UnreadableLineKeepsTheTrimmedText) {
  // The kept text is trimmed at both ends, the trailing carriage return included, giving "[1,2".
  auto out = classify_engine_output_line("   [1,2 \r");
  EXPECT_EQ(out.kind, EngineOutputLine::Kind::unreadable);
  EXPECT_EQ(out.text, "[1,2");
}

TEST(EngineProtocol, DecodeReplyTakesOnlyTheValueTrueAsSuccess) {
  struct Case {
    std::string reply;
    bool ok;
    Json result = nullptr;
    std::string code = {};
    std::string message = {};
    std::optional<Json> details = std::nullopt;
  };
  // The fallback message used whenever the error has no string "message".
  const std::string none = "El motor devolvio un error sin descripcion.";
  // Success needs "ok" to be exactly JSON true, so 1 and "true" count as failures; a missing or
  // null result gives null. On failure the code falls back to INTERNAL when "error" is missing or
  // not an object, or its code is not a string. details is kept as given (0 and {"a":1}), but a
  // JSON null details counts as absent.
  const Case cases[] = {
      {R"({"id":3,"ok":true})", true, nullptr},
      {R"({"id":3,"ok":true,"result":{"versions":[]}})", true, Json{{"versions", Json::array()}}},
      {R"({"id":3,"ok":true,"result":null})", true, nullptr},
      {R"({"id":3,"ok":false})", false, nullptr, "INTERNAL", none},
      {R"({"id":3})", false, nullptr, "INTERNAL", none},
      {R"({"id":3,"ok":1,"result":5})", false, nullptr, "INTERNAL", none},
      {R"({"id":3,"ok":"true","result":5})", false, nullptr, "INTERNAL", none},
      {R"({"id":3,"ok":false,"error":{"code":"XBOX_AUTH_FAILED","message":"Sin Xbox","details":null}})", false,
       nullptr, "XBOX_AUTH_FAILED", "Sin Xbox"},
      {R"({"id":3,"ok":false,"error":{"code":7,"message":"raro"}})", false, nullptr, "INTERNAL", "raro"},
      {R"({"id":3,"ok":false,"error":{"code":"E","message":["x"],"details":{"a":1}}})", false, nullptr, "E", none,
       Json{{"a", 1}}},
      {R"({"id":3,"ok":false,"error":"texto"})", false, nullptr, "INTERNAL", none},
      {R"({"id":3,"ok":false,"error":{"details":0}})", false, nullptr, "INTERNAL", none, Json(0)},
  };
  for (const auto& c : cases) {
    auto reply = decode_engine_reply(Json::parse(c.reply));
    // ASSERT on ok() stops the row before the wrong side of the result is read.
    ASSERT_EQ(reply.ok(), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(*reply, c.result) << c.reply;
    } else {
      EXPECT_EQ(reply.error().code, c.code) << c.reply;
      EXPECT_EQ(reply.error().message, c.message) << c.reply;
      EXPECT_EQ(reply.error().details, c.details) << c.reply;
    }
  }
}

// redact_token_values works on raw text, so it must cope with cut-off and nested input.
TEST(EngineProtocol, TokenLikeValuesAreHiddenWhereverTheyStand) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {R"({"accessToken":"eyJ.abc","user":"ana")", R"({"accessToken":"***","user":"ana")"},
      {R"({"refreshToken" : "r1", "access_token":"a1", "refresh_token":"r2", "idToken":"i1", "token":"t1"})",
       R"({"refreshToken" : "***", "access_token":"***", "refresh_token":"***", "idToken":"***", "token":"***"})"},
      // Any case, bare forms, values with escaped quotes, a value cut at the end.
      {R"({"ACCESSTOKEN":"x","Token":"y"})", R"({"ACCESSTOKEN":"***","Token":"***"})"},
      {"token=abc123&next=1 refresh_token: r-9;", "token=***&next=1 refresh_token: ***;"},
      {R"({"token":"a\"b\\","n":1})", R"({"token":"***","n":1})"},
      {R"({"session":{"accessToken":"eyJhbGciOi)", R"({"session":{"accessToken":"***")"},
      {R"({"token": null, "token":12})", R"({"token": ***, "token":***})"},
      // A JSON text inside a quoted value.
      {R"({"body":"{\"accessToken\":\"abc\\\"d\",\"x\":1}"})", R"({"body":"{\"accessToken\":\"***\",\"x\":1}"})"},
      // Whole values of any JSON type, brackets inside their texts included.
      {R"({"accessToken":["SECRET_A"],"user":"ana"})", R"({"accessToken":***,"user":"ana"})"},
      {R"({"token":{"v":"a]}","w":[1,{"x":"\"}"}]},"n":1})", R"({"token":***,"n":1})"},
      {R"({"refreshToken": -12.5e3, "idToken":true})", R"({"refreshToken": ***, "idToken":***})"},
      {R"({"token":[1,{"a":2)", R"({"token":***)"},
      // Keys written with JSON escapes.
      {R"({"access\u0054oken":"SECRET_B","n":1})", R"({"access\u0054oken":"***","n":1})"},
      {R"({"\u0074\u006F\u006B\u0065\u006E": {"v":1}})", R"({"\u0074\u006F\u006B\u0065\u006E": ***})"},
      {R"({"log":"line\ntoken=abc"})", R"({"log":"line\ntoken=***"})"},
      // Bearer credentials, in a header line and as a JSON text.
      {"Authorization: Bearer eyJ.a-b_c~d+e/f== sent", "Authorization: Bearer *** sent"},
      {R"({"headers":{"authorization":"bearer abc"}})", R"({"headers":{"authorization":"bearer ***"}})"},
      // The same shapes in a JSON text inside a quoted value.
      {R"({"body":"{\"accessToken\":[\"a\",\"b]\"],\"x\":1}"})", R"({"body":"{\"accessToken\":***,\"x\":1}"})"},
      {R"({"body":"{\"access\\u0054oken\":\"abc\"}"})", R"({"body":"{\"access\\u0054oken\":\"***\"}"})"},
      {R"({"body":"{\"token\":[1,2","n":3})", R"({"body":"{\"token\":***","n":3})"},
      // Other keys and words stay.
      {R"({"tokens":"a","mytoken":"b","token_type":"Bearer","tokenizer":1})",
       R"({"tokens":"a","mytoken":"b","token_type":"Bearer","tokenizer":1})"},
      {"the token expired", "the token expired"},
      {R"({"token_type":"Bearer","scheme":"bearer ","x":"\u0041"})", R"({"token_type":"Bearer","scheme":"bearer ","x":"\u0041"})"},
      {"[1,2", "[1,2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_token_values(c.text), c.shown) << c.text;
}

// redact_token_members changes the value in place, at any depth and inside arrays. A member whose
// key is a token name, in any case, becomes the string "***" whatever its type, a number or an
// object included. The Authorization header keeps its scheme ("Bearer ***"). "tokens" is left
// alone, and other string members get the text redaction.
TEST(EngineProtocol, TokenMembersAreHiddenAtAnyDepthOfAValue) {
  struct Case {
    Json value;
    Json shown;
  };
  const Case cases[] = {
      {Json{{"event", "auth.done"}, {"data", {{"AccessToken", "a"}, {"profile", {{"name", "Ana"}}}}}},
       Json{{"event", "auth.done"}, {"data", {{"AccessToken", "***"}, {"profile", {{"name", "Ana"}}}}}}},
      {Json{{"list", Json::array({Json{{"refresh_token", 7}}, Json{{"token", {{"v", "t"}}}}})}},
       Json{{"list", Json::array({Json{{"refresh_token", "***"}}, Json{{"token", "***"}}})}}},
      {Json{{"request", {{"headers", {{"Authorization", "Bearer abc.def"}}}, {"tokens", Json::array({"x"})}}}},
       Json{{"request", {{"headers", {{"Authorization", "Bearer ***"}}}, {"tokens", Json::array({"x"})}}}}},
      // Texts of other members are looked into as text.
      {Json{{"log", "sent idToken=abc"}, {"tokens", 3}}, Json{{"log", "sent idToken=***"}, {"tokens", 3}}},
      {Json{{"event", "progress"}, {"data", {{"done", 1}, {"total", 2}}}},
       Json{{"event", "progress"}, {"data", {{"done", 1}, {"total", 2}}}}},
  };
  for (const auto& c : cases) {
    Json value = c.value;
    redact_token_members(value);
    EXPECT_EQ(value, c.shown) << c.value.dump();
  }
}

// The decoder hides tokens in an error's message and details, but not in a result. Here the
// message gets the text redaction, reaching the escaped JSON inside it, and details gets the
// member redaction.
TEST(EngineProtocol, AnEnginesFailureShowsNoTokenValues) {
  auto reply = decode_engine_reply(Json::parse(
      R"({"id":4,"ok":false,"error":{"code":"AUTH_FAILED","message":"refresh refused for refresh_token=r-1 {\"accessToken\":[\"a\"]}",)"
      R"("details":{"request":{"clientId":"c","refreshToken":"r-1"}}}})"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code, "AUTH_FAILED");
  EXPECT_EQ(reply.error().message, R"(refresh refused for refresh_token=*** {"accessToken":***})");
  EXPECT_EQ(reply.error().details, (Json{{"request", {{"clientId", "c"}, {"refreshToken", "***"}}}}));
  // A result is the caller's own: a sign-in hands its tokens over whole.
  auto signed_in = decode_engine_reply(Json::parse(R"({"id":5,"ok":true,"result":{"refreshToken":"r-2"}})"));
  // value() would throw on an error, so this also proves the ok reply decodes with its token
  // intact.
  EXPECT_EQ(signed_in.value(), (Json{{"refreshToken", "r-2"}}));
}

}  // namespace
}  // namespace vessmark::launcher
