/*
 * Tests that engine_action_from_request turns a parsed JSON request into an EngineAction, or
 * refuses it with the decoder's exact message text. A parameterised table drives one test through
 * tagged objects, positional arrays and wrongly shaped values. Each case names either the expected
 * kind and version_id or the expected error. A second test walks kEngineActionNames by index to
 * round-trip every field-less action through its tag and engine_action_name. A third checks that
 * configure carries the decoded Settings.
 */
#include "launcher/mod/engine_action.h"

#include <gtest/gtest.h>

namespace vessmark::launcher {
namespace {

// Expected-list suffix of every "unknown variant" refusal below. The cases compare whole messages,
// so this text must name the actions in exactly the decoder's order and wording, and it must
// change whenever an action is added, removed or reordered.
constexpr const char* kAllActions =
    "one of `bootstrap`, `versions`, `installed`, `java`, `diagnostics`, `sessions`, `cancel`, `login`, "
    "`restore`, `logout`, `toggle_fullscreen`, `exit_fullscreen`, `configure`, `install`, `verify`, "
    "`remove`, `play`";

// A macro rather than a constant, so the preprocessor can splice it between raw string literals by
// adjacent-literal concatenation. It holds all nine settings keys, the same count the
// positional-array case below expects.
#define SETTINGS_OBJECT                                                                          \
  R"({"gameDir":"/g/vessmark-minecraft","javaPath":null,"selectedVersion":"","minMemoryMb":1024,)" \
  R"("maxMemoryMb":4096,"width":1280,"height":720,"fullscreen":false,"clientId":""})"

// One decoding case. When kind is empty the request must be refused and error is compared in full.
// When kind is set, version_id is compared too, so cases that give none expect the empty string.
struct RequestCase {
  const char* name;
  std::string request;
  std::optional<EngineActionKind> kind;  // none: refused with `error`
  std::string version_id;
  std::string error;
};

class EngineRequestDecoding : public ::testing::TestWithParam<RequestCase> {};

TEST_P(EngineRequestDecoding, DecodesOrRefusesWithTheDecoderText) {
  const auto& c = GetParam();
  // Parsing must succeed first, so every failure seen later comes from engine_action_from_request
  // and not from malformed JSON text.
  auto value = json::parse<OrderedJson>(c.request);
  ASSERT_TRUE(value.ok()) << value.error().message();
  auto action = engine_action_from_request(*value);
  if (c.kind) {
    ASSERT_TRUE(action.ok()) << action.error().message();
    EXPECT_EQ(action->kind, *c.kind);
    EXPECT_EQ(action->version_id, c.version_id);
  } else {
    ASSERT_FALSE(action.ok());
    EXPECT_EQ(action.error().message(), c.error);
  }
}

using K = EngineActionKind;

// Requests come either as an object tagged by "action" in any key position, or as an array whose
// first element is the tag and whose remaining elements fill that action's fields in order. Tags
// are case- and space-sensitive and unknown keys are refused. A tag that needs version_id or
// settings is refused when it is absent, and an empty array reports the missing tag. Each case
// name becomes the test suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Requests, EngineRequestDecoding,
    ::testing::Values(
        RequestCase{"bootstrap", R"({"action":"bootstrap"})", K::bootstrap},
        RequestCase{"bootstrap_extra_key", R"({"x":[1,{"y":null}],"action":"bootstrap"})", K::bootstrap},
        RequestCase{"capitalised", R"({"action":"Bootstrap"})", std::nullopt, "", std::string("unknown variant `Bootstrap`, expected ") + kAllActions},
        RequestCase{"upper_case", R"({"action":"BOOTSTRAP"})", std::nullopt, "", std::string("unknown variant `BOOTSTRAP`, expected ") + kAllActions},
        RequestCase{"blank", R"({"action":" bootstrap"})", std::nullopt, "", std::string("unknown variant ` bootstrap`, expected ") + kAllActions},
        RequestCase{"action_number", R"({"action":3})", std::nullopt, "", "invalid type: integer `3`, expected variant identifier"},
        RequestCase{"action_missing", R"({"version_id":"1"})", std::nullopt, "", "missing field `action`"},
        RequestCase{"install", R"({"action":"install","version_id":"1.20.1"})", K::install, "1.20.1"},
        RequestCase{"install_key_first", R"({"version_id":"1.20.1","action":"install"})", K::install, "1.20.1"},
        RequestCase{"install_id", R"({"action":"install","id":"1.20.1"})", std::nullopt, "", "unknown field `id`, expected `version_id`"},
        RequestCase{"install_both", R"({"action":"install","version_id":"1","id":"1"})", std::nullopt, "", "unknown field `id`, expected `version_id`"},
        RequestCase{"install_number", R"({"action":"install","version_id":120})", std::nullopt, "", "invalid type: integer `120`, expected a string"},
        RequestCase{"install_missing", R"({"action":"verify"})", std::nullopt, "", "missing field `version_id`"},
        RequestCase{"play_empty", R"({"action":"play","version_id":""})", K::play, ""},
        RequestCase{"remove", R"({"action":"remove","version_id":"x"})", K::remove, "x"},
        RequestCase{"configure_missing", R"({"action":"configure"})", std::nullopt, "", "missing field `settings`"},
        RequestCase{"configure_other_key", R"({"action":"configure","settings":)" SETTINGS_OBJECT R"(,"x":1})", std::nullopt, "", "unknown field `x`, expected `settings`"},
        RequestCase{"configure", R"({"action":"configure","settings":)" SETTINGS_OBJECT "}", K::configure},
        RequestCase{"configure_bad_settings",
                    R"({"action":"configure","settings":{"gameDir":"/g/vessmark-minecraft","theme":1}})", std::nullopt, "",
                    "unknown field `theme`, expected one of `gameDir`, `javaPath`, `selectedVersion`, `minMemoryMb`, "
                    "`maxMemoryMb`, `width`, `height`, `fullscreen`, `clientId`"},
        RequestCase{"configure_short_settings_array", R"({"action":"configure","settings":["/g/vessmark-minecraft"]})",
                    std::nullopt, "", "invalid length 1, expected struct Settings with 9 elements"},
        RequestCase{"array_install", R"(["install","1.20.1"])", K::install, "1.20.1"},
        RequestCase{"array_bootstrap", R"(["bootstrap"])", K::bootstrap},
        RequestCase{"array_bootstrap_extra", R"(["bootstrap",1])", std::nullopt, "", "invalid length 1, expected 0 elements in sequence"},
        RequestCase{"array_empty", "[]", std::nullopt, "", "missing field `action`"},
        RequestCase{"array_install_alone", R"(["install"])", std::nullopt, "", "invalid length 0, expected struct variant EngineAction::Install with 1 element"},
        RequestCase{"array_play_alone", R"(["play"])", std::nullopt, "", "invalid length 0, expected struct variant EngineAction::Play with 1 element"},
        RequestCase{"array_install_two", R"(["install","a","b"])", std::nullopt, "", "invalid length 2, expected 1 element in sequence"},
        RequestCase{"array_configure_alone", R"(["configure"])", std::nullopt, "", "invalid length 0, expected struct variant EngineAction::Configure with 1 element"},
        RequestCase{"array_configure", R"(["configure",["/g/vessmark-minecraft",null,"",1024,4096,1280,720,false,""]])", K::configure},
        RequestCase{"string", R"("bootstrap")", std::nullopt, "", "invalid type: string \"bootstrap\", expected internally tagged enum EngineAction"},
        RequestCase{"number", "5", std::nullopt, "", "invalid type: integer `5`, expected internally tagged enum EngineAction"},
        RequestCase{"null", "null", std::nullopt, "", "invalid type: null, expected internally tagged enum EngineAction"}),
    [](const auto& info) { return info.param.name; });

TEST(EngineRequestDecoding, EveryTagNamesItsAction) {
  for (std::size_t i = 0; i < kEngineActionNames.size(); ++i) {
    // Relies on EngineActionKind values being the indices 0 to N-1 of kEngineActionNames, in the
    // same order; any mismatch shows up as a wrong kind or a wrong name.
    auto kind = static_cast<EngineActionKind>(i);
    // Skips the actions whose variant carries a field, since a bare tag for them is refused with a
    // missing-field message.
    if (kind == K::configure || kind == K::install || kind == K::verify || kind == K::remove || kind == K::play)
      continue;
    OrderedJson request = {{"action", std::string(kEngineActionNames[i])}};
    auto action = engine_action_from_request(request);
    ASSERT_TRUE(action.ok()) << kEngineActionNames[i];
    EXPECT_EQ(action->kind, kind);
    // Checks the reverse direction too: the kind maps back to the very tag it was decoded from.
    EXPECT_EQ(engine_action_name(kind), kEngineActionNames[i]);
  }
}

TEST(EngineRequestDecoding, ConfigureCarriesTheDecodedSettings) {
  // value() is taken directly because this is the same request text the "configure" case above
  // accepts.
  auto action = engine_action_from_request(
      json::parse<OrderedJson>(R"({"action":"configure","settings":)" SETTINGS_OBJECT "}").value());
  ASSERT_TRUE(action.ok());
  ASSERT_TRUE(action->settings.has_value());
  EXPECT_EQ(action->settings->gameDir, "/g/vessmark-minecraft");
  EXPECT_EQ(action->settings->clientId, "");
  // javaPath is sent as null, which decodes to an empty optional rather than an empty string.
  EXPECT_FALSE(action->settings->javaPath.has_value());
}

}  // namespace
}  // namespace vessmark::launcher
