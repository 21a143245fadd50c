// The embedded store next to the floor of its work: a bare
// BrotliDecoderDecompress of the same record into a fresh buffer of the
// file's size. Text and incompressible files of 10 kB to 10 MB, compressed
// the way the embedder does, and the built store's index.html with its page
// policy; each timed as the store's `get`, the request lookup
// (`lookup_asset`) and, for the page, the local origin's whole answer.
// Alternating in every round; medians and ratios to the bare decode.
//
//   store_lookup_bench [rounds]
//   store_lookup_bench --run FILE MEASURE COUNT   one measure COUNT times
//                                               (for callgrind), e.g.
//                                               --run "noise 10 kB" lookup 1000
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asset_tools.h"
#include "bench_median.h"
#include "config/asset_lookup.h"
#include "config/embedded_assets.h"
#include "config/built_in_config.h"
#include "config/framework_context.h"
#include "framework/local_origin.h"

namespace {

using vessmark::bench::cpu_ns;
using vessmark::bench::median;
using vessmark::bench::Timing;

using vessmark::config::AssetRecord;
using vessmark::config::EmbeddedAssetTable;
using Clock = std::chrono::steady_clock;

// Script-like text: the words of a bundled client chunk in a seeded order.
std::vector<std::uint8_t> text_file(std::size_t size, std::mt19937_64& random) {
  static const char* const kWords[] = {"function ", "return ",   "const ", "value", "=> ", "{", "}\n",
                                       "this.",     "props",     ";",      "(",     ")",   " ", "data",
                                       "map",       "children", "useState", "\"", "0", "1"};
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> noise_file(std::size_t size, std::mt19937_64& random) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

struct StoredFile {
  std::string kind;
  std::size_t size = 0;
  std::string key;
  std::vector<std::uint8_t> compressed;
};

// Nanoseconds per call on both clocks: the median of three batches of at
// least 30 ms.
Timing time_ns(const std::function<std::size_t()>& call) {
  std::size_t sink = call();
  auto start = Clock::now();
  sink += call();
  const double once = std::max(1.0, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  const auto n = static_cast<std::size_t>(std::max(1.0, 30e6 / once));
  std::vector<double> wall, cpu;
  for (int b = 0; b < 3; ++b) {
    start = Clock::now();
    const double cpu_start = cpu_ns();
    for (std::size_t i = 0; i < n; ++i) sink += call();
    cpu.push_back((cpu_ns() - cpu_start) / static_cast<double>(n));
    wall.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n));
  }
  if (sink == 0) std::fprintf(stderr, "nothing decoded\n");
  return {median(wall), median(cpu)};
}

// The floor: the record decoded in one call into a fresh, uninitialized
// buffer of the file's size.
std::size_t bare_decode(const AssetRecord& record) {
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[record.decoded_len]);
  std::size_t size = record.decoded_len;
  if (BrotliDecoderDecompress(record.data_len, record.data, &size, out.get()) != BROTLI_DECODER_RESULT_SUCCESS) {
    std::fprintf(stderr, "the bare decode of %.*s failed\n", static_cast<int>(record.key.size()), record.key.data());
    std::exit(1);
  }
  return size + out[size / 2];
}

std::string case_name(const std::string& kind, std::size_t size) {
  return kind + " " + std::to_string(size / 1000) + " kB";
}

struct Measure {
  std::string name;
  std::function<std::size_t()> call;
};

struct Case {
  std::string name;
  std::vector<Measure> measures;  // the first is the floor
};

}  // namespace

int main(int argc, char** argv) {
  const bool run_one = argc == 5 && std::string(argv[1]) == "--run";
  const int rounds = !run_one && argc >= 2 ? std::atoi(argv[1]) : 5;
  std::vector<StoredFile> files;
  for (const char* kind : {"text", "noise"}) {
    for (std::size_t size : {10'000, 100'000, 1'000'000, 10'000'000}) {
      if (run_one && case_name(kind, size) != argv[2]) continue;
      std::mt19937_64 random(size);
      std::vector<std::uint8_t> bytes = std::string(kind) == "text" ? text_file(size, random) : noise_file(size, random);
      auto compressed = vessmark::tools::brotli_compress(bytes, 9);
      if (!compressed) return 1;
      files.push_back({kind, size, "/" + std::string(kind) + "-" + std::to_string(size) + (kind[0] == 't' ? ".js" : ".bin"),
                       std::move(compressed).value()});
    }
  }
  std::vector<AssetRecord> records;
  for (const StoredFile& f : files) records.push_back({f.key, f.compressed.data(), f.compressed.size(), f.size});
  const EmbeddedAssetTable store(records, {}, {});

  std::vector<Case> cases;
  for (const StoredFile& f : files) {
    const AssetRecord* record = store.find(f.key);
    const std::string key = f.key;
    cases.push_back({case_name(f.kind, f.size),
                     {{"bare", [record] { return bare_decode(*record); }},
                      {"get", [&store, key] { return store.get(key)->size(); }},
                      {"lookup", [&store, key] { return vessmark::config::lookup_asset(store, key)->bytes.size(); }}}});
  }
  const EmbeddedAssetTable& bundled = vessmark::config::bundled_assets();
  if (const AssetRecord* page = bundled.find("/index.html")) {
    Case c{"index.html " + std::to_string(page->decoded_len) + " B",
           {{"bare", [page] { return bare_decode(*page); }},
            {"get", [&bundled] { return bundled.get("/index.html")->size(); }},
            {"lookup", [&bundled] { return vessmark::config::lookup_asset(bundled, "/index.html")->bytes.size(); }}}};
    // The local origin's whole answer, as the application gives it.
    static const auto provider = std::make_shared<vessmark::config::StoreAssetProvider>(
        std::shared_ptr<const EmbeddedAssetTable>(&bundled, [](const EmbeddedAssetTable*) {}),
        std::string(vessmark::config::LOCAL_PAGE_CSP));
    c.measures.push_back({"answer", [] {
                            return vessmark::framework::serve_local_request("vessmark://localhost", provider.get(),
                                                                            "vessmark://localhost/index.html")
                                .body.size();
                          }});
    cases.push_back(std::move(c));
  }

  if (run_one) {
    for (const Case& c : cases)
      for (const Measure& m : c.measures)
        if (c.name == argv[2] && m.name == argv[3]) {
          std::size_t sink = 0;
          const long count = std::atol(argv[4]);
          for (long i = 0; i < count; ++i) sink += m.call();
          return sink == 0;
        }
    std::fprintf(stderr, "no measure %s of %s\n", argv[3], argv[2]);
    return 2;
  }

  std::map<std::string, std::map<std::string, std::vector<Timing>>> times;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (const Case& c : cases)
      for (const Measure& m : c.measures) times[c.name][m.name].push_back(time_ns(m.call));
  }

  // One table per clock: processor time, then wall-clock time.
  for (const bool processor : {true, false}) {
    const auto time_of = [&](const Case& c, const std::string& measure) {
      std::vector<double> values;
      for (const Timing& t : times[c.name][measure]) values.push_back(processor ? t.cpu : t.wall);
      return median(values);
    };
    std::printf("%s, median of %d alternating rounds, microseconds per call (ratio to the bare decode)\n",
                processor ? "processor time" : "wall-clock time", rounds);
    std::printf("%-20s %12s %20s %20s %20s\n", "file", "bare", "get", "lookup", "answer");
    double worst = 0;
    std::string worst_name;
    for (const Case& c : cases) {
      const double floor = time_of(c, "bare");
      std::printf("%-20s %12.2f", c.name.c_str(), floor / 1000);
      for (std::size_t i = 1; i < c.measures.size(); ++i) {
        const double t = time_of(c, c.measures[i].name);
        char cell[40];
        std::snprintf(cell, sizeof cell, "%.2f (%.2f)", t / 1000, t / floor);
        std::printf(" %20s", cell);
        if (c.measures[i].name != "answer" && t / floor > worst) {
          worst = t / floor;
          worst_name = c.name + " " + c.measures[i].name;
        }
      }
      std::printf("\n");
    }
    std::printf("highest get/lookup ratio: %.2f (%s)\n\n", worst, worst_name.c_str());
  }
  return 0;
}
