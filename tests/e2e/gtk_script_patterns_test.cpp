// User-script allow lists: WebKit's patterns carry no port, so an origin with
// an explicit port must still give a pattern that matches its pages.
#include <gtest/gtest.h>

#include "platform/gtk/script_patterns.h"
#include "support/case_name.h"

namespace vessmark::platform::gtk {
namespace {

struct PatternCase {
  const char* origin;
  const char* pattern;
};

class ScriptPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ScriptPattern, CoversTheOriginsPages) {
  EXPECT_EQ(user_script_pattern(GetParam().origin), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(Origins, ScriptPattern,
                         ::testing::Values(PatternCase{"https://thevessmark.com", "https://thevessmark.com/*"},
                                           PatternCase{"vessmark://localhost", "vessmark://localhost/*"},
                                           PatternCase{"https://127.0.0.1:22860", "https://127.0.0.1/*"},
                                           PatternCase{"http://localhost:8080", "http://localhost/*"},
                                           PatternCase{"https://[::1]:8443", "https://[::1]/*"},
                                           PatternCase{"https://[::1]", "https://[::1]/*"}),
                         vessmark::testing::CaseNameOf<&PatternCase::origin>{});

}  // namespace
}  // namespace vessmark::platform::gtk
