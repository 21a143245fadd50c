// Parsing speed of the URLs the application handles most (site pages with
// queries and fragments, relative references against the site, deep links,
// international hosts) and of long inputs of every shape, 1 kB to 1 MB.
//
//   url_parse_bench [Google Benchmark flags]   the micro-benchmarks
//   url_parse_bench --vs-node [rounds [filter]]
//                                              the corpus (the cases whose
//                                              name holds `filter`) next to
//                                              Node's URL, alternating,
//                                              medians, ratios
//   url_parse_bench --run NAME COUNT           parses one corpus case COUNT
//                                              times (for callgrind)
//
// Each corpus case is timed as "parse the base (if any), parse the input
// against it, serialize": the work of `new URL(input, base).href`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_median.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

using vessmark::bench::median;

using vessmark::url::Url;

const std::vector<std::string> kSitePages = {
    "https://site.example/",
    "https://site.example/social/mensajes?chat=d41d8cd98f00b204",
    "https://site.example/recursos/vessmark-client-1-21-4#descargas",
    "https://site.example/en/launchers/vessmark-client",
    "https://site.example/_next/static/chunks/app/page-5f3c1e2a9b.js",
    "https://www.site.example/u/Jugador_01?tab=actividad&orden=reciente",
    "https://site.example:443/servidores/sv-42?ref=tray#top",
};
const std::string kSiteBase = "https://site.example/social/foros/general";
const std::vector<std::string> kRelativeRefs = {"/social/mensajes?chat=%2Dabc", "../grupos/42", "?page=2",
                                                "#respuesta-17", "//site.example/tienda"};
const std::vector<std::string> kDeepLinks = {
    "thevessmark://user/Jugador_01", "thevessmark://messages/%C3%B1and%C3%BA-2",
    "thevessmark://desktop-login/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde"};
const std::vector<std::string> kInternationalHosts = {"https://bücher.example/katalog",
                                                      "https://日本語.example/ページ?q=検索"};

// ---- the corpus ----------------------------------------------------------

// One timed case: every input parsed against `base` (when given) per round.
struct Case {
  std::string name;
  std::string shape;
  std::size_t size = 0;  // bytes of the long input; 0 for a set of short URLs
  std::vector<std::string> inputs;
  std::optional<std::string> base;
};

// A long input: `head`, then `unit` repeated up to `size` bytes, then `tail`.
struct Shape {
  std::string name;
  std::string head;
  std::string unit;
  std::string tail;
  std::optional<std::string> base;
};

const std::vector<Shape> kShapes = {
    {"path", "https://site.example/", "launchers/vessmark-client/", "", {}},
    {"dot-segments", "https://site.example/", "a/./b/../c/%2e%2E/d/", "", {}},
    {"relative", "", "grupos/42/../mensajes/", "?page=2", kSiteBase},
    {"encoded-path", "https://site.example/", "mensajes ñandú/", "", {}},
    {"query", "https://site.example/buscar?", "q=vessmark&orden=reciente&", "#top", {}},
    {"fragment", "https://site.example/#", "respuesta-17/", "", {}},
    {"opaque-mailto", "mailto:", "jugador01@site.example,", "", {}},
    {"opaque-thevessmark", "thevessmark:", "desktop-login/AbCdEf0123-", "", {}},
    {"userinfo-at", "https://", "jugador@", "site.example/", {}},
};
const std::vector<std::size_t> kSizes = {1000, 10000, 100000, 1000000};

std::string long_input(const Shape& shape, std::size_t size) {
  std::string out = shape.head;
  while (out.size() + shape.unit.size() + shape.tail.size() <= size) out += shape.unit;
  out += shape.tail;
  return out;
}

std::vector<Case> corpus() {
  std::vector<Case> out;
  out.push_back({"site-pages", "site-pages", 0, kSitePages, {}});
  std::vector<std::string> all = kSitePages;
  all.insert(all.end(), kDeepLinks.begin(), kDeepLinks.end());
  all.insert(all.end(), kInternationalHosts.begin(), kInternationalHosts.end());
  out.push_back({"bench-urls", "bench-urls", 0, all, {}});
  out.push_back({"bench-relative", "bench-relative", 0, kRelativeRefs, kSiteBase});
  for (const Shape& shape : kShapes)
    for (std::size_t size : kSizes)
      out.push_back({shape.name + "/" + std::to_string(size), shape.name, size, {long_input(shape, size)}, shape.base});
  return out;
}

// ---- timing --------------------------------------------------------------

std::size_t parse_case_once(const Case& c) {
  std::size_t bytes = 0;
  for (const std::string& input : c.inputs) {
    std::optional<Url> base;
    if (c.base) base = vessmark::url::parse(*c.base).value();
    auto url = vessmark::url::parse(input, base ? &*base : nullptr);
    if (!url.ok()) {
      std::fprintf(stderr, "%s: the input does not parse\n", c.name.c_str());
      std::exit(1);
    }
    bytes += url->href().size();
  }
  return bytes;
}

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point start) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// Iterations per batch of about 50 ms. The Node side (url_parse_node.mjs)
// times the same way: half a second of warm-up on the short cases, every
// case calibrated, then three batches of each, the median batch giving
// nanoseconds per input.
std::size_t calibrate(const Case& c) {
  auto start = Clock::now();
  std::size_t sink = parse_case_once(c);
  double once = std::max(elapsed_ns(start), 1.0);
  const auto warm = static_cast<std::size_t>(std::max(1.0, 50e6 / once));
  start = Clock::now();
  for (std::size_t i = 0; i < warm; ++i) sink += parse_case_once(c);
  once = std::max(elapsed_ns(start) / static_cast<double>(warm), 1.0);
  benchmark::DoNotOptimize(sink);
  return static_cast<std::size_t>(std::max(1.0, 50e6 / once));
}

double time_case(const Case& c, std::size_t n) {
  std::size_t sink = 0;
  std::vector<double> batches;
  for (int b = 0; b < 3; ++b) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < n; ++i) sink += parse_case_once(c);
    batches.push_back(elapsed_ns(start) / static_cast<double>(n * c.inputs.size()));
  }
  benchmark::DoNotOptimize(sink);
  std::sort(batches.begin(), batches.end());
  return batches[1];
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Times the corpus here and in a Node process in turns, `rounds` times each,
// and prints the medians and their ratio.
int compare_with_node(int rounds, std::string_view filter) {
  std::vector<Case> cases = corpus();
  std::erase_if(cases, [&](const Case& c) { return c.name.find(filter) == std::string::npos; });
  char dir_template[] = "/tmp/url-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dir_template;
  const std::filesystem::path corpus_file = dir / "corpus.jsonl";
  {
    std::ofstream out(corpus_file);
    for (const Case& c : cases) {
      nlohmann::json line = {{"name", c.name}, {"inputs", c.inputs}};
      line["base"] = c.base ? nlohmann::json(*c.base) : nlohmann::json(nullptr);
      out << line.dump() << '\n';
    }
  }
  const char* node = std::getenv("NODE");
  const std::string command = shell_quote(node != nullptr ? node : "node") + " " +
                              shell_quote(VESSMARK_URL_NODE_SCRIPT) + " " + shell_quote(corpus_file.string());
  std::map<std::string, std::vector<double>> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (const auto start = Clock::now(); elapsed_ns(start) < 500e6;)
      for (const Case& c : cases)
        if (c.size < 2000) benchmark::DoNotOptimize(parse_case_once(c));
    std::vector<std::size_t> counts;
    for (const Case& c : cases) counts.push_back(calibrate(c));
    for (std::size_t i = 0; i < cases.size(); ++i) ours[cases[i].name].push_back(time_case(cases[i], counts[i]));
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      std::perror("popen");
      return 1;
    }
    std::string text;
    char chunk[4096];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
    if (pclose(pipe) != 0) {
      std::fprintf(stderr, "%s failed\n", command.c_str());
      return 1;
    }
    for (const auto& line : nlohmann::json::parse(text))
      theirs[line.at("name").get<std::string>()].push_back(line.at("ns").get<double>());
  }
  std::filesystem::remove_all(dir);

  std::printf("parse + serialize, median of %d alternating rounds; ns per URL (ns per input byte)\n", rounds);
  std::printf("%-28s %16s %16s %7s\n", "case", "vessmark", "node", "ratio");
  double worst = 0;
  std::string worst_name;
  for (const Case& c : cases) {
    const double a = median(ours[c.name]);
    const double b = median(theirs.at(c.name));
    if (c.size == 0) {
      std::printf("%-28s %16.0f %16.0f %7.2f\n", c.name.c_str(), a, b, a / b);
    } else {
      const double bytes = static_cast<double>(c.inputs[0].size());
      char left[40], right[40];
      std::snprintf(left, sizeof left, "%.0f (%.2f)", a, a / bytes);
      std::snprintf(right, sizeof right, "%.0f (%.2f)", b, b / bytes);
      std::printf("%-28s %16s %16s %7.2f\n", c.name.c_str(), left, right, a / b);
    }
    if (a / b > worst) {
      worst = a / b;
      worst_name = c.name;
    }
  }
  std::printf("highest ratio: %.2f (%s)\n", worst, worst_name.c_str());
  return 0;
}

int run_case(const std::string& name, long count) {
  for (const Case& c : corpus()) {
    if (c.name != name) continue;
    std::size_t sink = 0;
    for (long i = 0; i < count; ++i) sink += parse_case_once(c);
    benchmark::DoNotOptimize(sink);
    return 0;
  }
  std::fprintf(stderr, "no corpus case %s\n", name.c_str());
  return 2;
}

// ---- micro-benchmarks ----------------------------------------------------

void BM_ParseSitePage(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(kSitePages[i++ % kSitePages.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSitePage);

void BM_ParseRelativeToSite(benchmark::State& state) {
  const Url base = vessmark::url::parse(kSiteBase).value();
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(kRelativeRefs[i++ % kRelativeRefs.size()], &base);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelativeToSite);

void BM_ParseDeepLink(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(kDeepLinks[i++ % kDeepLinks.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDeepLink);

void BM_ParseInternationalHost(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(kInternationalHosts[i++ % kInternationalHosts.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInternationalHost);

void BM_SerializeAndCompareOrigin(benchmark::State& state) {
  const Url site = vessmark::url::parse("https://site.example/").value();
  const Url page = vessmark::url::parse(kSitePages[1]).value();
  for (auto _ : state) {
    bool same = page.origin() == site.origin() && !page.has_credentials();
    benchmark::DoNotOptimize(same);
    auto href = page.href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_SerializeAndCompareOrigin);

void BM_SitePatternTest(benchmark::State& state) {
  const auto pattern = vessmark::url::UrlPattern::parse("https://site.example/*").value();
  std::vector<Url> urls;
  for (const std::string& s : kSitePages) urls.push_back(vessmark::url::parse(s).value());
  size_t i = 0;
  for (auto _ : state) {
    bool matches = pattern.test(urls[i++ % urls.size()]);
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_SitePatternTest);

// Every corpus case as a benchmark of its own ("BM_Corpus/path/1000").
void register_corpus() {
  static const std::vector<Case> cases = corpus();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("BM_Corpus/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(parse_case_once(c));
      state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.inputs.size()));
      if (c.size != 0) state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.inputs[0].size()));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--vs-node")
    return compare_with_node(argc >= 3 ? std::atoi(argv[2]) : 5, argc >= 4 ? argv[3] : "");
  if (argc == 4 && std::string_view(argv[1]) == "--run") return run_case(argv[2], std::atol(argv[3]));
  register_corpus();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
