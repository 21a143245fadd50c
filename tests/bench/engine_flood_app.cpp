// Engine events per second from a flooding engine (the hostile stand-in,
// writing progress events as fast as it can), measured three ways on the same
// stream: a raw JSON-lines parse with nlohmann-json, the engine client alone
// (its readers into a counting sink), and the launcher webview of a real
// application window (framework, GTK backend, WebKitGTK) through the page
// feed. During the last one a site page beside it calls a command in a loop,
// and the application's and its web processes' memory is sampled.
//
//   engine_flood_app [events] [--rounds N] [--per-event]
//
// The three run in turn, N rounds (3 by default), so that a machine whose
// load changes affects them alike; the summary gives each one's median.
// --per-event sends each event as its own delivery (no batches, no
// coalescing), for comparison. Run it under a display: engine_flood_bench.sh.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "config/built_in_config.h"
#include "framework/app.h"
#include "framework/ipc.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/sidecar/engine_start.h"
#include "platform/gtk/gtk_backend.h"
#include "support/authority.h"
#include "support/map_assets.h"

namespace {

namespace fs = std::filesystem;
namespace fw = vessmark::framework;
namespace launcher = vessmark::launcher;
using vessmark::Json;
using Clock = std::chrono::steady_clock;

// Steady clock, so a wall-clock change during a round cannot shift the measured interval.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The per-process folder keeps concurrent runs apart. The same name is overwritten each round with
// a fresh hostile.json, which the engine is pointed at through its game folder. main removes the
// whole folder at the end.
fs::path game_dir(const std::string& name, const Json& script) {
  const fs::path dir = fs::temp_directory_path() / ("vessmark-flood-bench-" + std::to_string(::getpid())) / name;
  fs::create_directories(dir);
  std::ofstream(dir / "hostile.json") << script.dump();
  return dir;
}

// The engine waits for a test.flood request, writes `events` progress events, then one
// game.started line. That last line is the end marker that client_rate and the launcher page watch
// for, so each of those sees events + 1 events.
Json flood_script(long events) {
  return {{"steps", Json::array({{{"wait", "test.flood"}},
                                           {{"flood", events}},
                                           {{"out", "{\"event\":\"game.started\"}\n"}}})}};
}

// Resident memory in KiB of a process, from /proc/<pid>/status.
// A file of /proc; empty once its process has gone (a read then fails).
std::string proc_file(const std::string& path) {
  // Reads in chunks until fread returns 0 rather than relying on a size. A file that cannot be
  // opened yields an empty string.
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

long rss_kib(const std::string& pid) {
  const std::string status = proc_file("/proc/" + pid + "/status");
  // The leading newline makes the match start a line. The +7 skips "\n" plus "VmRSS:" (1 + 6).
  // atol then skips the whitespace and stops at " kB": "\nVmRSS:\t 123456 kB" gives 123456. A
  // missing field or a vanished process gives 0.
  const auto at = status.find("\nVmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 7);
}

// The WebKit processes this process started, summed.
long web_rss_kib() {
  long total = 0;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = ::readdir(proc)) {
    // Only process folders in /proc start with a digit; "self" and the others are skipped.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string text = proc_file(std::string("/proc/") + e->d_name + "/stat");
    // stat reads "pid (comm) state ppid …". The command name may hold spaces or parentheses, so
    // the last ')' is used, and close + 2 skips ") ". A process counts only if "WebKit" appears in
    // its stat text and its parent is this process.
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.find("WebKit") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) total += rss_kib(e->d_name);
  }
  ::closedir(proc);
  return total;
}

// Sampled every 20 ms between start and stop. The peaks are written only by the sampler thread and
// read by the driver after stop's join, which orders those writes before the reads. start is meant
// to be called once, before stop.
struct MemorySampler {
  std::atomic<bool> running{true};
  long app_before = 0, app_peak = 0, app_after = 0;
  long web_before = 0, web_peak = 0, web_after = 0;
  std::thread thread;
  void start() {
    app_before = app_peak = rss_kib("self");
    web_before = web_peak = web_rss_kib();
    thread = std::thread([this] {
      while (running) {
        app_peak = std::max(app_peak, rss_kib("self"));
        web_peak = std::max(web_peak, web_rss_kib());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void stop() {
    running = false;
    if (thread.joinable()) thread.join();
    // The after values are taken once the sampler has ended.
    app_after = rss_kib("self");
    web_after = web_rss_kib();
  }
};

// The raw parse: the engine's standard output read by lines, each parsed.
double raw_parse_rate(long events) {
  const fs::path dir = game_dir("raw", {{"serve", false},
                                        {"steps", Json::array({{{"flood", events}}, {{"exit", 0}}})}});
  const auto start = Clock::now();
  auto child = vessmark::ChildProcess::spawn(VESSMARK_HOSTILE_ENGINE, {"--game-dir=" + dir.string()});
  if (!child.ok()) {
    std::fprintf(stderr, "%s\n", child.error().message().c_str());
    std::exit(1);
  }
  vessmark::PipeReader out = child.value().take_stdout();
  std::string buffer;
  char chunk[8192];
  long parsed = 0, last_done = 0;
  for (;;) {
    auto n = out.read(chunk, sizeof chunk);
    if (!n.ok() || n.value() == 0) break;
    buffer.append(chunk, n.value());
    std::size_t from = 0;
    // Only complete lines are parsed. A partial line at the end of a chunk stays in the buffer
    // after the erase and is joined to the next chunk: with "…}\n{\"ev" left over, from points
    // past the newline and {"ev is kept.
    for (auto at = buffer.find('\n'); at != std::string::npos; at = buffer.find('\n', from)) {
      auto value = Json::parse(std::string_view(buffer).substr(from, at - from));
      // The last done value is checked against `events` after the loop; a shortfall is only
      // reported, and the rate is still returned.
      last_done = value["data"]["done"].get<long>();
      ++parsed;
      from = at + 1;
    }
    buffer.erase(0, from);
  }
  const double elapsed = seconds_since(start);
  (void)child.value().wait();
  if (parsed != events || last_done != events) std::fprintf(stderr, "raw parse read %ld lines\n", parsed);
  return parsed / elapsed;
}

// The engine client into a sink that only counts.
double client_rate(long events) {
  // `seen` is atomic because emit may run on a thread other than this one. It counts every sidecar
  // event, including the final game.started.
  std::atomic<long> seen{0};
  std::promise<void> ended;
  launcher::EngineClientOptions options;
  options.emit = [&](std::string_view event, launcher::EnginePayload payload) {
    if (event != launcher::kEventSidecarEvent) return;
    ++seen;
    const auto* value = payload.json();
    if (value && (*value)["event"] == "game.started") ended.set_value();
  };
  options.log = [](std::string_view) {};
  options.candidates = [] { return std::vector<fs::path>{VESSMARK_HOSTILE_ENGINE}; };
  auto client = launcher::new_engine_state(std::move(options));
  std::mutex settings;
  const fs::path dir = game_dir("client", flood_script(events));
  // Timing starts after the engine is running, so start-up is excluded here. A failed start ends
  // the whole program.
  if (!launcher::start_engine(*client, settings, [&] { return dir.string(); }).ok()) std::exit(1);
  const auto start = Clock::now();
  (void)launcher::engine_request(*client, launcher::EngineMethod<Json>{"test.flood"}, Json::object());
  ended.get_future().wait();
  const double elapsed = seconds_since(start);
  launcher::stop_engine(*client);
  return seen / elapsed;
}

constexpr const char* kSiteHtml = R"(<!DOCTYPE html><title>site</title><script src="site.js"></script>)";
// Each startPings bumps `chain` and starts a new loop of awaited pings 5 ms apart. report bumps it
// again, so replies still in flight from the old chain are dropped, and it publishes "pings round
// count max mean" in the title.
constexpr const char* kSiteJs = R"JS(
const B = window.__DESKTOP_BRIDGE__;
let count = 0, max = 0, total = 0, chain = 0;
// One chain of calls at a time, during a page flood only.
function ping(mine) {
  if (mine !== chain) return;
  const t = performance.now();
  B.invoke('bench_ping', {}).then(() => {
    const d = performance.now() - t;
    if (mine !== chain) return;
    count++; total += d; if (d > max) max = d;
    setTimeout(() => ping(mine), 5);
  });
}
window.startPings = () => { ping(++chain); };
let round = 0;
window.report = () => {
  ++chain;
  document.title = 'pings ' + ++round + ' ' + count + ' ' + max.toFixed(1) + ' ' + (count ? total / count : 0).toFixed(2);
  count = 0; max = 0; total = 0;
};
)JS";
constexpr const char* kLauncherHtml = R"(<!DOCTYPE html><title>launcher</title><script src="launcher.js"></script>)";
// `calls` counts callback deliveries, which can be fewer than the events when they arrive batched.
// `latest` holds the last progress `done` value. On game.started the counts go into the title
// "flood-done round calls latest lines" and reset. "listening" appears once both subscriptions are
// in place.
constexpr const char* kLauncherJs = R"JS(
const B = window.__DESKTOP_BRIDGE__;
let calls = 0, latest = 0, lines = 0, round = 0;
const onEvent = B.registerCallback((e) => {
  calls++;
  const p = e.payload;
  if (p.event === 'progress') latest = p.data.done;
  else if (p.event === 'game.started') {
    document.title = 'flood-done ' + ++round + ' ' + calls + ' ' + latest + ' ' + lines;
    calls = 0; latest = 0; lines = 0;
  }
});
const onLine = B.registerCallback(() => { lines++; });
Promise.all([
  B.invoke('plugin:event|listen', { event: 'sidecar://event', target: { kind: 'Any' }, handler: onEvent }),
  B.invoke('plugin:event|listen', { event: 'sidecar://stderr', target: { kind: 'Any' }, handler: onLine }),
]).then(() => { document.title = 'listening'; });
)JS";

// The scripts are separate files because the content policy set in main allows scripts only from
// 'self', which rules out inline ones.
const vessmark::testing::MapAssets::Files kBenchFiles = {{"site.html", {"text/html", kSiteHtml}},
                                                                {"site.js", {"text/javascript", kSiteJs}},
                                                                {"launcher.html", {"text/html", kLauncherHtml}},
                                                                {"launcher.js", {"text/javascript", kLauncherJs}}};

// Titles that the pages set, handed from the loop thread to the driver.
class Titles {
 public:
  // Titles from both pages share one queue, and the prefix tells them apart. Titles no take asks
  // for, such as the pages' own initial ones, simply stay in the list.
  void put(const std::string& title) {
    std::lock_guard lock(mutex_);
    titles_.push_back(title);
    cv_.notify_all();
  }
  // The first title that begins with `prefix`, taken out; empty after 5 min.
  std::string take(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    std::string found;
    cv_.wait_for(lock, std::chrono::minutes(5), [&] {
      for (auto it = titles_.begin(); it != titles_.end(); ++it) {
        if (it->rfind(prefix, 0) != 0) continue;
        found = *it;
        titles_.erase(it);
        return true;
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> titles_;
};

// The copy is sorted. For an even count this takes the upper middle: {1, 2, 3, 4} gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long events = 1000000;
  int rounds = 3;
  bool per_event = false;
  // Any argument that is not a flag is read as the event count; a non-number gives 0.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--per-event") per_event = true;
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else events = std::atol(argv[i]);
  }

  fw::Context context;
  context.product_name = "Vessmark bench";
  context.identifier = "app.vessmark.bench";
  // Pages may call only the listen command and bench_ping.
  context.authority = vessmark::testing::admit_local({std::string(fw::kListenCommand), "bench_ping"},
                                                          {"bench", "benchmark grant"});
  context.assets =
      std::make_shared<vessmark::testing::MapAssets>(kBenchFiles, "default-src 'self'; script-src 'self'");
  Titles titles;
  std::shared_ptr<launcher::EngineClient> client;
  std::thread driver;

  fw::Builder builder;
  // bench_ping resolves with null at once, so a ping's round trip measures only the channel and
  // the loop's delay. Every other command gets false from this handler.
  builder.invoke_handler([](fw::Invoke call) {
    if (call.command() != "bench_ping") return false;
    call.resolve(nullptr);
    return true;
  });
  builder.setup([&](fw::App& app) -> vessmark::Result<void> {
    fw::App handle = app;
    launcher::EngineClientOptions options;
    // --per-event sends each engine event to the launcher view as its own emit_to. Otherwise
    // engine_page_sink delivers them.
    if (per_event) {
      options.emit = [handle](std::string_view event, launcher::EnginePayload payload) {
        (void)handle.emit_to(std::string(vessmark::config::LAUNCHER_VIEW_LABEL), std::string(event),
                             vessmark::OrderedJson(payload));
      };
    } else {
      options.emit = launcher::engine_page_sink(app);
    }
    options.log = [](std::string_view) {};
    options.candidates = [] { return std::vector<fs::path>{VESSMARK_HOSTILE_ENGINE}; };
    client = launcher::new_engine_state(std::move(options));
    // `titles` lives in main and outlives the run, so capturing it by reference is sound for the
    // loop's lifetime.
    auto put = [&](fw::Webview, const std::string& title) { titles.put(title); };
    VM_TRY_ASSIGN(fw::Window window, fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("site.html"))
                                         .inner_size(1000, 700)
                                         .on_document_title_changed(put)
                                         .build());
    // The launcher page is a child webview placed over the site page of the main window. Both
    // report through their titles.
    VM_TRY(window.add_child(fw::WebviewBuilder("vessmark-client", fw::WebviewUrl::app("launcher.html"))
                                .on_document_title_changed(put),
                            fw::LogicalPosition{100, 100}, fw::LogicalSize{800, 500}));
    // The measurements run on their own thread because take blocks while the titles it waits for
    // arrive through the loop. It captures main's locals by reference; main joins it only after
    // run returns.
    driver = std::thread([&, handle] {
      (void)titles.take("listening");
      auto site = handle.get_webview("main");
      std::vector<double> raw_rates, client_rates, page_rates;
      long longest_ping_ms = 0;
      MemorySampler memory;
      std::printf("%ld events a round, %d rounds%s\n", events, rounds,
                  per_event ? ", one delivery per event at the page" : "");
      for (int round = 1; round <= rounds; ++round) {
        raw_rates.push_back(raw_parse_rate(events));
        client_rates.push_back(client_rate(events));
        std::mutex settings;
        const fs::path dir = game_dir("page", flood_script(events));
        // The page client's engine is restarted each round with a fresh game folder, and is
        // stopped only after the last round.
        if (!launcher::start_engine(*client, settings, [&] { return dir.string(); }).ok()) std::exit(1);
        // Sampling starts in the first round after the engine is up and runs across all rounds, so
        // "before" already includes that engine.
        if (round == 1) memory.start();
        // Without a "main" webview no pings run, and the take("pings ") below waits its 5 minutes,
        // returns empty and leaves the ping figures at 0.
        if (site) (void)site->eval("startPings()");
        const auto start = Clock::now();
        (void)launcher::engine_request(*client, launcher::EngineMethod<Json>{"test.flood"}, Json::object());
        // The elapsed time includes the flood reaching the page and the title's trip back to this
        // thread.
        const std::string flooded = titles.take("flood-done ");
        const double elapsed = seconds_since(start);
        if (site) (void)site->eval("report()");
        const std::string pinged = titles.take("pings ");
        // Counts the progress events plus game.started: 1,000,000 events in 2.0 s gives 500,000.5
        // events/s.
        page_rates.push_back((events + 1) / elapsed);
        long n = 0, calls = 0, latest = 0, lines = 0, pings = 0;
        double max_ms = 0, mean_ms = 0;
        // n is only a sink for the round number and is overwritten by the next scan.
        std::sscanf(flooded.c_str(), "flood-done %ld %ld %ld %ld", &n, &calls, &latest, &lines);
        std::sscanf(pinged.c_str(), "pings %ld %ld %lf %lf", &n, &pings, &max_ms, &mean_ms);
        // Truncated to whole milliseconds: 12.9 ms counts as 12.
        longest_ping_ms = std::max(longest_ping_ms, static_cast<long>(max_ms));
        std::printf("round %d: raw parse %.0f lines/s, engine client %.0f events/s, launcher page %.0f events/s "
                    "(%ld page calls, latest progress %ld); %ld site commands, mean %.2f ms, longest %.1f ms; "
                    "memory now: application %ld MiB, web processes %ld MiB\n",
                    round, raw_rates.back(), client_rates.back(), page_rates.back(), calls, latest, pings, mean_ms,
                    max_ms, rss_kib("self") / 1024, web_rss_kib() / 1024);
        std::fflush(stdout);
      }
      memory.stop();
      const double raw = median(raw_rates), alone = median(client_rates), page = median(page_rates);
      std::printf("median raw nlohmann-json parse: %.0f lines/s\n", raw);
      std::printf("median engine client alone:     %.0f events/s (%.2f of the raw parse)\n", alone, alone / raw);
      std::printf("median at the launcher page:    %.0f events/s (%.2f of the raw parse)\n", page, page / raw);
      std::printf("longest site command round trip during the floods: %ld ms\n", longest_ping_ms);
      std::printf("application memory: %ld MiB before, %ld MiB at most, %ld MiB after\n", memory.app_before / 1024,
                  memory.app_peak / 1024, memory.app_after / 1024);
      std::printf("web processes:      %ld MiB before, %ld MiB at most, %ld MiB after\n", memory.web_before / 1024,
                  memory.web_peak / 1024, memory.web_after / 1024);
      std::fflush(stdout);
      // Exiting ends run in main, which then joins this thread.
      launcher::stop_engine(*client);
      handle.exit(0);
    });
    (void)app.loop().post_delayed(std::chrono::minutes(30), [handle] { handle.exit(3); });
    return {};
  });
  vessmark::platform::gtk::GtkBackendOptions backend_options;
  backend_options.ipc_origins = {"vessmark://localhost"};
  auto app = builder.build(std::move(context), std::make_unique<vessmark::platform::gtk::GtkBackend>(backend_options));
  if (!app.ok()) {
    std::fprintf(stderr, "%s\n", app.error().message().c_str());
    return 1;
  }
  auto code = app.value().run();
  // The join comes before the folder is removed, so no round can still be writing into it.
  if (driver.joinable()) driver.join();
  fs::remove_all(fs::temp_directory_path() / ("vessmark-flood-bench-" + std::to_string(::getpid())));
  return code.ok() ? code.value() : 1;
}
