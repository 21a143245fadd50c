// The command channel under a flood: a page of the local origin makes N calls
// at once without waiting for any (10 000, 100 000, then 1 000 000, each in a
// new document), and the program prints for each N how long the page waited
// until every call was answered, with a result or with an error, and the
// calls answered per second:
//   calls 100000 answered 100000 results 1024 errors 98976 ms 812 per_second 123152
// Exits 0 when every call of every round was answered, 2 when it ran out of
// time.
//
//   channel_flood [N...]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "local_page_app.h"

namespace fw = vessmark::framework;

namespace {

constexpr const char* kPage = R"(<!DOCTYPE html><title>flood</title><script>
(function () {
  const B = window.__DESKTOP_BRIDGE__;
  const n = Number(new URLSearchParams(location.search).get('n'));
  if (!n) return;
  // Once the bridge's relay has its key: the calls go out at once.
  setTimeout(function () {
    const start = performance.now();
    let results = 0, errors = 0, left = n;
    const settled = () => {
      if (--left === 0)
        B.invoke('flood_done', { n, results, errors, ms: performance.now() - start });
    };
    for (let i = 0; i < n; i++)
      B.invoke('flood_call', { i }).then(() => { results++; settled(); }, () => { errors++; settled(); });
  }, 500);
})();
</script>)";

}  // namespace

int main(int argc, char** argv) {
  auto rounds = std::make_shared<std::vector<long>>();
  for (int i = 1; i < argc; ++i) rounds->push_back(std::atol(argv[i]));
  if (rounds->empty()) *rounds = {10000, 100000, 1000000};
  auto next = std::make_shared<std::size_t>(0);
  fw::Builder builder;
  builder.invoke_handler([rounds, next](fw::Invoke call) {
    if (call.command() == "flood_call") {
      call.resolve(vessmark::OrderedJson(nullptr));
      return true;
    }
    if (call.command() != "flood_done") return false;
    auto body = std::get<vessmark::OrderedJson>(call.body());
    long n = body.value("n", 0L), results = body.value("results", 0L), errors = body.value("errors", 0L);
    double ms = body.value("ms", 0.0);
    std::printf("calls %ld answered %ld results %ld errors %ld ms %.0f per_second %.0f\n", n, results + errors,
                results, errors, ms, ms > 0 ? (results + errors) * 1000.0 / ms : 0.0);
    std::fflush(stdout);
    call.resolve(vessmark::OrderedJson(nullptr));
    if (++*next >= rounds->size()) {
      call.app().exit(0);
    } else {
      auto window = call.app().get_window("main");
      if (auto view = window ? window->main_webview() : vessmark::Result<fw::Webview>(vessmark::Error("no window"));
          view.ok())
        (void)view->navigate("vessmark://localhost/index.html?n=" + std::to_string((*rounds)[*next]));
    }
    return true;
  });
  builder.setup([rounds](fw::App& app) -> vessmark::Result<void> {
    VM_TRY(fw::WebviewWindowBuilder(app, "main",
                                    fw::WebviewUrl::app("index.html?n=" + std::to_string(rounds->front())))
               .title("Vessmark flood")
               .inner_size(600, 400)
               .build());
    fw::App handle = app;
    (void)app.loop().post_delayed(std::chrono::minutes(20), [handle] {
      std::fprintf(stderr, "out of time\n");
      handle.exit(2);
    });
    return {};
  });
  return vessmark::bench::run_local_page_app(std::move(builder), {"flood_call", "flood_done"}, kPage);
}
