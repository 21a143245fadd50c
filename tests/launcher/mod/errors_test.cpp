/*
 * Tests the launcher's error values: their JSON form, building them from engine error objects and
 * from I/O and JSON failures, their one-line display text, placeholder filling and the
 * result-propagation macros. Parameterised suites pair each input with the exact compact JSON or
 * fields expected, so any change to key order, fallback text or wording shows up here.
 */
#include "launcher/mod/errors.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/os_error.h"

namespace vessmark::launcher {
namespace {

// Unwraps with value(), so it assumes serialisation succeeds. Results are compared byte for byte,
// so key order and spacing count.
std::string compact(const Json& value) { return json::to_compact(value).value(); }

struct JsonFormCase {
  const char* name;
  LauncherError error;
  const char* expected;
};

class LauncherErrorJsonForm : public ::testing::TestWithParam<JsonFormCase> {};

// Keys come out as code, details, message. Details are left out only when absent: the false case
// shows that a falsy value is still written.
TEST_P(LauncherErrorJsonForm, WritesKeysInAscendingOrderAndDetailsOnlyWhenPresent) {
  EXPECT_EQ(compact(launcher_error_to_json(GetParam().error)), GetParam().expected);
}

// The last argument names each instance after its name field, so each name must be unique and a
// valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Errors, LauncherErrorJsonForm,
    ::testing::Values(
        JsonFormCase{"without_details", launcher_error_new(kBusyCode, kBusyMessage),
                     R"({"code":"BUSY","message":"Espera a que termine la operación actual."})"},
        JsonFormCase{"not_found_with_tried",
                     launcher_error_with_details(launcher_error_new(kSidecarNotFoundCode, "m"),
                                                 Json{{"tried", Json::array({"/a", "/b"})}}),
                     R"({"code":"SIDECAR_NOT_FOUND","details":{"tried":["/a","/b"]},"message":"m"})"},
        JsonFormCase{"details_false_is_kept",
                     launcher_error_with_details(launcher_error_new("X", "m"), Json(false)),
                     R"({"code":"X","details":false,"message":"m"})"}),
    [](const auto& info) { return info.param.name; });

// The second call replaces the details rather than merging them: {"a":1} is gone from the result.
TEST(LauncherErrorDetails, WithDetailsKeepsOnlyTheNewValue) {
  auto first = launcher_error_with_details(launcher_error_new("X", "m"), Json{{"a", 1}});
  auto second = launcher_error_with_details(first, Json{{"b", 2}});
  EXPECT_EQ(compact(launcher_error_to_json(second)), R"({"code":"X","details":{"b":2},"message":"m"})");
}

struct EngineCase {
  const char* name;
  const char* error_object;
  const char* code;
  const char* message;
  const char* details;  // compact, or nullptr for none
};

class LauncherErrorFromEngine : public ::testing::TestWithParam<EngineCase> {};

// The cases show the rules. The code is kept only when it is a string, otherwise INTERNAL. The
// message is kept only when it is a string, otherwise the fallback text. Null or missing details
// give none, and any other value, even an array, is kept. For example, {"code":7,"message":"boom"}
// gives INTERNAL with "boom".
TEST_P(LauncherErrorFromEngine, TakesTextCodeAndMessageAndNonNullDetails) {
  const auto& c = GetParam();
  auto error = launcher_error_from_engine(Json::parse(c.error_object));
  EXPECT_EQ(error.code, c.code);
  EXPECT_EQ(error.message, c.message);
  if (c.details == nullptr) {
    EXPECT_FALSE(error.details.has_value());
  } else {
    ASSERT_TRUE(error.details.has_value());
    EXPECT_EQ(compact(*error.details), c.details);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LauncherErrorFromEngine,
    ::testing::Values(
        EngineCase{"empty_object", "{}", "INTERNAL", "El motor devolvio un error sin descripcion.", nullptr},
        EngineCase{"null_details", R"({"details":null})", "INTERNAL",
                   "El motor devolvio un error sin descripcion.", nullptr},
        EngineCase{"null_error", "null", "INTERNAL", "El motor devolvio un error sin descripcion.", nullptr},
        EngineCase{"engine_code_passes", R"({"code":"XBOX_AUTH_FAILED","message":"no","details":{"s":1}})",
                   "XBOX_AUTH_FAILED", "no", R"({"s":1})"},
        EngineCase{"number_code", R"({"code":7,"message":"boom"})", "INTERNAL", "boom", nullptr},
        EngineCase{"number_message", R"({"code":"E","message":3})", "E",
                   "El motor devolvio un error sin descripcion.", nullptr},
        EngineCase{"array_details", R"({"code":"E","message":"m","details":[1]})", "E", "m", "[1]"}),
    [](const auto& info) { return info.param.name; });

// Details never appear in the text: the error with {"x":1} still reads "[C] m".
TEST(LauncherErrorText, IsCodeInBracketsBlankAndMessageWithoutDetails) {
  EXPECT_EQ(launcher_error_text(launcher_error_new(kBusyCode, kBusyMessage)),
            "[BUSY] Espera a que termine la operación actual.");
  auto with = launcher_error_with_details(launcher_error_new("C", "m"), Json{{"x", 1}});
  EXPECT_EQ(launcher_error_text(with), "[C] m");
}

TEST(LauncherErrorConversions, IoAndJsonWrapTheDisplayText) {
  // The expected message assumes the OS describes error 2 this way. I/O errors carry no details.
  auto io = launcher_error_from_io(os_error(2));
  EXPECT_EQ(io.code, "IO");
  EXPECT_EQ(io.message, "Error de entrada/salida: No such file or directory (os error 2)");
  EXPECT_FALSE(io.details);

  // A JSON failure that has nothing to do with the engine still says so.
  auto parsed = json::parse<Json>("{\"a\":");
  ASSERT_FALSE(parsed.ok());
  auto js = launcher_error_from_json(parsed.error());
  EXPECT_EQ(js.code, "JSON");
  EXPECT_EQ(js.message, "Respuesta ilegible del motor: " + parsed.error().message());

  // The ASSERT shows this string cannot be serialised. json_result turns that failure into a
  // launcher error with the same prefix that parse failures get.
  auto unwritable = json::to_compact(Json(std::string("\xff")));
  ASSERT_FALSE(unwritable.ok());
  auto written = json_result(std::move(unwritable));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "Respuesta ilegible del motor: " + json::to_compact(Json(std::string("\xff"))).error().message());
}

// Placeholders are filled left to right. The third case shows a single pass: an inserted "{}" uses
// up the first slot and is not filled again.
TEST(LauncherErrorTemplates, FillsPlaceholdersInOrder) {
  EXPECT_EQ(fill_template(kSidecarTimeoutTemplate, {"120", "game.sessions"}),
            "El motor tardo mas de 120 segundos en responder a \"game.sessions\".");
  EXPECT_EQ(fill_template(kSecretChunkMissingTemplate, {"1", "No matching credential found"}),
            "El token guardado esta incompleto (falta el trozo 1): No matching credential found");
  // A value that itself holds "{}" is not filled again.
  EXPECT_EQ(fill_template("a {} b {}", {"{}", "x"}), "a {} b x");
}

// VM_TRY_ASSIGN returns early with the inner error unchanged, carried into the outer result type
// (string instead of int). VM_TRY lets a successful void result fall through.
TEST(LauncherResultMacros, TryPassesTheLauncherErrorThrough) {
  auto fails = []() -> LauncherResult<int> { return launcher_error_new("C", "m"); };
  auto outer = [&]() -> LauncherResult<std::string> {
    VM_TRY_ASSIGN(int n, fails());
    return std::to_string(n);
  };
  auto r = outer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), launcher_error_new("C", "m"));
  // An empty brace return builds a successful void result.
  auto ok_void = []() -> LauncherResult<void> { return {}; };
  auto chain = [&]() -> LauncherResult<int> {
    VM_TRY(ok_void());
    return 5;
  };
  EXPECT_EQ(chain().value(), 5);
}

}  // namespace
}  // namespace vessmark::launcher
