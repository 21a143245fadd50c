/*
 * Checks the three text forms of each engine status and the optional-value text used inside the
 * log line. One table pairs every status variant with its event payload, its generic JSON value
 * and its "[motor]" line. The event puts "state" first and keeps a fixed key order per variant,
 * while the generic value comes out with its keys sorted. A second test fixes the Some/None
 * rendering for integers and strings, escapes included.
 */
#include "launcher/sidecar/engine_status.h"

#include <gtest/gtest.h>

namespace vessmark::launcher {
namespace {

// One row of the table: a status, then the exact expected text of each of its three forms.
struct StatusCase {
  EngineStatus status;
  std::string event;   // the "sidecar://status" payload text
  std::string value;   // the generic value's text
  std::string line;    // the "[motor]" line
};

TEST(EngineStatusForms, EventValueAndLogLine) {
  // The rows cover every variant, an empty tried list, and an absent pid and node, which print as
  // null in JSON and as None in the line. A node string holding a quote, a backslash and a newline
  // is escaped one way in JSON and another way in the line.
  const StatusCase cases[] = {
      {EngineStopped{"Aun no iniciado."}, R"({"state":"stopped","message":"Aun no iniciado."})",
       R"({"message":"Aun no iniciado.","state":"stopped"})", "[motor] detenido: Aun no iniciado."},
      {EngineStarting{"/opt/vm/vessmark-sidecar", "/g"},
       R"({"state":"starting","executable":"/opt/vm/vessmark-sidecar","game_dir":"/g"})",
       R"({"executable":"/opt/vm/vessmark-sidecar","game_dir":"/g","state":"starting"})",
       "[motor] iniciando desde /opt/vm/vessmark-sidecar"},
      {EngineReady{4242, "/e", "/g", "v20.11.1"},
       R"({"state":"ready","pid":4242,"executable":"/e","game_dir":"/g","node":"v20.11.1"})",
       R"({"executable":"/e","game_dir":"/g","node":"v20.11.1","pid":4242,"state":"ready"})",
       "[motor] listo (pid Some(4242), node Some(\"v20.11.1\"))"},
      {EngineReady{std::nullopt, "/e", "/g", std::nullopt},
       R"({"state":"ready","pid":null,"executable":"/e","game_dir":"/g","node":null})",
       R"({"executable":"/e","game_dir":"/g","node":null,"pid":null,"state":"ready"})",
       "[motor] listo (pid None, node None)"},
      {EngineReady{7, "/e", "/g", std::string("a\"b\\c\nd")},
       R"({"state":"ready","pid":7,"executable":"/e","game_dir":"/g","node":"a\"b\\c\nd"})",
       R"({"executable":"/e","game_dir":"/g","node":"a\"b\\c\nd","pid":7,"state":"ready"})",
       "[motor] listo (pid Some(7), node Some(\"a\\\"b\\\\c\\nd\"))"},
      {EngineFailed{"sin motor", {"/a", "/b"}}, R"({"state":"failed","message":"sin motor","tried":["/a","/b"]})",
       R"({"message":"sin motor","state":"failed","tried":["/a","/b"]})", "[motor] fallo: sin motor"},
      {EngineFailed{"x", {}}, R"({"state":"failed","message":"x","tried":[]})",
       R"({"message":"x","state":"failed","tried":[]})", "[motor] fallo: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_compact(engine_status_event(c.status)).value(), c.event);
    EXPECT_EQ(json::to_compact(engine_status_to_json(c.status)).value(), c.value);
    // The line keeps only the message or executable for most variants, while the ready line shows
    // pid and node through optional_value_text.
    EXPECT_EQ(engine_status_line(c.status), c.line);
  }
}

TEST(EngineStatusForms, OptionalValueText) {
  EXPECT_EQ(optional_value_text(std::optional<std::int64_t>(1)), "Some(1)");
  EXPECT_EQ(optional_value_text(std::optional<std::int64_t>(-2)), "Some(-2)");
  EXPECT_EQ(optional_value_text(std::optional<std::int64_t>()), "None");
  EXPECT_EQ(optional_value_text(std::optional<std::string>("")), "Some(\"\")");
  EXPECT_EQ(optional_value_text(std::optional<std::string>("\t\x01")), "Some(\"\\t\\u{1}\")");
  EXPECT_EQ(optional_value_text(std::optional<std::string>()), "None");
}

}  // namespace
}  // namespace vessmark::launcher
