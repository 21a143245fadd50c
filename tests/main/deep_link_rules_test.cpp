#include "main/deep_link_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vessmark::desktop {
namespace {

// Parsed once into a function-local static and shared by every test that needs the site.
const url::Url& site() {
  static const url::Url url = url::parse("https://thevessmark.com/").value();
  return url;
}

// Builds long ids for the length limits; a times of zero or less gives an empty string.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

struct RouteCase {
  std::string link;
  std::string routed;  // empty: no route
};

TEST(DeepLinks, RouteTableThroughTheParser) {
  const std::string hundred_greek = repeat("\xCE\xB1", 100);  // 100 alpha letters, 200 bytes
  // Route output percent-encodes non-ASCII ids, so an id given raw or already escaped yields the
  // same route.
  const std::string hundred_escaped = repeat("%CE%B1", 100);
  // The length limit counts characters after decoding: 100 two-byte letters pass, while 101 ASCII
  // letters, or 100 letters plus one escaped letter, fail. Query values escape punctuation as
  // well, so ab-c becomes chat=ab%2Dc.
  const RouteCase cases[] = {
      {"thevessmark://user/alice", "https://thevessmark.com/u/alice"},
      {"thevessmark://card/7", "https://thevessmark.com/card/7"},
      {"thevessmark://server/survival", "https://thevessmark.com/servidores/survival"},
      {"thevessmark://resource/pack", "https://thevessmark.com/recursos/pack"},
      {"thevessmark://group/g1", "https://thevessmark.com/social/grupos/g1"},
      {"thevessmark://forum/f1", "https://thevessmark.com/social/foros/f1"},
      {"thevessmark://messages/ab-c", "https://thevessmark.com/social/mensajes?chat=ab%2Dc"},
      {"thevessmark://group-messages/a_b", "https://thevessmark.com/social/mensajes?group=a%5Fb"},
      {"thevessmark://post/42", "https://thevessmark.com/posts/42"},
      {"thevessmark://event/e", "https://thevessmark.com/eventos/e"},
      {"THEVESSMARK://user/alice", "https://thevessmark.com/u/alice"},
      // Letters and numbers of any script.
      {"thevessmark://user/" + hundred_greek, "https://thevessmark.com/u/" + hundred_escaped},
      {"thevessmark://user/" + hundred_escaped, "https://thevessmark.com/u/" + hundred_escaped},
      {"thevessmark://user/" + hundred_greek + "%CE%B1", ""},
      {"thevessmark://user/" + repeat("a", 100), "https://thevessmark.com/u/" + repeat("a", 100)},
      {"thevessmark://user/" + repeat("a", 101), ""},
      {"thevessmark://user/%61%6C%69%63%65", "https://thevessmark.com/u/alice"},
      {"thevessmark://user/\xE5\xA4\xAA\xE9\x83\x8E", "https://thevessmark.com/u/%E5%A4%AA%E9%83%8E"},
      {"thevessmark://user/\xD9\xA3\xE2\x85\xA0\xC2\xBD", "https://thevessmark.com/u/%D9%A3%E2%85%A0%C2%BD"},
      // Not an id.
      {"thevessmark://user/%FF", ""},
      {"thevessmark://user/%C3", ""},
      {"thevessmark://user/a%2Fb", ""},
      {"thevessmark://user/a/b", ""},
      {"thevessmark://user/a%20b", ""},
      {"thevessmark://user/a.b", ""},
      {"thevessmark://user/", ""},
      {"thevessmark://user", ""},
      {"thevessmark://user/..", ""},
      // The parser removes dot segments before the id is read.
      {"thevessmark://user/a/../b", "https://thevessmark.com/u/b"},
      {"thevessmark://user/%2E%2E", ""},
      {"thevessmark://user/%F0%9F%98%80", ""},
      // Not a plain route link.
      {"thevessmark://user:8080/alice", ""},
      {"thevessmark://user/alice?x=1", ""},
      {"thevessmark://user/alice?", ""},
      {"thevessmark://user/alice#", ""},
      {"thevessmark://user/alice#top", ""},
      {"thevessmark://bob@user/alice", ""},
      {"thevessmark://bob:pw@user/alice", ""},
      {"thevessmark://User/alice", ""},
      {"thevessmark://profile/alice", ""},
      {"thevessmark://desktop-login/alice", ""},
      {"thevessmark:user/alice", ""},
      {"https://user/alice", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto link = url::parse(c.link);
    ASSERT_TRUE(link.ok()) << link.error().message();
    auto routed = deep_link_route_url(*link, site());
    const std::string& expected = c.routed;
    if (expected.empty()) {
      // The message is streamed only when the expectation fails, which is when routed holds a
      // value, so the dereference is reached only then.
      EXPECT_FALSE(routed.has_value()) << routed->href();
    } else {
      ASSERT_TRUE(routed.has_value());
      EXPECT_EQ(routed->href(), expected);
    }
  }
}

TEST(DeepLinks, RoutesKeepTheSiteOrigin) {
  // The site carries a port, path, query and fragment; only its scheme, host and port reach the
  // route.
  const url::Url with_port = url::parse("http://127.0.0.1:8123/start?q=1#f").value();
  auto link = url::parse("thevessmark://messages/x").value();
  auto routed = deep_link_route_url(link, with_port);
  ASSERT_TRUE(routed.has_value());
  EXPECT_EQ(routed->href(), "http://127.0.0.1:8123/social/mensajes?chat=x");
}

TEST(DeepLinks, LoginReturnTable) {
  // Eight repeats of five characters plus three more give exactly 43, and the rows show that one
  // fewer or one more is refused.
  const std::string id43 = repeat("aZ9-_", 8) + "abc";
  ASSERT_EQ(id43.size(), 43u);
  struct Case {
    std::string link;
    bool is_return;
  };
  // Only the exact 43-character id passes; one too few or too many, an escape, a dot, a port, user
  // info, an empty query or fragment, a split path, a capitalized host or another scheme each
  // fail, while an upper-case scheme still passes.
  const Case cases[] = {
      {"thevessmark://desktop-login/" + id43, true},
      {"THEVESSMARK://desktop-login/" + id43, true},
      {"thevessmark://desktop-login/" + id43.substr(1), false},
      {"thevessmark://desktop-login/" + id43 + "a", false},
      {"thevessmark://desktop-login/" + id43.substr(1) + ".", false},
      {"thevessmark://desktop-login/" + id43.substr(3) + "%41", false},
      {"thevessmark://Desktop-Login/" + id43, false},
      {"thevessmark://desktop-login:1/" + id43, false},
      {"thevessmark://u@desktop-login/" + id43, false},
      {"thevessmark://desktop-login/" + id43 + "?", false},
      {"thevessmark://desktop-login/" + id43 + "#", false},
      {"thevessmark://desktop-login/" + id43.substr(0, 20) + "/" + id43.substr(21), false},
      {"https://desktop-login/" + id43, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto link = url::parse(c.link);
    ASSERT_TRUE(link.ok());
    auto id = parse_login_return(*link);
    EXPECT_EQ(id.has_value(), c.is_return);
    // The id is compared only when both the parse and the row say the link is a return.
    if (id && c.is_return) {
      EXPECT_EQ(*id, id43);
    }
    // A sign-in return is never a route.
    EXPECT_FALSE(deep_link_route_url(*link, site()).has_value());
  }
}

TEST(DeepLinks, IdCharacters) {
  struct Case {
    const char* id;
    bool invalid;
  };
  // Letters and numbers of any script are accepted; spaces, slashes, dots, other symbols and
  // malformed UTF-8 count as invalid.
  const Case cases[] = {
      {"abc-DEF_123", false}, {"\xC3\xA9t\xC3\xA9", false},  {"\xD0\xB6", false},
      {"\xE0\xA5\xA7", false},  // Devanagari digit one (Nd)
      {"\xE2\x85\xA0", false},  // Roman numeral one (Nl)
      {"\xC2\xB2", false},      // superscript two (No)
      {"a b", true},          {"a/b", true},        {"a.b", true},    {"\xE2\x80\x94", true},
      {"\xFF", true},         {"\xF0\x9F\x98\x80", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(has_invalid_id_char(c.id), c.invalid);
  }
}

TEST(DeepLinks, LoginReturnScript) {
  // The request id goes inside double quotes in the detail of a vessmark:desktop-login-return
  // CustomEvent dispatched on window.
  EXPECT_EQ(login_return_script("abc"),
            "window.dispatchEvent(new CustomEvent('vessmark:desktop-login-return',"
            "{detail:{requestId:\"abc\"}}))");
}

}  // namespace
}  // namespace vessmark::desktop
