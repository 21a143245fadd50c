// The local origin and the command channel as a hostile site page meets
// them in the real application: the page gets no local file, cannot send the
// main window to one, and cannot stall the channel with a flood of requests
// or of calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

class HostileSitePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.start()) << site_.describe();
    app_ = std::make_unique<RunningApp>(std::vector<std::string>{});
    ASSERT_TRUE(app_->started()) << app_->output();
    ASSERT_TRUE(site_.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site_.describe() << app_->output();
  }
  // The value of `script` on the site's page, as JSON text.
  std::string value_of(const std::string& script, Millis limit = kShortTimeout) {
    auto reply = site_.run_script(script, limit);
    if (!reply) return "no reply";
    if ((*reply)["ok"] != true) return "failed: " + reply->dump();
    return (*reply)["text"].get<std::string>();
  }
  StandInSite site_;
  std::unique_ptr<RunningApp> app_;
};

struct LoadCase {
  const char* name;
  const char* script;  // a promise of "loaded" or "refused"
};

TEST_F(HostileSitePage, LoadsNoLocalFile) {
  const LoadCase cases[] = {
      {"image", "new Promise((r) => { const i = new Image(); i.onload = () => r('loaded');"
                " i.onerror = () => r('refused'); i.src = 'vessmark://localhost/icon.png'; })"},
      {"script", "new Promise((r) => { const s = document.createElement('script'); s.onload = () => r('loaded');"
                 " s.onerror = () => r('refused'); s.src = 'vessmark://localhost/launcher/app.js';"
                 " document.head.appendChild(s); })"},
      {"style sheet", "new Promise((r) => { const l = document.createElement('link'); l.rel = 'stylesheet';"
                      " l.onload = () => r('loaded'); l.onerror = () => r('refused');"
                      " l.href = 'vessmark://localhost/shell.css'; document.head.appendChild(l); })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_of(c.script), "\"refused\"");
  }
}

// A site page that sends the main window to a local file other than the
// shell page stays where it is.
TEST_F(HostileSitePage, CannotSendTheMainWindowToALocalFile) {
  for (const char* target : {"vessmark://localhost/launcher/index.html", "vessmark://localhost/client/manifest.json"}) {
    SCOPED_TRACE(target);
    std::size_t from = site_.mark();
    auto asked = site_.ask({{"page", "/"}, {"action", "navigate"}, {"args", {{"url", target}}}});
    ASSERT_TRUE(asked) << site_.describe();
    // Still the same document: it answers, and no page of the site loaded anew.
    EXPECT_EQ(value_of("new Promise((r) => setTimeout(() => r(location.href), 2000))"),
              "\"" + site_url("/") + "\"");
    EXPECT_TRUE(site_.find(is_page_at(site_url("/")), from).empty()) << site_.describe();
  }
}

// A document the site page makes up (a blob: of the site's origin) in the
// main window gets no channel: neither the application's bridge nor the
// framework's, and a call event it makes up reaches no relay.
TEST_F(HostileSitePage, MadeUpBlobDocumentGetsNoChannel) {
  const std::string script = R"JS((() => {
    const html = '<!DOCTYPE html><base href="' + location.origin + '/"><title>made up</title>' +
      '<script>window.__probe = [typeof window.__VESSMARK_DESKTOP__, typeof window.__DESKTOP_BRIDGE__];' +
      'new Promise((r) => { document.addEventListener("__desktop_bridge_reply", () => r("answered"));' +
      ' document.dispatchEvent(new CustomEvent("__desktop_bridge_call", { detail: JSON.stringify(' +
      '{ id: 1, cmd: "desktop_control", args: { action: "state" } }) }));' +
      ' setTimeout(() => r("no answer"), 3000); }).then((call) => fetch("/__standin/report", { method: "POST",' +
      ' headers: { "Content-Type": "application/json" }, body: JSON.stringify({ url: location.href,' +
      ' kind: "made-up", globals: window.__probe, call }) }));</' + 'script>';
    // Once this reply is out.
    setTimeout(() => location.assign(URL.createObjectURL(new Blob([html], { type: 'text/html' }))), 500);
    return true;
  })())JS";
  std::size_t from = site_.mark();
  ASSERT_EQ(value_of(script), "true");
  auto seen = site_.wait_for([](const Json& r) { return r.value("kind", "") == "made-up"; }, kShortTimeout, from);
  // (A main window that shows no such document at all is as good.)
  if (!seen) GTEST_SKIP() << "the main window did not show the made-up document";
  EXPECT_EQ((*seen)["globals"], Json::array({"undefined", "undefined"})) << seen->dump();
  EXPECT_EQ((*seen)["call"], "no answer") << seen->dump();
}

// 300 requests for the launcher's script cost the channel nothing: a command
// answers as fast as without them.
TEST_F(HostileSitePage, FloodOfLocalRequestsLeavesCommandsFast) {
  const std::string script = R"JS((async () => {
    const d = window.__VESSMARK_DESKTOP__;
    const time = async () => {
      const t = performance.now();
      await d.invoke('desktop_control', { action: 'state' });
      return performance.now() - t;
    };
    let unloaded = Infinity;
    for (let i = 0; i < 5; i++) unloaded = Math.min(unloaded, await time());
    const flood = [];
    for (let i = 0; i < 300; i++)
      flood.push(fetch('vessmark://localhost/launcher/app.js?' + i, { mode: 'no-cors' }).catch(() => null));
    const loaded = await time();
    await Promise.all(flood);
    return { unloaded, loaded };
  })())JS";
  auto reply = site_.run_script(script, kLoadTimeout);
  ASSERT_TRUE(reply) << site_.describe();
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto times = Json::parse((*reply)["text"].get<std::string>());
  EXPECT_LE(times["loaded"].get<double>(), times["unloaded"].get<double>() + 200) << times.dump();
}

// 100 000 calls made at once, none awaited: every one is answered (with the
// command's result or with the error of a document that has too many calls
// waiting), and ten times the calls take about ten times as long, not a
// hundred.
TEST_F(HostileSitePage, FloodOfCallsIsAnsweredInLinearTime) {
  const std::string script = R"JS((async () => {
    const d = window.__VESSMARK_DESKTOP__;
    const round = async (n) => {
      const t = performance.now();
      const tally = {};
      const calls = [];
      for (let i = 0; i < n; i++)
        calls.push(d.invoke('desktop_control', { action: 'state' })
          .then(() => 'result', (e) => String(e && e.message || e))
          .then((k) => { tally[k] = (tally[k] || 0) + 1; }));
      await Promise.all(calls);
      return { ms: performance.now() - t, tally };
    };
    const small = await round(10000);
    const large = await round(100000);
    return { small, large };
  })())JS";
  auto reply = site_.run_script(script, std::chrono::milliseconds(120000));
  ASSERT_TRUE(reply) << "the calls were not all answered\n" << site_.describe();
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto rounds = Json::parse((*reply)["text"].get<std::string>());
  for (const char* name : {"small", "large"}) {
    SCOPED_TRACE(name);
    long answered = 0;
    for (const auto& [kind, count] : rounds[name]["tally"].items()) {
      EXPECT_TRUE(kind == "result" || kind == "Too many desktop calls are waiting for an answer") << kind;
      answered += count.get<long>();
    }
    EXPECT_EQ(answered, std::string(name) == "small" ? 10000 : 100000) << rounds.dump();
    EXPECT_GT(rounds[name]["tally"].value("result", 0L), 0) << rounds.dump();
  }
  // Far more calls than a document may have waiting: the rest are answered
  // with the error at once.
  EXPECT_GT(rounds["large"]["tally"].value("Too many desktop calls are waiting for an answer", 0L), 0)
      << rounds.dump();
  std::printf("%s\n", rounds.dump().c_str());
  const double small_ms = std::max(rounds["small"]["ms"].get<double>(), 100.0);
  EXPECT_LT(rounds["large"]["ms"].get<double>(), 30 * small_ms) << rounds.dump();
}

}  // namespace
}  // namespace vessmark::e2e
