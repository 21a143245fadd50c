// Stress run of the command channel on the GTK backend: three webviews of one
// window (so three documents at a time, each replaced by a new one every few
// hundred calls) make 100 000 round trips of mixed sizes, 100 B to 1 MB, with
// several calls in flight each; half are answered from a task, half on the
// loop thread. Prints the process's resident memory every 10 000 round trips
// ("rss <round trips> <kB>") and "done <round trips>" at the end; exits 0 when
// every echo came back intact, 1 on a wrong echo, 2 when it ran out of time.
//
//   channel_stress [round trips]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "framework/app.h"
#include "local_page_app.h"

namespace fw = vessmark::framework;

namespace {

constexpr const char* kPage = R"(<!DOCTYPE html><title>stress</title><script>
(function () {
  const B = window.__DESKTOP_BRIDGE__;
  // Of a hundred calls: 50 of 100 B, 25 of 1 kB, 15 of 10 kB, 9 of 100 kB, 1 of 1 MB.
  const size = (k) => k < 50 ? 100 : k < 75 ? 1000 : k < 90 ? 10000 : k < 99 ? 100000 : 1000000;
  const perDocument = 300, inFlight = 4;
  let started = 0, finished = 0, failed = false;
  const text = (n, seed) => (String(seed % 10) + 'abc"\\/\u00f1xyz').repeat(Math.ceil(n / 12)).slice(0, n);
  function one() {
    if (failed || started >= perDocument) return;
    const n = started++;
    const data = text(size((n * 37 + location.search.length) % 100), n);
    B.invoke('stress_echo', { data, inline: n % 2 === 0 }).then((r) => {
      if (!r || r.data !== data) { failed = true; B.invoke('stress_failed', { size: data.length }); return; }
      if (++finished === perDocument) location.replace(location.pathname + '?' + Date.now());
      else one();
    }, (e) => { failed = true; B.invoke('stress_failed', { error: String(e) }); });
  }
  for (let i = 0; i < inFlight; i++) one();
})();
</script>)";

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 100000;
  auto done = std::make_shared<std::atomic<long>>(0);
  fw::Builder builder;
  builder.invoke_handler([done, total](fw::Invoke call) {
    if (call.command() == "stress_failed") {
      std::fprintf(stderr, "a page saw a wrong answer: %s\n", std::get<vessmark::OrderedJson>(call.body()).dump().c_str());
      call.app().exit(1);
      return true;
    }
    if (call.command() != "stress_echo") return false;
    auto answer = [done, total](const fw::Invoke& c) {
      auto data = c.required_arg("data");
      if (!data.ok()) return c.reject(data.error().message());
      c.resolve(vessmark::OrderedJson{{"data", data.value()}});
      long n = ++*done;
      if (n % 10000 == 0) {
        std::printf("rss %ld %ld\n", n, resident_kb());
        std::fflush(stdout);
      }
      if (n == total) {
        std::printf("done %ld\n", n);
        std::fflush(stdout);
        c.app().exit(0);
      }
    };
    auto inline_answer = call.optional_arg("inline");
    if (inline_answer.ok() && inline_answer.value() && *inline_answer.value() == true) {
      answer(call);
    } else {
      call.app().spawn([call, answer] { answer(call); });
    }
    return true;
  });
  builder.setup([](fw::App& app) -> vessmark::Result<void> {
    VM_TRY_ASSIGN(fw::Window window, fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
                                         .title("Vessmark stress")
                                         .inner_size(900, 600)
                                         .build());
    VM_TRY(window.add_child(fw::WebviewBuilder("side-a", fw::WebviewUrl::app("index.html?a")),
                            fw::LogicalPosition{600, 0}, fw::LogicalSize{300, 300}));
    VM_TRY(window.add_child(fw::WebviewBuilder("side-b", fw::WebviewUrl::app("index.html?bb")),
                            fw::LogicalPosition{600, 300}, fw::LogicalSize{300, 300}));
    fw::App handle = app;
    (void)app.loop().post_delayed(std::chrono::minutes(20), [handle] {
      std::fprintf(stderr, "out of time\n");
      handle.exit(2);
    });
    return {};
  });
  return vessmark::bench::run_local_page_app(std::move(builder), {"stress_echo", "stress_failed"}, kPage);
}
