// Host parsing choices that the conformance data leaves thin: the UTS 46
// options (hyphens and DNS lengths not enforced, bidi and joiner rules on)
// and the number forms of IPv4.
#include <gtest/gtest.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <string>
#include <vector>

#include "url/host.h"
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

// The conversion of a whole name in one call of ICU, with the URL options:
// what the label-by-label conversion must answer for every name.
std::optional<std::string> whole_name_to_ascii(const std::string& domain) {
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length == 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  for (unsigned char c : out)
    if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::nullopt;
  return out;
}

// Names of up to three labels from labels that each stress one rule (bidi
// directions and digits, joiners, Punycode, mapping that deletes or adds
// dots, hyphens, disallowed text) and every label separator: converted label
// by label, each gives what the whole-name conversion gives.
TEST(UrlHost, LabelByLabelConversionAnswersAsTheWholeName) {
  const std::vector<std::string> labels = {
      "a", "Ab", "0a", "a0", "-a", "a-", "ab--c", "xn--bcher-kva", "xn--zz", "xn--", "XN--ida", "xn--0ca",
      "bücher", "faß", "ς", "BÜCHER", "\u05D0", "\u05D0\u05D1", "\u05D00", "0\u05D0", "\u05D0-",
      "\u0627\u0661", "\u0627" "1\u0661", "\u0661", "a\u05D0", "\u05D0a", "\u05D0\u0300", "\u0300a",
      "a\u200Db", "\u0915\u094D\u200D", "\u0915\u094D\u200C\u0937", "\u2488", "Ｇｏ", "日本", "\u00AD",
      "a\u00ADb", "\uFFFD", "a_b", "a b", "a%b", "\u0661\u06F1", "\u05D0\u05BF", "1", "xn--mgba3a4f16a",
  };
  const std::vector<std::string> separators = {".", "\u3002", "\uFF0E", "\uFF61"};
  std::vector<std::string> names;
  for (const auto& a : labels) {
    names.push_back(a);
    names.push_back(a + ".");
    for (size_t i = 0; i < labels.size(); ++i) {
      const std::string two = a + separators[i % separators.size()] + labels[i];
      names.push_back(two);
      for (size_t j = 0; j < labels.size(); j += 3)
        names.push_back(two + separators[(i + j) % separators.size()] + labels[j]);
    }
  }
  // All-ASCII names are only lower-cased, in either way.
  std::erase_if(names, [](const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  int refused = 0;
  for (const std::string& name : names) {
    const auto expected = whole_name_to_ascii(name);
    if (!expected) ++refused;
    ASSERT_EQ(detail::domain_to_ascii(name), expected) << name;
  }
  // Both outcomes are well represented.
  EXPECT_GT(refused, static_cast<int>(names.size()) / 10);
  EXPECT_LT(refused, static_cast<int>(names.size()) * 9 / 10);
}

}  // namespace
}  // namespace vessmark::url
