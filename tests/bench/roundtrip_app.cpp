// The application's side of the round-trip benchmark: the framework on the
// GTK backend, a page of the local origin calling a command through
// __DESKTOP_BRIDGE__, answered from a task as the application's commands
// are. Prints "roundtrip <size> <ms>" lines and ends.
#include <cstdio>
#include <memory>
#include <string>

#include "framework/app.h"
#include "local_page_app.h"
#include "roundtrip_probe.h"

namespace fw = vessmark::framework;

int main() {
  int exit_code = 1;
  vessmark::bench::UiThreadMeter ui_thread;
  fw::Builder builder;
  builder.invoke_handler([&exit_code, &ui_thread](fw::Invoke call) {
    if (call.command() == "bench_mark") {
      // On the loop thread, as every command's handler.
      auto size = call.required_arg("size");
      auto calls = call.required_arg("calls");
      if (!size.ok() || !calls.ok() || !size->is_number() || !calls->is_number()) return false;
      ui_thread.mark(size->get<long>(), calls->get<long>());
      call.resolve(nullptr);
      return true;
    }
    if (call.command() == "bench_echo") {
      call.app().spawn([call] {
        auto data = call.required_arg("data");
        if (!data.ok()) return call.reject(data.error().message());
        call.resolve(vessmark::OrderedJson{{"data", data.value()}});
      });
      return true;
    }
    if (call.command() == "bench_report") {
      auto results = call.required_arg("results");
      exit_code =
          results.ok() && results->is_string() && vessmark::bench::print_round_trips(results->get<std::string>()) ? 0 : 1;
      call.resolve(nullptr);
      call.app().exit(exit_code);
      return true;
    }
    return false;
  });
  builder.setup([](fw::App& app) -> vessmark::Result<void> {
    VM_TRY(fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
               .title("Vessmark bench")
               .inner_size(640, 480)
               .build());
    fw::App handle = app;
    (void)app.loop().post_delayed(std::chrono::seconds(vessmark::bench::kRoundTripLimitSeconds), [handle] {
      std::fprintf(stderr, "out of time\n");
      handle.exit(1);
    });
    return {};
  });
  return vessmark::bench::run_local_page_app(
      std::move(builder), {"bench_echo", "bench_mark", "bench_report"},
      std::string("<!DOCTYPE html><title>app</title><script>") + vessmark::bench::kRoundTripText +
          vessmark::bench::kRoundTripDriver +
          "((v) => window.__DESKTOP_BRIDGE__.invoke('bench_echo', v),"
          " (t) => window.__DESKTOP_BRIDGE__.invoke('bench_report', { results: t }),"
          " (size, calls) => window.__DESKTOP_BRIDGE__.invoke('bench_mark', { size, calls }));</script>");
}
