// Origins: tuples for the special network schemes, the inner origin of blob:
// URLs, opaque everywhere else, and opaque origins equal to nothing.
#include <gtest/gtest.h>

#include "url/url.h"

namespace vessmark::url {
namespace {

// One origin case: an input that must parse, and the ASCII serialization its origin must give,
// where "null" is what an opaque origin serializes to.
struct OriginCase {
  const char* input;
  const char* serialization;
};

// The serialization keeps the scheme, the lower-cased host and only a non-default port, and drops
// credentials, path, query and fragment. A blob: URL takes its inner URL's origin only when that
// inner URL is http or https, and gives "null" otherwise.
TEST(UrlOrigin, SerializationPerScheme) {
  const OriginCase cases[] = {
      {"https://Site.Example:443/a?b#c", "https://site.example"},
      {"https://site.example:8443/", "https://site.example:8443"},
      {"http://u:p@site.example:80/", "http://site.example"},
      {"ws://site.example/", "ws://site.example"},
      {"wss://site.example:444/", "wss://site.example:444"},
      {"ftp://site.example:21/", "ftp://site.example"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"blob:https://site.example/3f2a-uuid", "https://site.example"},
      {"blob:http://site.example:81/x", "http://site.example:81"},
      {"blob:ftp://site.example/x", "null"},
      {"blob:blob:https://site.example/x", "null"},
      {"blob:not a url", "null"},
      {"file:///etc/hosts", "null"},
      {"thevessmark://user/abc", "null"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
      {"vessmark://localhost/index.html", "null"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->origin().ascii_serialization(), c.serialization);
  }
}

struct EqualityCase {
  const char* a;
  const char* b;
  bool equal;
};

// Each pair is compared in both orders, so equality must be symmetric. A trailing dot in the host
// makes a different origin, and a blob: URL equals the origin of the URL it wraps. Two parses of
// the same file:, about: or blob:ftp: URL are unequal because both origins are opaque.
TEST(UrlOrigin, EqualityComparesSchemeHostAndPort) {
  const EqualityCase cases[] = {
      {"https://site.example/a", "https://site.example:443/b?q#f", true},
      {"https://site.example/", "https://SITE.example./", false},
      {"https://site.example/", "http://site.example/", false},
      {"https://site.example/", "https://www.site.example/", false},
      {"https://site.example/", "https://site.example:444/", false},
      {"https://site.example/", "blob:https://site.example/uuid", true},
      {"https://site.example/", "https://user@site.example/", true},
      {"about:blank", "about:blank", false},
      {"file:///x", "file:///x", false},
      {"blob:ftp://a/x", "blob:ftp://a/x", false},
      {"https://site.example/", "data:,x", false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    Origin a = parse(c.a)->origin();
    Origin b = parse(c.b)->origin();
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
  }
}

// An opaque origin is unequal even to the very same object, while a tuple origin built from
// scheme, host and no port equals itself.
TEST(UrlOrigin, OpaqueOriginIsNotEqualToItself) {
  Origin opaque = Origin::opaque();
  EXPECT_FALSE(opaque == opaque);
  EXPECT_TRUE(opaque.is_opaque());
  Origin tuple = Origin::tuple("https", "site.example", std::nullopt);
  EXPECT_TRUE(tuple == tuple);
  EXPECT_FALSE(tuple == opaque);
}

}  // namespace
}  // namespace vessmark::url
