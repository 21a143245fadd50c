/*
 * Checks is_top_network_request over a table of request facts, and the one-line text form in which
 * a page id and the URI of its top request travel. In the table, the engine's destination mark
 * outweighs what the URIs suggest. Unmarked requests are judged by comparing their URIs, and the
 * application scheme and about: documents never count. Malformed lines must parse to nothing
 * rather than to a partial value.
 */
#include "platform/gtk/top_request.h"

#include <gtest/gtest.h>

namespace vessmark::platform::gtk {
namespace {

// A shown site over https and another host over plain http. The hop and image URIs sit under the
// site and stand for where a redirect came from.
const std::string kTopSite = "https://site.example/";
const std::string kTopOut = "http://elsewhere.example/x";
const std::string kTopSiteHop = kTopSite + "go";
const std::string kTopSiteImage = kTopSite + "img";

struct TopCase {
  const char* name;
  RequestFacts facts;
  bool top;
};

// The two redirect cases differ only in the last fact. kTopSiteHop equals the third fact, so the
// hop is top; kTopSiteImage does not, so the redirect is a subresource's.
TEST(GtkTopRequest, TellsTheTopFramesNavigationsApart) {
  const TopCase cases[] = {
      {"top document", {kTopOut, "document", kTopOut, kTopSite, std::nullopt}, true},
      {"child frame", {kTopOut, "iframe", kTopSite, kTopSite, std::nullopt}, false},
      // The engine's mark wins over what the URIs suggest.
      {"child frame while the top one loads", {kTopOut, "iframe", kTopOut, kTopSite, std::nullopt}, false},
      {"subresource", {kTopOut, "script", kTopSite, kTopSite, std::nullopt}, false},
      {"application scheme", {"vessmark://localhost/", "document", "vessmark://localhost/", "", std::nullopt}, false},
      {"about document", {"about:blank", std::nullopt, "about:blank", kTopSite, std::nullopt}, false},
      // Plain http to another machine carries no fetch metadata.
      {"unmarked top document", {kTopOut, std::nullopt, kTopOut, kTopSite, std::nullopt}, true},
      {"unmarked first document", {kTopOut, std::nullopt, kTopOut, "", std::nullopt}, true},
      {"unmarked subresource of the shown document", {kTopOut, std::nullopt, kTopOut, kTopOut, std::nullopt}, false},
      {"unmarked subresource elsewhere", {kTopOut, std::nullopt, kTopSite, kTopSite, std::nullopt}, false},
      {"unmarked redirect hop", {kTopOut, std::nullopt, kTopSiteHop, kTopSite, kTopSiteHop}, true},
      {"unmarked redirect of a subresource", {kTopOut, std::nullopt, kTopSiteHop, kTopSite, kTopSiteImage}, false},
      {"upper-case scheme", {"HTTP://elsewhere.example/x", std::nullopt, "HTTP://elsewhere.example/x", kTopSite,
                             std::nullopt}, true},
  };
  // EXPECT rather than ASSERT, with the case name streamed, so one wrong case is reported by name
  // and the rest still run.
  for (const auto& c : cases) EXPECT_EQ(is_top_network_request(c.facts), c.top) << c.name;
}

TEST(GtkTopRequest, QueryLinesRoundTrip) {
  // Decimal page id, one space, then the URI exactly as given, with credentials, query and
  // fragment kept, then a newline.
  std::string line = top_request_line(42, "https://a@site.example/cred?q=1#f");
  ASSERT_EQ(line, "42 https://a@site.example/cred?q=1#f\n");
  // The parser takes a line without its trailing newline, so the last character is cut before
  // parsing.
  auto parsed = parse_top_request_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->page_id, 42u);
  EXPECT_EQ(parsed->uri, "https://a@site.example/cred?q=1#f");
}

// The last entry is one more than the largest 64-bit unsigned value, so an id that overflows is
// refused rather than wrapped.
TEST(GtkTopRequest, MalformedQueriesAreNone) {
  for (const char* bad : {"", "42", "42 ", " https://a/", "x1 https://a/", "-1 https://a/", "4 2 https://a/",
                          "18446744073709551616 https://a/"})
    EXPECT_FALSE(parse_top_request_line(bad)) << bad;
}

}  // namespace
}  // namespace vessmark::platform::gtk
