/*
 * Exercises the single-instance service and the socket where instances meet. Process tests spawn
 * the probe program with XDG_RUNTIME_DIR pointing at a fresh temporary folder and read its stdout
 * line by line. In-process tests build the service on the headless backend with an injected
 * environment, working folder, time-out and exit function. The lowest-level tests call
 * instance_folder, claim_instance, hand_over, read_message and the command-line codec directly.
 * The socket lives at runtime folder / identifier / kInstanceSocketName, so tests that plant a
 * socket or a file first create that folder with mode 0700.
 */
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/process.h"
#include "framework/app.h"
#include "framework/services/instance_socket.h"
#include "framework/services/single_instance.h"
#include "platform/headless/headless_backend.h"
#include "support/temp_folder.h"

namespace vessmark::framework::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The probe's own default identifier; tests that plant files use it to find the probe's folder.
constexpr const char* kProbeIdentifier = "org.example.instance-probe";

// A private runtime folder for one test, removed afterwards.
class RuntimeDir {
 public:
  const fs::path& path() const { return folder_.path(); }
  // Gives instance_folder and the service a lookup that knows only XDG_RUNTIME_DIR, in place of
  // the process environment; the path is captured by value, so the lookup outlives this object.
  EnvLookup env() const {
    std::string dir = path().string();
    return [dir](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return dir;
      return std::nullopt;
    };
  }

 private:
  vessmark::testing::TempFolder folder_{"vm-instance"};
};

// A listening socket at `path` that never accepts and never answers.
Fd silent_listener(const fs::path& path) {
  // A connect completes into the backlog of four, so a client's hand-over simply waits until its
  // own time-out.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy with size - 1 into a zeroed address keeps sun_path terminated; a longer path would be
  // cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value; on failure the Fd is still returned.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

// A socket file whose owner is gone.
void stale_socket(const fs::path& path) {
  Fd fd = silent_listener(path);
  // Closing the listener leaves its socket file behind, so the path exists but nothing accepts
  // connections there.
  fd.reset();
  ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
}

// Reads one line of a child's output, giving up after `limit`.
std::optional<std::string> line_within(PipeReader& out, std::chrono::seconds limit) {
  // read_line blocks, so it runs through std::async, and the caller can wait on it with wait_for.
  auto pending = std::async(std::launch::async, [&out]() -> std::optional<std::string> {
    auto line = out.read_line();
    if (!line.ok()) return std::nullopt;
    return line.value();
  });
  // A read that fails, for example at the end of the output, gives nullopt, and so does one that
  // is not ready within the limit.
  if (pending.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return pending.get();
}

struct Probe {
  ChildProcess child;
  PipeReader out;
};

Probe start_probe(const std::vector<std::string>& args) {
  // INSTANCE_PROBE names the probe program; the tests also expect it back as args[0].
  auto child = ChildProcess::spawn(INSTANCE_PROBE, args);
  EXPECT_TRUE(child.ok()) << child.error().message();
  Probe probe{child.value(), {}};
  // Stdout is taken from the child stored in the probe, so all later reads go through probe.out.
  probe.out = probe.child.take_stdout();
  return probe;
}

std::optional<int> exit_code_within(ChildProcess& child, std::chrono::seconds limit) {
  // The result holds an optional status: an error or an empty status means the child did not exit
  // within the limit.
  auto status = child.wait_for(limit);
  // A child still running is terminated and reaped, so it does not outlive the test; nullopt then
  // matches no expected exit code.
  if (!status.ok() || !status.value()) {
    (void)child.terminate(99);
    (void)child.wait_for(5s);
    return std::nullopt;
  }
  return status.value()->code;
}

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  // The probe reads XDG_RUNTIME_DIR from the real environment, so each test gets its own meeting
  // place.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
  RuntimeDir dir_;
};

TEST_F(SingleInstanceProcesses, SecondStartHandsItsCommandLineAndFolderToTheFirst) {
  Probe first = start_probe({"--", "first"});
  // Waiting for "ready" makes sure the first start serves before the second one begins, so the two
  // cannot race to be first.
  ASSERT_EQ(line_within(first.out, 20s), "ready");

  fs::path cwd = dir_.path() / "elsewhere";
  fs::create_directory(cwd);
  // --cwd makes the second probe change its working folder before building, so this is the folder
  // it hands over.
  Probe second = start_probe({"--cwd", cwd.string(), "--", "thevessmark://user/abc", "two words"});
  EXPECT_EQ(exit_code_within(second.child, 20s), 0);
  // The second probe has already exited, so its pipe gives no line at all.
  EXPECT_EQ(line_within(second.out, 5s), std::nullopt) << "the second start shows nothing";

  auto line = line_within(first.out, 20s);
  ASSERT_TRUE(line.has_value());
  auto got = json::parse<OrderedJson>(*line);
  ASSERT_TRUE(got.ok()) << *line;
  // args[0] is the second start's program path, and "two words" arrives as a single argument.
  EXPECT_EQ(got.value()["args"],
            OrderedJson({std::string(INSTANCE_PROBE), "thevessmark://user/abc", "two words"}));
  // The expected folder is compared in canonical form, so a temporary folder reached through links
  // still matches.
  EXPECT_EQ(got.value()["cwd"], fs::canonical(cwd).string());
  // Without --stay, the first probe exits 0 after its first hand-over.
  EXPECT_EQ(exit_code_within(first.child, 20s), 0);
}

TEST_F(SingleInstanceProcesses, StartAfterACrashedInstanceBecomesTheFirst) {
  // The folder is made by hand with mode 0700, and a socket file with no listener is left inside
  // it.
  fs::path folder = dir_.path() / kProbeIdentifier;
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  stale_socket(folder / kInstanceSocketName);

  Probe probe = start_probe({"--", "again"});
  // The new start treats the stale socket as free and serves; it is terminated because it would
  // otherwise keep waiting for hand-overs.
  EXPECT_EQ(line_within(probe.out, 20s), "ready");
  (void)probe.child.terminate(0);
  (void)probe.child.wait_for(5s);
}

TEST_F(SingleInstanceProcesses, HandOverThatIsNeverAnsweredStillEndsWithZero) {
  fs::path folder = dir_.path() / kProbeIdentifier;
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The Fd stays open for the whole test, so connections keep being queued but are never answered.
  Fd silent = silent_listener(folder / kInstanceSocketName);

  auto begin = std::chrono::steady_clock::now();
  Probe probe = start_probe({"--timeout", "300", "--", "thevessmark://user/abc"});
  EXPECT_EQ(exit_code_within(probe.child, 20s), 0);
  // At least the 300 ms time-out passes before the process ends, and it still exits with 0.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
  EXPECT_EQ(line_within(probe.out, 5s), std::nullopt);
}

// A client of the running instance; an unset Fd when it could not connect
// within 500 ms.
Fd connect_raw(const fs::path& socket_path) {
  // {0, 500000} is half a second; SO_SNDTIMEO also bounds a blocking connect on this socket, so a
  // full backlog makes connect fail instead of hanging.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval limit{0, 500000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  // A connect that is refused or times out returns an unset Fd, which tests as false.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return Fd();
  return fd;
}

// Room for a thousand connections besides the test's own descriptors.
void raise_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is raised; when the hard limit is below the wanted count, the test is
  // skipped rather than failed.
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max < wanted) GTEST_SKIP() << "at most " << limit.rlim_max << " descriptors";
  limit.rlim_cur = wanted;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// The second start's command line reaches the first, whatever else holds a
// connection to it meanwhile; before the second start's own time-out ends.
struct CrowdCase {
  const char* name;
  // The crowd runs on its own thread; its connections go into held so they stay open until the
  // test ends, and stop ends the crowd's loops.
  std::function<void(const fs::path& socket, std::vector<Fd>& held, std::atomic<bool>& stop)> crowd;
};

// Lets gtest print the case's name in messages instead of a dump of its bytes.
void PrintTo(const CrowdCase& c, std::ostream* out) { *out << c.name; }

class SecondStartInACrowd : public SingleInstanceProcesses,
                            public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(SecondStartInACrowd, IsHandedOverWithinItsTimeOut) {
  raise_descriptor_limit(4096);
  // A skip or fatal failure inside the helper only leaves the helper, so the test checks for it
  // and returns here.
  if (HasFatalFailure() || IsSkipped()) return;
  Probe first = start_probe({"--", "first"});
  ASSERT_EQ(line_within(first.out, 20s), "ready");
  // The path the first probe listens on: runtime folder, then identifier, then socket name.
  fs::path socket_path = dir_.path() / kProbeIdentifier / kInstanceSocketName;

  std::vector<Fd> held;
  std::atomic<bool> stop{false};
  // held and stop belong to the test and outlive the thread, which is joined below before they go
  // away.
  std::thread crowd([&] { GetParam().crowd(socket_path, held, stop); });
  // Let the crowd take its place first.
  std::this_thread::sleep_for(1500ms);

  // A time-out shorter than the server's own per-connection one: a server
  // that served the crowd first could not take this start in time.
  Probe second = start_probe({"--timeout", "4000", "--", "thevessmark://user/abc"});
  // Six seconds from the start of a second start that has a 4000 ms time-out: a hand-over that
  // arrives later counts as never arriving.
  auto line = line_within(first.out, 6s);
  EXPECT_EQ(exit_code_within(second.child, 20s), 0);
  // stop is set only after the second start has ended, so the crowd stays in place for the whole
  // attempt.
  stop = true;
  crowd.join();
  ASSERT_TRUE(line.has_value()) << "the hand-over never arrived";
  auto got = json::parse<OrderedJson>(*line);
  ASSERT_TRUE(got.ok()) << *line;
  EXPECT_EQ(got.value()["args"], OrderedJson({std::string(INSTANCE_PROBE), "thevessmark://user/abc"}));
  EXPECT_EQ(exit_code_within(first.child, 20s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, SecondStartInACrowd,
    ::testing::Values(
        CrowdCase{"OneClientSendingAByteASecond",
                  [](const fs::path& socket, std::vector<Fd>& held, std::atomic<bool>& stop) {
                    // An ASSERT inside the lambda only returns from the lambda, which ends this
                    // crowd early.
                    held.push_back(connect_raw(socket));
                    ASSERT_TRUE(held.back());
                    // A length of 100 bytes, then the body one byte a second.
                    const unsigned char prefix[4] = {0, 0, 0, 100};
                    (void)!::send(held.back().get(), prefix, 1, MSG_NOSIGNAL);
                    // Byte 0 of the prefix was already sent; i = 1 to 3 finish the length of 100,
                    // and then spaces follow one a second. At most 30 bytes go out in all, 4 of
                    // prefix and 26 of body, so the body never completes.
                    for (int i = 1; !stop && i < 30; ++i) {
                      const char byte = i < 4 ? static_cast<char>(prefix[i]) : ' ';
                      (void)!::send(held.back().get(), &byte, 1, MSG_NOSIGNAL);
                      // Sleeping in 100 ms steps lets stop end the crowd within about 100 ms
                      // instead of a whole second.
                      for (int t = 0; !stop && t < 10; ++t) std::this_thread::sleep_for(100ms);
                    }
                  }},
        CrowdCase{"AThousandSilentConnections",
                  [](const fs::path& socket, std::vector<Fd>& held, std::atomic<bool>& stop) {
                    // Connects that fail after the 500 ms limit are dropped; the rest stay open
                    // and silent.
                    for (int i = 0; i < 1000 && !stop; ++i)
                      if (Fd fd = connect_raw(socket)) held.push_back(std::move(fd));
                    // Holding more connections than kMaxPendingHandOvers shows that the server's
                    // pending limit was really exceeded.
                    EXPECT_GT(held.size(), kMaxPendingHandOvers) << "the crowd could not connect";
                    while (!stop) std::this_thread::sleep_for(50ms);
                  }}),
    [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// A thousand second starts at once: each hears back, the running instance
// took it or said it is too busy; none is left to run into its time-out or a
// closed connection, and every one taken reaches the callback.
TEST_F(SingleInstanceProcesses, AThousandHandOversAtOnceAreEachAnswered) {
  raise_descriptor_limit(4096);
  if (HasFatalFailure() || IsSkipped()) return;
  // --stay keeps the first probe serving and printing one line per hand-over, so every start it
  // takes can be counted.
  Probe first = start_probe({"--stay", "--", "first"});
  ASSERT_EQ(line_within(first.out, 20s), "ready");
  fs::path socket_path = dir_.path() / kProbeIdentifier / kInstanceSocketName;

  constexpr int kStarts = 1000;
  std::vector<std::string> outcomes(kStarts);
  // Each thread decrements the counter and then spins until every thread has done so, so the
  // connects begin together.
  std::atomic<int> waiting{kStarts};
  std::vector<std::thread> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back([&, i] {
      // All at once.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      Fd conn = connect_raw(socket_path);
      if (!conn) {
        outcomes[i] = "not connected";
        return;
      }
      // Sends args and the cwd "/", and waits up to 8000 ms for the answer; the error message
      // becomes the outcome, so refusals can be told apart by kHandOverRefusedText.
      auto handed = hand_over(conn, {{"probe", "start-" + std::to_string(i)}, "/"}, 8000ms);
      outcomes[i] = handed.ok() ? "taken" : handed.error().message();
    });
  }
  for (auto& t : starts) t.join();

  std::map<std::string, int> tally;
  for (const auto& o : outcomes) ++tally[o];
  const int taken = tally["taken"];
  // The tally may hold only "taken" and, if present, the refused text; any other outcome, such as
  // "not connected" or a time-out, makes the maps differ.
  std::map<std::string, int> expected_kinds;
  expected_kinds["taken"] = taken;
  if (tally.contains(std::string(kHandOverRefusedText)))
    expected_kinds[std::string(kHandOverRefusedText)] = tally[std::string(kHandOverRefusedText)];
  EXPECT_EQ(tally, expected_kinds) << "every start is taken or refused with an answer";
  // More than 500 of the 1000 starts must be taken.
  EXPECT_GT(taken, kStarts / 2);
  int lines = 0;
  while (lines < taken && line_within(first.out, 10s)) ++lines;
  EXPECT_EQ(lines, taken);
  (void)first.child.terminate(0);
  (void)first.child.wait_for(5s);
}

// Without a runtime folder the instances meet in /tmp; a name there that
// someone else took first gives way to a folder under the user's cache.
class WithoutARuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are saved and restored in TearDown, because the fixture changes the
    // environment that the probes inherit.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = runtime;
    if (const char* cache = std::getenv("XDG_CACHE_HOME")) saved_cache_ = cache;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    // The pid in the identifier gives each test run its own name under /tmp.
    identifier_ = "org.example.squatted-" + std::to_string(::getpid());
    // The /tmp name the tests expect from instance_folder: the identifier, a dash, then the
    // effective uid.
    shared_ = fs::path("/tmp") / (identifier_ + "-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    std::error_code ec;
    // The /tmp name lies outside the temporary folder, so it is removed here; the error_code form
    // ignores a name that was never made.
    fs::remove_all(shared_, ec);
    if (saved_runtime_) ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    if (saved_cache_) ::setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
  }
  fs::path cache() const { return dir_.path() / "cache"; }
  // For in-process calls: only XDG_CACHE_HOME is known, so instance_folder sees no runtime folder.
  EnvLookup env() const {
    std::string cache_dir = cache().string();
    return [cache_dir](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CACHE_HOME") return cache_dir;
      return std::nullopt;
    };
  }
  // A first start, then a second one that hands `link` over, in `folder`.
  void two_starts_meet_in(const fs::path& folder, const std::string& link) {
    Probe first = start_probe({"--identifier", identifier_, "--", "first"});
    ASSERT_EQ(line_within(first.out, 20s), "ready");
    // Checks that the socket file itself exists in the expected folder, without following links.
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / kInstanceSocketName)));
    Probe second = start_probe({"--identifier", identifier_, "--", link});
    EXPECT_EQ(exit_code_within(second.child, 20s), 0);
    auto line = line_within(first.out, 20s);
    ASSERT_TRUE(line.has_value());
    // The link only has to appear in the JSON line; a substring search is enough because the link
    // holds no character that JSON escapes.
    EXPECT_NE(line->find(link), std::string::npos) << *line;
    EXPECT_EQ(exit_code_within(first.child, 20s), 0);
  }
  RuntimeDir dir_;
  std::string identifier_;
  fs::path shared_;
  std::optional<std::string> saved_runtime_, saved_cache_;
};

struct SquatCase {
  const char* name;
  // Takes the name in /tmp; false: this user cannot set it up here.
  std::function<bool(const fs::path& shared, const fs::path& scratch)> take;
};

void PrintTo(const SquatCase& c, std::ostream* out) { *out << c.name; }

class SquattedTmpName : public WithoutARuntimeFolder,
                        public ::testing::WithParamInterface<SquatCase> {};

TEST_P(SquattedTmpName, StartsInAFolderOfTheUsersOwnAndHandsOverThere) {
  // take returns false when the setup needs rights this user lacks, and the test is then skipped.
  if (!GetParam().take(shared_, dir_.path())) GTEST_SKIP() << "needs to give a folder to another user";
  // With the /tmp name taken, the folder is expected to fall back to cache / identifier.
  auto folder = instance_folder(identifier_, env());
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  EXPECT_EQ(folder.value(), cache() / identifier_);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.value().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The fallback folder is a real directory, with mode 0700, owned by the effective user.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  two_starts_meet_in(folder.value(), "thevessmark://user/abc");
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, SquattedTmpName,
    ::testing::Values(
        SquatCase{"FolderOfAnotherUser",
                  [](const fs::path& shared, const fs::path&) {
                    // The chown hands the folder to another user; only a privileged run can do it,
                    // which is why a false return skips the test.
                    if (::mkdir(shared.c_str(), 0755) != 0) return false;
                    return ::chown(shared.c_str(), 65534, 65534) == 0;
                  }},
        SquatCase{"FileOfThatName",
                  [](const fs::path& shared, const fs::path&) {
                    // A regular file sits at the /tmp name.
                    std::FILE* f = std::fopen(shared.c_str(), "w");
                    if (f) std::fclose(f);
                    return f != nullptr;
                  }},
        SquatCase{"SymlinkToAnotherFolder",
                  [](const fs::path& shared, const fs::path& scratch) {
                    fs::create_directory(scratch / "elsewhere");
                    // A link to a folder of our own: the expectation above shows the link is not
                    // used even so.
                    return ::symlink((scratch / "elsewhere").c_str(), shared.c_str()) == 0;
                  }}),
    [](const ::testing::TestParamInfo<SquatCase>& info) { return std::string(info.param.name); });

TEST_F(WithoutARuntimeFolder, SocketPathTooLongForAnAddressStillMeets) {
  // A cache folder whose socket path passes the 108 bytes of an address.
  fs::path deep = cache() / std::string(60, 'c') / std::string(60, 'd');
  fs::create_directories(deep);
  ::setenv("XDG_CACHE_HOME", deep.c_str(), 1);
  // Taking the /tmp name with a dangling link forces the fallback to the cache folder.
  ASSERT_EQ(::symlink("/nowhere", shared_.c_str()), 0);
  auto folder = instance_folder(identifier_, [deep](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CACHE_HOME") return deep.string();
    return std::nullopt;
  });
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  // The full socket path does not fit in sun_path, yet the two starts below still meet there.
  ASSERT_GT((folder.value() / kInstanceSocketName).native().size(), sizeof(sockaddr_un::sun_path));
  two_starts_meet_in(folder.value(), "thevessmark://user/long");
}

// ---- the service in this process ------------------------------------------

struct Started {
  // The code sits behind a shared_ptr because the exit_process lambda keeps its own copy of the
  // pointer while Started is returned by value.
  std::shared_ptr<std::optional<int>> exit = std::make_shared<std::optional<int>>();
  // Stays an error until build_instance assigns the build result.
  Result<App> app = Error("not built");
  std::optional<int> exit_code() const { return *exit; }
};

Started build_instance(const RuntimeDir& dir, std::vector<std::string> args,
                       SecondInstanceCallback callback, std::chrono::milliseconds timeout = 10s) {
  Started started;
  SingleInstanceOptions options;
  options.env = dir.env();
  options.hand_over_timeout = timeout;
  // A fixed cwd, so the received command line can be compared with a literal.
  options.cwd = "/work/folder";
  // Stands in for ending the process: a second start records its code here, and the test keeps
  // running.
  options.exit_process = [code = started.exit](int c) { *code = c; };
  Builder builder;
  builder.service(std::make_unique<SingleInstance>(std::move(args), std::move(callback),
                                                   std::move(options)));
  Context context;
  context.identifier = kProbeIdentifier;
  started.app =
      builder.build(std::move(context), std::make_unique<platform::headless::HeadlessBackend>());
  return started;
}

TEST(SingleInstanceService, RunningInstanceGetsTheCommandLineOnItsLoopThread) {
  RuntimeDir dir;
  std::promise<std::pair<CommandLine, bool>> received;
  // Reports what arrived, and whether it ran on the loop thread, through a promise that the test
  // thread waits on with a limit.
  Started first = build_instance(dir, {"app"}, [&](App& app, const auto& args, const auto& cwd) {
    received.set_value({CommandLine{args, cwd}, app.on_loop_thread()});
  });
  ASSERT_TRUE(first.app.ok()) << first.app.error().message();
  // run blocks until exit, so the first instance runs on its own thread.
  std::thread loop([&] { (void)first.app.value().run(); });

  // The second start connects as soon as the socket exists; it is served once
  // the loop runs.
  Started second = build_instance(dir, {"app", "thevessmark://post/7"}, {});
  // The second build hands over, reports 0 through exit_process, and then fails to build, since
  // this process does not become an instance.
  EXPECT_EQ(second.exit_code(), 0);
  EXPECT_FALSE(second.app.ok());

  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto [line, on_loop] = future.get();
  // The arguments as given, and the injected cwd.
  EXPECT_EQ(line, (CommandLine{{"app", "thevessmark://post/7"}, "/work/folder"}));
  EXPECT_TRUE(on_loop);
  first.app.value().exit(0);
  loop.join();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / kProbeIdentifier / kInstanceSocketName)))
      << "the socket goes with the instance";
}

TEST(SingleInstanceService, TimeOutOfAnUnansweredHandOverIsTheInjectedOne) {
  RuntimeDir dir;
  fs::path folder = dir.path() / kProbeIdentifier;
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Fd silent = silent_listener(folder / kInstanceSocketName);
  auto begin = std::chrono::steady_clock::now();
  // The build blocks through the whole 250 ms hand-over time-out.
  Started second = build_instance(dir, {"app"}, {}, 250ms);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(second.exit_code(), 0);
  EXPECT_GE(took, 250ms);
  // Staying under 5 s shows that the injected time-out applied, not the 10 s default.
  EXPECT_LT(took, 5s);
}

TEST(SingleInstanceService, DefaultTimeOutIsTenSeconds) {
  EXPECT_EQ(SingleInstanceOptions{}.hand_over_timeout, 10s);
}

// ---- the rendezvous -------------------------------------------------------

TEST(InstanceSocket, ClaimServesWhenNothingOrOnlyAStaleSocketIsThere) {
  RuntimeDir dir;
  auto folder = instance_folder("org.example.claim", dir.env());
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  {
    auto claim = claim_instance(folder.value());
    ASSERT_TRUE(claim.ok()) << claim.error().message();
    // Nothing is there yet, so this claim gets the listener.
    EXPECT_TRUE(claim.value().listener);
    EXPECT_FALSE(claim.value().running);
    // While it listens, the next claim finds it running.
    auto next = claim_instance(folder.value());
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(next.value().listener);
    EXPECT_TRUE(next.value().running);
  }
  // The first listener closed without removing its socket file.
  auto after = claim_instance(folder.value());
  // The leftover socket file does not stop a new claim from listening.
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_TRUE(after.value().listener);
}

TEST(InstanceSocket, SomethingElseInPlaceOfTheSocketIsNotRemoved) {
  RuntimeDir dir;
  auto folder = instance_folder("org.example.claim", dir.env());
  ASSERT_TRUE(folder.ok());
  fs::path file = folder.value() / kInstanceSocketName;
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  // A regular file in the socket's place makes the claim fail, and the file is left as it was.
  EXPECT_FALSE(claim_instance(folder.value()).ok());
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST(InstanceSocket, FolderIsPrivateToTheUser) {
  RuntimeDir dir;
  // An existing folder that others can enter is closed to them.
  fs::path open_folder = dir.path() / "org.example.open";
  ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
  ::chmod(open_folder.c_str(), 0755);
  // An existing folder that others can enter is tightened to 0700 rather than refused.
  ASSERT_TRUE(instance_folder("org.example.open", dir.env()).ok());
  struct stat st {};
  ASSERT_EQ(::stat(open_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto fresh = instance_folder("org.example.fresh", dir.env());
  ASSERT_TRUE(fresh.ok());
  ASSERT_EQ(::stat(fresh.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A symlink in its place is never taken, wherever it points: the runtime
  // folder cannot serve, and the one without it is used.
  fs::create_directory(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "org.example.link");
  // The linked folder is refused; if any folder is returned, it must be the /tmp one, and nothing
  // may have been written into the link's target.
  auto linked = instance_folder("org.example.link", dir.env());
  if (linked.ok()) {
    EXPECT_EQ(linked.value(), fs::path("/tmp") / ("org.example.link-" + std::to_string(::geteuid())));
    fs::remove_all(linked.value());
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "target"));
}

TEST(InstanceSocket, IdentifierMustBeAPlainName) {
  RuntimeDir dir;
  for (const char* id : {"", ".", "..", "a/b", "../escape"})
    EXPECT_FALSE(instance_folder(id, dir.env()).ok()) << id;
}

TEST(InstanceSocket, WithoutARuntimeFolderAFolderOfOurOwnUnderTmpIsUsed) {
  // Answers no variable at all: no runtime folder and no cache folder.
  EnvLookup none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  std::string id = "org.example.fallback-" + std::to_string(::getpid());
  auto folder = instance_folder(id, none);
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  EXPECT_EQ(folder.value(), fs::path("/tmp") / (id + "-" + std::to_string(::geteuid())));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.value().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Removed here because /tmp lies outside the test's temporary folder.
  fs::remove_all(folder.value());
}

// A runtime folder that is set but cannot serve counts as none.
struct UnusableRuntimeCase {
  const char* name;
  // Makes `runtime` unusable; false: this user cannot set it up here.
  std::function<bool(const fs::path& runtime)> spoil;
};

class UnusableRuntimeFolder : public WithoutARuntimeFolder,
                              public ::testing::WithParamInterface<UnusableRuntimeCase> {};

TEST_P(UnusableRuntimeFolder, MeetsInTheFolderWithoutOne) {
  // runtime is never created unless a case does so, so the "Missing" case needs no setup.
  fs::path runtime = dir_.path() / "runtime";
  if (!GetParam().spoil(runtime)) GTEST_SKIP() << "needs to give a folder to another user";
  std::string cache_dir = cache().string();
  std::string runtime_dir = runtime.string();
  EnvLookup env = [=](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CACHE_HOME") return cache_dir;
    if (name == "XDG_RUNTIME_DIR") return runtime_dir;
    return std::nullopt;
  };
  auto folder = instance_folder(identifier_, env);
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  // A runtime folder that cannot serve leads first to the /tmp name.
  EXPECT_EQ(folder.value(), shared_);
  // The /tmp name taken: the cache folder, as without a runtime folder.
  fs::remove_all(shared_);
  // A dangling link now takes the /tmp name.
  ASSERT_EQ(::symlink("/nowhere", shared_.c_str()), 0);
  folder = instance_folder(identifier_, env);
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  EXPECT_EQ(folder.value(), cache() / identifier_);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, UnusableRuntimeFolder,
    ::testing::Values(UnusableRuntimeCase{"Missing", [](const fs::path&) { return true; }},
                      UnusableRuntimeCase{"AFile",
                                          [](const fs::path& runtime) {
                                            std::FILE* f = std::fopen(runtime.c_str(), "w");
                                            if (f) std::fclose(f);
                                            return f != nullptr;
                                          }}),
    [](const ::testing::TestParamInfo<UnusableRuntimeCase>& info) { return std::string(info.param.name); });

TEST_F(WithoutARuntimeFolder, NoFolderThatCanServeIsNamed) {
  // Every candidate is blocked: the runtime setting lies below /dev/null, the /tmp name is a link,
  // and the cache folder would sit under a plain file.
  ASSERT_EQ(::symlink("/nowhere", shared_.c_str()), 0);
  // A cache folder below a plain file cannot be made.
  fs::path blocker = dir_.path() / "blocker";
  { std::FILE* f = std::fopen(blocker.c_str(), "w"); std::fclose(f); }
  std::string cache_dir = (blocker / "cache").string();
  auto folder = instance_folder(identifier_, [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CACHE_HOME") return cache_dir;
    if (name == "XDG_RUNTIME_DIR") return "/dev/null/runtime";
    return std::nullopt;
  });
  ASSERT_FALSE(folder.ok());
  // The error names cache_dir / identifier.
  EXPECT_NE(folder.error().message().find(cache_dir + "/" + identifier_), std::string::npos)
      << folder.error().message();
}

TEST(InstanceSocket, CommandLineMessagesAreDecodedStrictly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only an object with exactly two keys is accepted: args as an array of strings and cwd as a
  // string. Missing, wrongly typed, extra or repeated keys are refused, as are non-objects, while
  // an empty args array and an empty cwd are allowed.
  const Case cases[] = {
      {R"({"args":["app","x"],"cwd":"/home"})", true},
      {R"({"args":[],"cwd":""})", true},
      {R"({"args":["app"]})", false},
      {R"({"cwd":"/"})", false},
      {R"({"args":"app","cwd":"/"})", false},
      {R"({"args":["app",1],"cwd":"/"})", false},
      {R"({"args":["app"],"cwd":7})", false},
      {R"({"args":["app"],"cwd":"/","more":true})", false},
      {R"({"args":["app"],"args":["b"],"cwd":"/"})", false},
      {R"(["app"])", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_command_line(c.text).ok(), c.ok) << c.text;
}

TEST(InstanceSocket, CommandLineRoundTripKeepsEveryArgument) {
  // Covers an argument with non-ASCII text, an empty one and one with quotes, plus a cwd with a
  // space.
  CommandLine line{{"/usr/bin/app", "thevessmark://user/é", "", "a \"quoted\" one"}, "/tmp/x y"};
  auto text = encode_command_line(line);
  ASSERT_TRUE(text.ok());
  auto back = decode_command_line(text.value());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), line);
  // Bytes that are no UTF-8 travel as replacement characters.
  auto odd = encode_command_line(CommandLine{{"app", "\xff"}, "/"});
  ASSERT_TRUE(odd.ok());
  // A lone 0xFF is not valid UTF-8 and comes back as U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(decode_command_line(odd.value()).value().args[1], "\xEF\xBF\xBD");
}

TEST(InstanceSocket, OversizedOrCutMessagesAreRefused) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Fd a(fds[0]), b(fds[1]);
  auto deadline = [] { return std::chrono::steady_clock::now() + 2s; };
  // A length over the limit is refused without waiting for the body.
  std::uint32_t size = kMaxHandOverBytes + 1;
  // The length prefix is four bytes, high byte first; a length of 100, for example, is 0 0 0 100.
  unsigned char big[4] = {static_cast<unsigned char>(size >> 24),
                          static_cast<unsigned char>(size >> 16),
                          static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
  ASSERT_EQ(::write(b.get(), big, 4), 4);
  // No body follows, so read_message has to refuse on the length alone.
  EXPECT_FALSE(read_message(a.get(), deadline()).ok());
  // A body shorter than announced, then the peer goes away.
  unsigned char small[6] = {0, 0, 0, 10, '{', '}'};
  ASSERT_EQ(::write(b.get(), small, 6), 6);
  b.reset();
  EXPECT_FALSE(read_message(a.get(), deadline()).ok());
}

TEST(InstanceSocket, ReadingStopsAtTheDeadline) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Fd a(fds[0]), b(fds[1]);
  auto begin = std::chrono::steady_clock::now();
  // Nothing is written, so the read must not return before the 200 ms deadline.
  EXPECT_FALSE(read_message(a.get(), begin + 200ms).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
}

}  // namespace
}  // namespace vessmark::framework::services
