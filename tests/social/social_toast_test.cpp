// The toast document and its launch value: the link as the parser serializes
// it, then the four XML replacements in order.
#include <gtest/gtest.h>

#include <string>

#include "social/toast.h"
#include "url/url.h"

namespace vessmark::social {
namespace {

struct LaunchCase {
  const char* name;
  const char* link;    // as the page sends it
  const char* launch;  // the launch value
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.link; }

class ToastLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ToastLaunch, SerializesThenEscapes) {
  const auto& c = GetParam();
  auto link = url::parse(c.link);
  ASSERT_TRUE(link.ok()) << c.link;
  EXPECT_EQ(toast_launch_value(*link), c.launch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToastLaunch,
    ::testing::Values(
        LaunchCase{"plain", "thevessmark://user/alice", "thevessmark://user/alice"},
        // The parser lowers the scheme only; the host keeps its case.
        LaunchCase{"upper_case_scheme", "THEVESSMARK://User/Alice", "thevessmark://User/Alice"},
        LaunchCase{"ampersand", "thevessmark://post/a&b", "thevessmark://post/a&amp;b"},
        LaunchCase{"apostrophe_stays", "thevessmark://user/o'neil", "thevessmark://user/o'neil"},
        // The parser percent-encodes quotes and angle brackets in paths,
        // queries and fragments before the replacements see them.
        LaunchCase{"quote_in_path_encoded_first", "thevessmark://user/a\"b", "thevessmark://user/a%22b"},
        LaunchCase{"query", "thevessmark://user/a?x=1&y=\"2\"", "thevessmark://user/a?x=1&amp;y=%222%22"},
        LaunchCase{"fragment", "thevessmark://user/a#<b>&c", "thevessmark://user/a#%3Cb%3E&amp;c"},
        // A host of this scheme is opaque: quotes, ampersands and
        // apostrophes stay in it as they are ("<" and ">" are refused there).
        LaunchCase{"quote_ampersand_apostrophe_in_host", "thevessmark://a\"b&c'd/x",
                   "thevessmark://a&quot;b&amp;c'd/x"},
        // An opaque path keeps every one of them.
        LaunchCase{"opaque_path_all_four", "thevessmark:a\"b<c>d&e'f", "thevessmark:a&quot;b&lt;c&gt;d&amp;e'f"},
        // "&" goes first: the entity text of the page is escaped once, the
        // entities the later replacements bring in are not escaped again.
        LaunchCase{"entity_text_and_quote", "thevessmark:&quot;\"", "thevessmark:&amp;quot;&quot;"},
        LaunchCase{"brackets_after_ampersand", "thevessmark:<&>", "thevessmark:&lt;&amp;&gt;"},
        LaunchCase{"non_ascii_path", "thevessmark://user/jos\u00e9", "thevessmark://user/jos%C3%A9"},
        LaunchCase{"non_ascii_host", "thevessmark://us\u00e9r/x", "thevessmark://us%C3%A9r/x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToastDocument, IsTheOneLineDocumentWithLaunchAndBody) {
  EXPECT_EQ(toast_document("thevessmark://post/a&amp;b", "Hay un nuevo evento"),
            "<toast activationType=\"protocol\" launch=\"thevessmark://post/a&amp;b\"><visual>"
            "<binding template=\"ToastGeneric\"><text>The Vessmark</text><text>Hay un nuevo evento</text>"
            "</binding></visual><audio silent=\"true\"/></toast>");
}

}  // namespace
}  // namespace vessmark::social
