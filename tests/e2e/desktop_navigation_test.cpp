// The application itself under Xvfb against the stand-in site: what the main
// webview's navigation policy refuses never reaches the network, and a
// refused document without a response of its own does not stay shown.
#include <gtest/gtest.h>

#include <thread>

#include "desktop_harness.h"
#include "loopback_http.h"

namespace vessmark::e2e {
namespace {

// Long enough for a refused navigation to have reached the network if it
// were going to: its page starts it 50 ms after the script ran, and an
// allowed one reaches the loopback server within a few hundred milliseconds
// even on a busy machine.
constexpr Millis kSettle{1000};

std::string js(const std::string& text) { return Json(text).dump(); }

class DesktopNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.start()) << site_.describe();
    app_.emplace(std::vector<std::string>{});
    ASSERT_TRUE(site_.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site_.describe() << app_->output();
  }
  // The site page at "/" still shows, and its bridge answers.
  void expect_site_page_answers(const std::string& after) {
    auto where = site_.run_script("location.href");
    ASSERT_TRUE(where && where->value("ok", false)) << after << "\n" << site_.describe();
    EXPECT_EQ(where->value("text", ""), js(site_url("/"))) << after;
    auto state = site_.invoke("desktop_control", {{"action", "state"}});
    ASSERT_TRUE(state) << after << "\n" << site_.describe();
    EXPECT_TRUE(state->value("ok", false)) << after << "\n" << state->dump();
  }
  StandInSite site_;
  std::optional<RunningApp> app_;
};

TEST_F(DesktopNavigation, RefusedTopLevelTargetsSendNoRequest) {
  LoopbackHttp outside({});
  const std::string o = outside.origin();
  std::string host = site_origin().substr(std::string("https://").size());
  struct Kind {
    const char* name;
    std::string script;
  };
  const Kind kinds[] = {
      // A link over the whole page, clicked by the pointer below.
      {"link click",
       "(() => { const a = document.createElement('a'); a.href = " + js(o + "/click") +
           "; a.textContent = 'out'; a.style.cssText = 'position:fixed;inset:0;z-index:99999;display:block;"
           "background:#fff'; document.body.append(a); return true; })()"},
      {"location", "(setTimeout(() => { location.href = " + js(o + "/location") + "; }, 50), true)"},
      {"window.open", "(setTimeout(() => window.open(" + js(o + "/open") + "), 50), true)"},
      {"form",
       "(() => { const f = document.createElement('form'); f.method = 'post'; f.action = " + js(o + "/form") +
           "; document.body.append(f); setTimeout(() => f.submit(), 50); return true; })()"},
      {"redirect to outside",
       "(setTimeout(() => { location.href = " +
           js(site_url("/__standin/redirect?to=") + "http%3A%2F%2F127.0.0.1%3A" + std::to_string(outside.port()) +
              "%2Fredirect") +
           "; }, 50), true)"},
      {"site URL with a user name",
       "(setTimeout(() => { location.href = " + js("https://ana@" + host + "/cred") + "; }, 50), true)"},
  };
  for (const auto& kind : kinds) {
    std::size_t from = site_.mark();
    auto ran = site_.run_script(kind.script);
    ASSERT_TRUE(ran && ran->value("ok", false)) << kind.name << "\n" << site_.describe();
    if (std::string(kind.name) == "link click") {
      auto window = wait_for_window(app_->pid(), kShortTimeout);
      ASSERT_TRUE(window);
      auto rect = window_rect(*window);
      ASSERT_TRUE(rect);
      ASSERT_TRUE(click_at(rect->x + rect->width / 2, rect->y + rect->height / 2));
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(outside.requests(), std::vector<std::string>{}) << kind.name;
    EXPECT_TRUE(site_.find(is_request_for("/cred"), from).empty()) << kind.name;
    expect_site_page_answers(kind.name);
    // The page was not loaded again either.
    EXPECT_TRUE(site_.find(is_request_for("/"), from).empty()) << kind.name << "\n" << site_.describe();
    if (std::string(kind.name) == "redirect to outside") {
      EXPECT_FALSE(site_.find(is_request_for("/__standin/redirect?to=http%3A%2F%2F127.0.0.1%3A" +
                                             std::to_string(outside.port()) + "%2Fredirect"),
                              from)
                       .empty())
          << "the allowed first hop was not requested\n"
          << site_.describe();
    }
  }
}

TEST_F(DesktopNavigation, RefusedDocumentsWithoutAResponseEndOnTheSitePage) {
  const char* targets[] = {"about:blank", "about:srcdoc", "data:text/html,<title>data</title><p>data</p>"};
  for (const char* target : targets) {
    auto asked = site_.ask({{"page", "/"}, {"action", "navigate"}, {"args", {{"url", target}}}});
    ASSERT_TRUE(asked) << target << "\n" << site_.describe();
    // Refused at its response the site page stays; refused when it committed,
    // the site page comes back, loaded anew.
    std::this_thread::sleep_for(kSettle);
    expect_site_page_answers(target);
  }
  auto window = wait_for_window(app_->pid(), kShortTimeout);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window_title(*window).empty());
}

// The site server's other origin (its address, another port): an https one,
// since a plain http frame in an https page is refused by the engine itself.
constexpr int kOtherOriginPort = 8443;

TEST_F(DesktopNavigation, ChildFramesStillLoadTheirDocuments) {
  const std::string other = site_origin() + ":" + std::to_string(kOtherOriginPort);
  std::string script =
      "(async () => {"
      "  const load = (set) => new Promise((resolve) => {"
      "    const f = document.createElement('iframe'); set(f); f.onload = () => resolve(f); document.body.append(f);"
      "    setTimeout(() => resolve(null), 10000);"
      "  });"
      "  const blank = await load(() => {});"
      "  const srcdoc = await load((f) => { f.srcdoc = '<p>inline</p>'; });"
      "  const out = await load((f) => { f.src = " +
      js(other + "/frame") +
      "; });"
      "  return [blank && blank.contentDocument.URL, srcdoc && srcdoc.contentDocument.body.textContent,"
      "          out && out.contentDocument === null];"
      "})()";
  auto ran = site_.run_script(script, Millis{40000});
  ASSERT_TRUE(ran && ran->value("ok", false)) << site_.describe();
  EXPECT_EQ(ran->value("text", ""), R"(["about:blank","inline",true])");
  EXPECT_EQ(site_.find([](const Json& r) {
                 return r.value("type", "") == "request" && r.value("port", 0) == kOtherOriginPort &&
                        r.value("url", "") == "/frame";
               }).size(),
            1u)
      << site_.describe();
  std::this_thread::sleep_for(Millis{500});
  expect_site_page_answers("after the frames");
}

}  // namespace
}  // namespace vessmark::e2e
