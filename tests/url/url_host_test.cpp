// Host parsing choices that the conformance data leaves thin: the UTS 46
// options (hyphens and DNS lengths not enforced, bidi and joiner rules on)
// and the number forms of IPv4.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace vessmark::url {
namespace {

struct HostCase {
  std::string input;
  std::optional<std::string> hostname;  // none: the URL fails to parse
};

TEST(UrlHost, DomainsGoThroughUts46) {
  const std::string long_label(70, 'a');
  const HostCase cases[] = {
      {"http://Bücher.Example/", "xn--bcher-kva.example"},
      {"http://faß.example/", "xn--fa-hia.example"},             // non-transitional
      {"http://-ñ.example/", "xn----rga.example"},                // leading hyphen allowed
      {"http://ñ-.example/", "xn----qga.example"},                // trailing hyphen allowed
      {"http://ña--b.example/", "xn--a--b-fqa.example"},          // hyphens in 3 and 4 allowed
      {"http://ñ" + long_label + ".example/", "xn--" + long_label + "-itg.example"},
      {"http://a\u200Db.ñ.example/", std::nullopt},              // joiner outside its context
      {"http://\u05D0a.ñ/", std::nullopt},                        // mixed direction label
      {"http://ñ..example/", "xn--ida..example"},                 // empty label allowed
      {"http://EXAMPLE.com./", "example.com."},
      {"http://exa%6Dple.com/", "example.com"},
      {"http://%C3%B1.example/", "xn--ida.example"},
      {"http://%FF.example/", std::nullopt},                      // not UTF-8
      {"http://ex%25ample/", std::nullopt},                       // "%" forbidden after decoding
      {"http://xn--zz.example/", "xn--zz.example"},               // ASCII is taken as written
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_EQ(url.ok(), c.hostname.has_value()) << (url.ok() ? url->href() : "");
    if (url.ok()) {
      EXPECT_EQ(url->hostname(), *c.hostname);
    }
  }
}

TEST(UrlHost, Ipv4AndIpv6Forms) {
  const HostCase cases[] = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://0177.0.0.1/", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://127.1./", "127.0.0.1"},
      {"http://0x/", "0.0.0.0"},
      {"http://4294967295/", "255.255.255.255"},
      {"http://4294967296/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://256.0.0.1/", std::nullopt},
      {"http://1.2.3.09/", std::nullopt},
      {"http://0xffffffffffffffffffff/", std::nullopt},
      {"http://foo.0x/", std::nullopt},
      {"http://1.2.3.four/", "1.2.3.four"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"http://[1::2::3]/", std::nullopt},
      {"http://[::1.2.3]/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"sc://[::1]/", "[::1]"},
      {"sc://EXAMPLE%2e/", "EXAMPLE%2e"},
      {"sc://a b/", std::nullopt},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_EQ(url.ok(), c.hostname.has_value()) << (url.ok() ? url->href() : "");
    if (url.ok()) {
      EXPECT_EQ(url->hostname(), *c.hostname);
    }
  }
}

}  // namespace
}  // namespace vessmark::url
