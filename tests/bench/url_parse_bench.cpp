// Parsing speed of the URLs the application handles most (site pages with
// queries and fragments, relative references against the site, deep links,
// international hosts, IPv4 and IPv6 addresses) and of long inputs of every
// shape, 1 kB to 1 MB.
//
//   url_parse_bench [Google Benchmark flags]   the micro-benchmarks
//   url_parse_bench --vs-node [rounds [filter]]
//                                              the corpus (the cases whose
//                                              name holds `filter`) next to
//                                              Node's URL, alternating,
//                                              medians, ratios of processor
//                                              and of wall-clock time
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

#include "base/json.h"
#include "bench_median.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

using vessmark::bench::cpu_ns;
using vessmark::bench::median;
using vessmark::bench::Timing;
using vessmark::Json;
using vessmark::url::Url;

// Seven pages with a query, a fragment, a "www" host and an explicit default port (443).
const std::vector<std::string> kSitePages = {
    "https://site.example/",
    "https://site.example/social/mensajes?chat=d41d8cd98f00b204",
    "https://site.example/recursos/vessmark-client-1-21-4#descargas",
    "https://site.example/en/launchers/vessmark-client",
    "https://site.example/_next/static/chunks/app/page-5f3c1e2a9b.js",
    "https://www.site.example/u/Jugador_01?tab=actividad&orden=reciente",
    "https://site.example:443/servidores/sv-42?ref=tray#top",
};
// The base of every relative input: kRelativeRefs and the "relative" shape.
const std::string kSiteBase = "https://site.example/social/foros/general";
// One reference of each kind resolved against the base: absolute path, parent segment, query only,
// fragment only and scheme-relative.
const std::vector<std::string> kRelativeRefs = {"/social/mensajes?chat=%2Dabc", "../grupos/42", "?page=2",
                                                "#respuesta-17", "//site.example/tienda"};
const std::vector<std::string> kDeepLinks = {
    "thevessmark://user/Jugador_01", "thevessmark://messages/%C3%B1and%C3%BA-2",
    "thevessmark://desktop-login/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde"};
const std::vector<std::string> kInternationalHosts = {"https://bücher.example/katalog",
                                                      "https://日本語.example/ページ?q=検索"};
// Addresses in the forms they are written in.
const std::vector<std::string> kIpv4Hosts = {"http://127.0.0.1/", "http://192.168.1.20:8080/estado",
                                             "http://0x7f.1/", "http://0177.0.0.1/", "http://2130706433/",
                                             "http://10.0.0.255./"};
// Compressed, with a port, with an embedded IPv4 tail, fully written zeros, and several runs of
// zeros.
const std::vector<std::string> kIpv6Hosts = {"http://[::1]/", "http://[2001:db8::8a2e:370:7334]:8443/estado",
                                             "http://[0:0:0:0:0:ffff:192.168.1.20]/",
                                             "http://[fe80:0:0:0:0:0:0:1]/", "http://[1:0:0:2:0:0:0:3]/"};

// ---- the corpus ----------------------------------------------------------

// One input, parsed against `base` when given.
struct Input {
  std::string text;
  // When set, it is parsed again on every pass of parse_case_once, so its cost is part of the
  // timing, as in `new URL(input, base)`.
  std::optional<std::string> base;
};

// One timed case: every input per round.
struct Case {
  std::string name;
  std::string shape;
  // Also picks what compare_with_node warms up (size < 2000) and whether a per-byte figure is
  // shown.
  std::size_t size = 0;  // bytes of the long input; 0 for a set of short URLs
  std::vector<Input> inputs;
};

// Every text gets the same base, or none.
std::vector<Input> inputs_of(const std::vector<std::string>& texts, std::optional<std::string> base = {}) {
  std::vector<Input> out;
  for (const std::string& text : texts) out.push_back({text, base});
  return out;
}

// A long input: `head`, then `unit` repeated up to `size` bytes, then `tail`.
struct Shape {
  std::string name;
  std::string head;
  std::string unit;
  std::string tail;
  std::optional<std::string> base;
};

// For each shape, long_input builds one input per size in kSizes; "relative" has an empty head and
// is resolved against kSiteBase.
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
    // Long hosts: many short labels, one long label, international labels
    // (converted one by one), and ASCII labels after an international one.
    {"host-labels", "https://", "servidor-42.", "site.example/", {}},
    {"host-one-label", "https://", "servidor", ".example/", {}},
    {"host-idna", "https://", "bücher-ñandú.", "example/", {}},
    {"host-idna-ascii", "https://ñandú.", "servidor-42.", "example/", {}},
};
const std::vector<std::size_t> kSizes = {1000, 10000, 100000, 1000000};

// Adds whole units only while head, units and tail still fit in `size`. For "path" at 1000: a
// 21-byte head plus 37 units of 26 bytes gives 983 bytes, because one more unit would make 1009.
std::string long_input(const Shape& shape, std::size_t size) {
  std::string out = shape.head;
  while (out.size() + shape.unit.size() + shape.tail.size() <= size) out += shape.unit;
  out += shape.tail;
  return out;
}

std::vector<Case> corpus() {
  std::vector<Case> out;
  // The sets of short URLs come first, with size 0; then the long inputs.
  out.push_back({"site-pages", "site-pages", 0, inputs_of(kSitePages)});
  // The 17 URLs of the micro-benchmarks below, relative references included.
  std::vector<Input> all = inputs_of(kSitePages);
  // The relative references keep their base here, so "bench-urls" mixes inputs with and without
  // one.
  for (const auto& group : {inputs_of(kRelativeRefs, kSiteBase), inputs_of(kDeepLinks), inputs_of(kInternationalHosts)})
    all.insert(all.end(), group.begin(), group.end());
  out.push_back({"bench-urls", "bench-urls", 0, all});
  out.push_back({"bench-relative", "bench-relative", 0, inputs_of(kRelativeRefs, kSiteBase)});
  out.push_back({"ipv4-hosts", "ipv4-hosts", 0, inputs_of(kIpv4Hosts)});
  out.push_back({"ipv6-hosts", "ipv6-hosts", 0, inputs_of(kIpv6Hosts)});
  // 13 shapes by 4 sizes, named like "path/1000", each a single input.
  for (const Shape& shape : kShapes)
    for (std::size_t size : kSizes)
      out.push_back({shape.name + "/" + std::to_string(size), shape.name, size, {{long_input(shape, size), shape.base}}});
  return out;
}

// ---- timing --------------------------------------------------------------

std::size_t parse_case_once(const Case& c) {
  // The href lengths are summed and returned so the callers can feed a sink with the work done.
  std::size_t bytes = 0;
  for (const Input& input : c.inputs) {
    std::optional<Url> base;
    if (input.base) base = vessmark::url::parse(*input.base).value();
    auto url = vessmark::url::parse(input.text, base ? &*base : nullptr);
    // Ends the process with status 1, so a timing never covers a failing parse.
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
// case calibrated, then three batches of each, the median batch of each
// clock giving nanoseconds per input.
std::size_t calibrate(const Case& c) {
  // One parse gives a first estimate; it is floored at 1 ns to keep the division finite.
  auto start = Clock::now();
  std::size_t sink = parse_case_once(c);
  double once = std::max(elapsed_ns(start), 1.0);
  // A warm-up of about 50 ms. For example, a first parse of 10 µs gives 5000 passes.
  const auto warm = static_cast<std::size_t>(std::max(1.0, 50e6 / once));
  start = Clock::now();
  for (std::size_t i = 0; i < warm; ++i) sink += parse_case_once(c);
  // The estimate is taken again from the warm-up's average. If that average is 8 µs, 50 ms gives
  // 6250 iterations per batch.
  once = std::max(elapsed_ns(start) / static_cast<double>(warm), 1.0);
  benchmark::DoNotOptimize(sink);
  return static_cast<std::size_t>(std::max(1.0, 50e6 / once));
}

// Nanoseconds per input, the median batch of each clock (Node's processor
// time counts all its threads too).
Timing time_case(const Case& c, std::size_t n) {
  std::size_t sink = 0;
  std::vector<double> wall, cpu;
  // Dividing by n times the number of inputs makes a set's figure per URL, not per set.
  const auto per_input = static_cast<double>(n * c.inputs.size());
  // Three batches timed on both clocks; the median of each clock is kept separately.
  for (int b = 0; b < 3; ++b) {
    const auto start = Clock::now();
    const double cpu_start = cpu_ns();
    for (std::size_t i = 0; i < n; ++i) sink += parse_case_once(c);
    cpu.push_back((cpu_ns() - cpu_start) / per_input);
    wall.push_back(elapsed_ns(start) / per_input);
  }
  benchmark::DoNotOptimize(sink);
  return {median(wall), median(cpu)};
}

// Wraps the text in single quotes and turns each quote inside into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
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
  // An empty filter keeps every case, because find("") returns 0.
  std::erase_if(cases, [&](const Case& c) { return c.name.find(filter) == std::string::npos; });
  // mkdtemp fills in the X's in place, so the array then holds the new directory's path.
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
      Json inputs = Json::array();
      for (const Input& input : c.inputs)
        inputs.push_back(Json::array({input.text, input.base ? Json(*input.base) : Json(nullptr)}));
      out << Json{{"name", c.name}, {"inputs", inputs}}.dump() << '\n';
    }
  }
  // The NODE environment variable, when set, names the Node binary.
  const char* node = std::getenv("NODE");
  const std::string command = shell_quote(node != nullptr ? node : "node") + " " +
                              shell_quote(VESSMARK_URL_NODE_SCRIPT) + " " + shell_quote(corpus_file.string());
  std::map<std::string, std::vector<Timing>> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    // Half a second of parsing the short cases (the sets and the 1000-byte inputs) before each
    // round's calibration.
    for (const auto start = Clock::now(); elapsed_ns(start) < 500e6;)
      for (const Case& c : cases)
        if (c.size < 2000) benchmark::DoNotOptimize(parse_case_once(c));
    std::vector<std::size_t> counts;
    // All cases are calibrated before any is timed, and the counts hold for this round only.
    for (const Case& c : cases) counts.push_back(calibrate(c));
    for (std::size_t i = 0; i < cases.size(); ++i) ours[cases[i].name].push_back(time_case(cases[i], counts[i]));
    // Node runs after this side in every round, so the two alternate under the same load.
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
    // The output is parsed as one JSON value whose elements each give a case's name, wall time
    // (ns) and processor time (cpu_ns).
    for (const auto& line : Json::parse(text))
      theirs[line.at("name").get<std::string>()].push_back(
          {line.at("ns").get<double>(), line.at("cpu_ns").get<double>()});
  }
  // The corpus file is removed only after the last round has used it.
  std::filesystem::remove_all(dir);

  const auto medians = [](const std::vector<Timing>& timings) {
    std::vector<double> wall, cpu;
    for (const Timing& t : timings) {
      wall.push_back(t.wall);
      cpu.push_back(t.cpu);
    }
    return Timing{median(wall), median(cpu)};
  };
  std::printf("parse + serialize, median of %d alternating rounds; processor ns per URL (per input byte);\n"
              "ratio of processor time, and of wall-clock time\n", rounds);
  std::printf("%-28s %18s %18s %6s %6s\n", "case", "vessmark", "node", "cpu", "wall");
  Timing worst;
  std::string worst_cpu, worst_wall;
  for (const Case& c : cases) {
    const Timing a = medians(ours[c.name]);
    // std::map::at throws if Node reported nothing for a case.
    const Timing b = medians(theirs.at(c.name));
    // Above 1 means this parser took longer than Node's URL on that clock.
    const Timing ratio{a.wall / b.wall, a.cpu / b.cpu};
    char left[40], right[40];
    if (c.size == 0) {
      std::snprintf(left, sizeof left, "%.0f", a.cpu);
      std::snprintf(right, sizeof right, "%.0f", b.cpu);
    } else {
      // The per-byte figure uses the input's real length (983 for "path/1000"), not the nominal
      // size.
      const double bytes = static_cast<double>(c.inputs[0].text.size());
      std::snprintf(left, sizeof left, "%.0f (%.2f)", a.cpu, a.cpu / bytes);
      std::snprintf(right, sizeof right, "%.0f (%.2f)", b.cpu, b.cpu / bytes);
    }
    std::printf("%-28s %18s %18s %6.2f %6.2f\n", c.name.c_str(), left, right, ratio.cpu, ratio.wall);
    // The worst case is tracked separately on each clock, so the two may name different cases.
    if (ratio.cpu > worst.cpu) {
      worst.cpu = ratio.cpu;
      worst_cpu = c.name;
    }
    if (ratio.wall > worst.wall) {
      worst.wall = ratio.wall;
      worst_wall = c.name;
    }
  }
  std::printf("highest ratio: cpu %.2f (%s), wall %.2f (%s)\n", worst.cpu, worst_cpu.c_str(), worst.wall,
              worst_wall.c_str());
  return 0;
}

// Runs the first case whose name matches exactly, with no calibration or timing, so a profiler
// sees only the parsing.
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
    // The index wraps, so the iterations go round the pages in turn.
    auto url = vessmark::url::parse(kSitePages[i++ % kSitePages.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSitePage);

void BM_ParseRelativeToSite(benchmark::State& state) {
  // Parsed once outside the loop, so only the relative parse is timed, unlike the corpus cases.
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
    // The same origin check, with no credentials, and then a fresh href on each iteration; no
    // parsing inside the loop.
    bool same = page.origin() == site.origin() && !page.has_credentials();
    benchmark::DoNotOptimize(same);
    auto href = page.href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_SerializeAndCompareOrigin);

void BM_SitePatternTest(benchmark::State& state) {
  // Both the pattern and the URLs are parsed before the loop, so only `test` is timed.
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
  // Static because each registered lambda keeps a reference to its case and runs after this
  // function returns.
  static const std::vector<Case> cases = corpus();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("BM_Corpus/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(parse_case_once(c));
      state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.inputs.size()));
      // Bytes are counted only for long inputs, which have a single input.
      if (c.size != 0) state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.inputs[0].text.size()));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The default is 5 rounds; with no filter, every case is kept.
  if (argc >= 2 && std::string_view(argv[1]) == "--vs-node")
    return compare_with_node(argc >= 3 ? std::atoi(argv[2]) : 5, argc >= 4 ? argv[3] : "");
  if (argc == 4 && std::string_view(argv[1]) == "--run") return run_case(argv[2], std::atol(argv[3]));
  // Runs before Initialize, so --benchmark_filter also sees the corpus benchmarks.
  register_corpus();
  benchmark::Initialize(&argc, argv);
  // Any flag left unparsed ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
