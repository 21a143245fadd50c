#include "config/content_security_policy.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::bytes_of;

NonceSource fixed(std::uint64_t first) {
  return [n = first]() mutable { return n++; };
}

TEST(ContentSecurityPolicy, BuiltInPolicyHasEightDirectivesInOrder) {
  EXPECT_EQ(LOCAL_PAGE_CSP,
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self' vessmark: vessmark://localhost; object-src 'none'; base-uri 'none'; "
            "frame-ancestors 'none'");
  PagePolicy unchanged = build_page_policy(LOCAL_PAGE_CSP, {}, bytes_of("<!DOCTYPE html>"), fixed(1));
  EXPECT_EQ(unchanged.policy, LOCAL_PAGE_CSP);
  EXPECT_FALSE(unchanged.page_changed);
}

TEST(ContentSecurityPolicy, PagePolicies) {
  const std::vector<PolicyHash> script_only = {{PolicyHashKind::script, "'sha256-x'"}};
  const std::vector<PolicyHash> style_only = {{PolicyHashKind::style, "'sha256-y'"}};
  struct Case {
    std::string_view name;
    std::string_view configured;
    std::vector<PolicyHash> hashes;
    std::string page;
    std::string policy;
    std::string served_page;
  };
  const Case cases[] = {
      {"hash joins script-src after its sources", "default-src 'self'; script-src 'self' blob:", script_only, "p",
       "default-src 'self'; script-src 'self' blob: 'sha256-x'", "p"},
      {"script-src is created with 'self'", "default-src 'none'", script_only, "p",
       "default-src 'none'; script-src 'self' 'sha256-x'", "p"},
      {"'self' is added when missing", "script-src 'none'", script_only, "p", "script-src 'none' 'self' 'sha256-x'",
       "p"},
      {"style hash goes to style-src", "style-src 'self'", style_only, "p", "style-src 'self' 'sha256-y'", "p"},
      {"no hashes and no nonces leave the directive alone", "script-src 'none'", {}, "p", "script-src 'none'", "p"},
      {"blanks and empty directives are dropped", "  default-src   'self' ;; img-src data:  ;", {}, "p",
       "default-src 'self'; img-src data:", "p"},
      {"a directive with runs of blanks still has its 'self'", "script-src  blob:   'self'", script_only, "p",
       "script-src blob: 'self' 'sha256-x'", "p"},
      {"nonce before the hashes", "script-src 'self'", script_only,
       "<script nonce=\"__VESSMARK_SCRIPT_NONCE__\">", "script-src 'self' 'nonce-7' 'sha256-x'",
       "<script nonce=\"7\">"},
      {"style nonce creates style-src", "default-src 'self'", {}, "__VESSMARK_STYLE_NONCE__",
       "default-src 'self'; style-src 'self' 'nonce-7'", "7"},
      {"only the first of two script-src takes the sources", "script-src 'none'; script-src blob:", script_only, "p",
       "script-src 'none' 'self' 'sha256-x'; script-src blob:", "p"},
      {"a directive without sources takes them", "upgrade-insecure-requests; script-src", script_only, "p",
       "upgrade-insecure-requests; script-src 'self' 'sha256-x'", "p"},
      {"missing script-src and style-src are created in that order", "default-src 'none'",
       {{PolicyHashKind::style, "'sha256-y'"}, {PolicyHashKind::script, "'sha256-x'"}}, "p",
       "default-src 'none'; script-src 'self' 'sha256-x'; style-src 'self' 'sha256-y'", "p"},
      {"a placeholder behind a text that starts like one", "default-src 'self'", {},
       "__VESSMARK_ __VESSMARK_STYLE_NONCE__", "default-src 'self'; style-src 'self' 'nonce-7'", "__VESSMARK_ 7"},
      {"a placeholder cut short is no placeholder", "script-src 'self'", {}, "__VESSMARK_SCRIPT_NONCE_",
       "script-src 'self'", "__VESSMARK_SCRIPT_NONCE_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    PagePolicy built = build_page_policy(c.configured, c.hashes, bytes_of(c.page), fixed(7));
    EXPECT_EQ(built.policy, c.policy);
    EXPECT_EQ(built.page_changed ? built.page : c.page, c.served_page) << "the page as served";
  }
}

}  // namespace
}  // namespace vessmark::config
