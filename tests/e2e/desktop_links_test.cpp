// The application itself under Xvfb against the stand-in site: deep links of
// a first and of a second start reach the site page as its pending
// navigation, a sign-in return reaches it as its event, a site that goes
// away brings the offline shell page, and its Retry button brings the site
// back.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr Rgb kRetryButton{0x7C, 0x3A, 0xED};
constexpr const char* kShellTitle = "The Vessmark";
constexpr const char* kHomeTitle = "Stand-in site /";
// The running instance takes a hand-over on its loop before it answers the
// second start, so a page call made after that start ended is answered after
// any event of the hand-over was dispatched; the page's report of such an
// event is a request of its own, which the site has within this time.
constexpr Millis kStrayReport{500};

std::function<bool(const Json&)> is_pending(const std::string& page, const std::string& reason) {
  return [page, reason](const Json& r) {
    return r.value("type", "") == "report" && r.value("kind", "") == "pending" && r.value("url", "") == page &&
           r.value("reason", "") == reason;
  };
}

struct LinkCase {
  const char* name;
  const char* link;
  // The site path the page ends on; empty: the link is not routed.
  const char* path;
  bool second_start;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.link; }

class DeepLink : public testing::TestWithParam<LinkCase> {};

TEST_P(DeepLink, ReachesTheSitePage) {
  const LinkCase& c = GetParam();
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app(c.second_start ? std::vector<std::string>{} : std::vector<std::string>{c.link});
  ASSERT_TRUE(app.started()) << app.output();
  auto home_take = site.wait_for(is_pending(site_url("/"), "start"), kLoadTimeout);
  ASSERT_TRUE(home_take) << site.describe() << app.output();

  const std::string target = std::string(c.path).empty() ? "" : site_url(c.path);
  if (c.second_start) {
    EXPECT_TRUE((*home_take)["target"].is_null()) << home_take->dump();
    std::size_t from = site.mark();
    RunningApp second({c.link});
    ASSERT_TRUE(second.started());
    // The second start hands the link over and ends without a window.
    EXPECT_EQ(second.wait_exit(kShortTimeout), 0) << second.output();
    if (!target.empty()) {
      // The running instance routes it to the page that is on the site.
      auto taken = site.wait_for(is_pending(site_url("/"), "event"), kShortTimeout, from);
      ASSERT_TRUE(taken) << site.describe() << app.output();
      EXPECT_EQ((*taken)["target"], target);
    }
  } else if (!target.empty()) {
    // The link given at start waited for the site page.
    EXPECT_EQ((*home_take)["target"], target) << home_take->dump();
  }

  if (target.empty()) {
    // Nothing is pending: the page's own call answers null.
    auto reply = site.invoke("take_pending_navigation", Json::object());
    ASSERT_TRUE(reply) << site.describe();
    EXPECT_EQ((*reply)["text"], "null");
    EXPECT_FALSE(site.wait_for(is_pending(site_url("/"), "event"), kStrayReport)) << site.describe();
    return;
  }
  // The site page went there, and the navigation was taken only once.
  auto arrived = site.wait_for(is_pending(target, "start"), kLoadTimeout);
  ASSERT_TRUE(arrived) << site.describe() << app.output();
  EXPECT_TRUE((*arrived)["target"].is_null()) << arrived->dump();
}

const LinkCase kLinks[] = {
    {"UserAtFirstStart", "thevessmark://user/alice", "/u/alice", false},
    {"UserFromSecondStart", "thevessmark://user/alice", "/u/alice", true},
    {"MessagesIdWithHyphen", "thevessmark://messages/chat-7", "/social/mensajes?chat=chat%2D7", true},
    {"PercentEncodedUnicodeId", "thevessmark://user/%C3%A9lodie", "/u/%C3%A9lodie", true},
    {"UpperCaseKindIgnored", "thevessmark://USER/alice", "", true},
};

INSTANTIATE_TEST_SUITE_P(Links, DeepLink, testing::ValuesIn(kLinks),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A sign-in return handed over by a second start reaches the site page at
// once as "vessmark:desktop-login-return"; a malformed one is dropped.
struct SignInCase {
  const char* name;
  std::string request_id;
  bool delivered;
};

void PrintTo(const SignInCase& c, std::ostream* out) { *out << c.request_id; }

class SignInReturn : public testing::TestWithParam<SignInCase> {};

TEST_P(SignInReturn, ReachesTheSitePageAtOnce) {
  const SignInCase& c = GetParam();
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending(site_url("/"), "start"), kLoadTimeout)) << site.describe() << app.output();
  std::size_t from = site.mark();
  RunningApp second({"thevessmark://desktop-login/" + c.request_id});
  EXPECT_EQ(second.wait_exit(kShortTimeout), 0) << second.output();
  auto is_return = [](const Json& r) {
    return r.value("type", "") == "report" && r.value("kind", "") == "login-return";
  };
  if (c.delivered) {
    auto delivered = site.wait_for(is_return, kShortTimeout, from);
    ASSERT_TRUE(delivered) << site.describe() << app.output();
    EXPECT_EQ((*delivered)["requestId"], c.request_id);
  } else {
    // A page call made after the hand-over is answered after the event would
    // have been dispatched.
    ASSERT_TRUE(site.invoke("take_pending_navigation", Json::object())) << site.describe();
    EXPECT_FALSE(site.wait_for(is_return, kStrayReport, from)) << site.describe();
  }
}

const SignInCase kSignIns[] = {
    {"FortyThreeCharacters", std::string(40, 'a') + "-_9", true},
    {"FortyFourCharacters", std::string(41, 'a') + "-_9", false},
    {"DotAmongThem", std::string(40, 'a') + "._9", false},
};

INSTANTIATE_TEST_SUITE_P(SignIns, SignInReturn, testing::ValuesIn(kSignIns),
                         [](const testing::TestParamInfo<SignInCase>& info) { return info.param.name; });

TEST(ConnectionRecovery, OfflinePageThenRetryReturnsToTheSite) {
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending(site_url("/"), "start"), kLoadTimeout)) << site.describe() << app.output();
  auto window = wait_for_window(app.pid(), kShortTimeout);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_title(*window, kHomeTitle, kShortTimeout)) << window_title(*window);

  // The page reloads itself (retry_connection without a section) a moment
  // after the site has gone away.
  int reload = site.post("retry_connection", Json::object(), Millis{1500});
  ASSERT_TRUE(site.wait_command(reload, "received")) << site.describe();
  site.stop();

  ASSERT_TRUE(wait_for_title(*window, kShellTitle, kLoadTimeout))
      << "no offline page; the window shows " << window_title(*window) << "\n" << app.output();
  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  // The button is clicked by its place: once it has come to rest (the same
  // place in two screenshots one after the other), not where it first shows
  // while the page still lays itself out.
  std::optional<ColourArea> last;
  Image offline = screenshot_when(
      "desktop_offline.png",
      [&](const Image& now) {
        ColourArea seen = find_colour(now, *rect, kRetryButton);
        bool still = last && seen.count == last->count && seen.centre_x == last->centre_x &&
                     seen.centre_y == last->centre_y;
        last = seen;
        return seen.count > 500 && still;
      },
      kShortTimeout);
  ASSERT_TRUE(offline.ok());
  ColourArea retry = find_colour(offline, *rect, kRetryButton);
  ASSERT_GT(retry.count, 500) << "no Retry button on " << offline.path();

  // The offline page does not try again by itself: no request comes while
  // it stays up with the site back.
  std::size_t from = site.mark();
  ASSERT_TRUE(site.start()) << site.describe();
  EXPECT_FALSE(site.wait_for(is_request_for("/"), Millis{1500}, from)) << site.describe();

  ASSERT_TRUE(click_at(retry.centre_x, retry.centre_y));
  EXPECT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout, from)) << site.describe() << app.output();
  EXPECT_TRUE(wait_for_title(*window, kHomeTitle, kShortTimeout)) << window_title(*window);
}

}  // namespace
}  // namespace vessmark::e2e
