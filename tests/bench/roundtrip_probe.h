#pragma once
// The page side of the round-trip benchmark, shared by the application's
// program and the platform's floor: times page -> native -> page round trips
// of one value {data: <text of N characters>} at each size, one after the
// other, in batches, and reports the median batch's milliseconds per round
// trip for each size. The text mixes ASCII
// with characters that JSON escapes and one outside ASCII, as site data does.
//
// The script is a function expression of (send, report, mark): send(value)
// returns a promise of the echoed value, report(text) takes the results as
// JSON text ({"100": ms, ...}, or {"error": text}), mark(size, calls) returns
// a promise and tells the native side that the timed round trips of a size
// begin (calls 0) or have ended (calls: how many there were).
//
// UiThreadMeter, on the native side, answers those marks: for each size it
// prints the UI thread's CPU time per round trip and the longest time the
// thread's main loop went without running (a 1 ms timer's longest gap).
#include <glib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/json.h"

namespace vessmark::bench {

// How long either program may take before it gives up (exit code 1): on a
// loaded machine the 10 MB round trips alone take minutes.
inline constexpr int kRoundTripLimitSeconds = 1200;

// A script statement that defines roundTripText(n), the text of n characters
// in the benchmarks' values; it comes before the driver in a page.
inline constexpr const char* kRoundTripText = R"JS(const roundTripText = ((unit) => (n) =>
  unit.repeat(Math.ceil(n / unit.length)).slice(0, n))('abcdefghijklmnopqrstuvwxyz0123456789 ,.:;-_"\\/\u00f1');
)JS";

inline constexpr const char* kRoundTripDriver = R"JS((function (send, report, mark) {
  // [size, round trips timed together, batches]; the median batch counts.
  const plan = [[100, 200, 5], [10000, 100, 5], [100000, 40, 5], [1000000, 10, 5], [10000000, 2, 5]];
  async function run() {
    const out = {};
    for (const [size, count, batches] of plan) {
      const value = { data: roundTripText(size) };
      const first = await send(value);
      if (!first || first.data !== value.data) throw new Error('the echo differs at ' + size);
      await send(value);
      const times = [];
      await mark(size, 0);
      for (let b = 0; b < batches; b++) {
        const t = performance.now();
        for (let i = 0; i < count; i++) await send(value);
        times.push((performance.now() - t) / count);
      }
      await mark(size, count * batches);
      times.sort((a, b) => a - b);
      out[size] = times[times.length >> 1];
    }
    return out;
  }
  run().then((out) => report(JSON.stringify(out)), (e) => report(JSON.stringify({ error: String(e) })));
}))JS";

// Prints "roundtrip <size> <ms>" lines for the report text; false on an error.
inline bool print_round_trips(const std::string& report) {
  auto parsed = Json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.contains("error")) {
    std::fprintf(stderr, "round trips failed: %s\n", report.c_str());
    return false;
  }
  for (const auto& [size, ms] : parsed.items()) std::printf("roundtrip %s %.4f\n", size.c_str(), ms.get<double>());
  std::fflush(stdout);
  return true;
}

// Runs on the UI thread (the default main context's).
class UiThreadMeter {
 public:
  UiThreadMeter() { g_timeout_add(1, &UiThreadMeter::tick, this); }

  // A mark of the page: calls 0 starts a size, else ends it and prints
  // "uithread <size> <CPU ms per round trip> <longest gap ms>".
  void mark(long size, long calls) {
    if (calls <= 0) {
      cpu_start_ = thread_cpu_ms();
      longest_ = 0;
      last_ = g_get_monotonic_time();
      return;
    }
    tick(this);
    std::printf("uithread %ld %.4f %.3f\n", size, (thread_cpu_ms() - cpu_start_) / static_cast<double>(calls),
                longest_ / 1000.0);
    std::fflush(stdout);
  }

 private:
  static double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  static gboolean tick(gpointer data) {
    auto* self = static_cast<UiThreadMeter*>(data);
    const gint64 now = g_get_monotonic_time();
    if (self->last_ != 0) self->longest_ = std::max(self->longest_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  double cpu_start_ = 0;
  gint64 longest_ = 0;
  gint64 last_ = 0;
};

}  // namespace vessmark::bench
