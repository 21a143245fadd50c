#pragma once
// The page side of the round-trip benchmark, shared by the application's
// program and the platform's floor: times page -> native -> page round trips
// of one value {data: <text of N characters>} at each size, one after the
// other, in batches, and reports the median batch's milliseconds per round
// trip for each size. The text mixes ASCII
// with characters that JSON escapes and one outside ASCII, as site data does.
//
// The script is a function expression of (send, report): send(value) returns
// a promise of the echoed value, report(text) takes the results as JSON text
// ({"100": ms, ...}, or {"error": text}).
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace vessmark::bench {

inline constexpr const char* kRoundTripDriver = R"JS((function (send, report) {
  // [size, round trips timed together, batches]; the median batch counts.
  const plan = [[100, 200, 5], [10000, 100, 5], [1000000, 10, 5], [10000000, 2, 5]];
  const unit = 'abcdefghijklmnopqrstuvwxyz0123456789 ,.:;-_"\\/\u00f1';
  const text = (n) => unit.repeat(Math.ceil(n / unit.length)).slice(0, n);
  async function run() {
    const out = {};
    for (const [size, count, batches] of plan) {
      const value = { data: text(size) };
      const first = await send(value);
      if (!first || first.data !== value.data) throw new Error('the echo differs at ' + size);
      await send(value);
      const times = [];
      for (let b = 0; b < batches; b++) {
        const t = performance.now();
        for (let i = 0; i < count; i++) await send(value);
        times.push((performance.now() - t) / count);
      }
      times.sort((a, b) => a - b);
      out[size] = times[times.length >> 1];
    }
    return out;
  }
  run().then((out) => report(JSON.stringify(out)), (e) => report(JSON.stringify({ error: String(e) })));
}))JS";

// Prints "roundtrip <size> <ms>" lines for the report text; false on an error.
inline bool print_round_trips(const std::string& report) {
  auto parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.contains("error")) {
    std::fprintf(stderr, "round trips failed: %s\n", report.c_str());
    return false;
  }
  for (const auto& [size, ms] : parsed.items()) std::printf("roundtrip %s %.4f\n", size.c_str(), ms.get<double>());
  std::fflush(stdout);
  return true;
}

}  // namespace vessmark::bench
