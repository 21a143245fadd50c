// The output readers: line splitting, routing of replies and events, error
// lines, and the engine's own end.
#include "launcher/sidecar/engine_readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine_harness.h"

namespace vessmark::launcher {
namespace {

using testing::EngineHarness;
using testing::wait_for_pending;

// Test pipe. The read end is wrapped in a PipeReader that the tests move out. Tests write to the
// write end, which is closed on destruction so that a reader still blocked on it sees end of file.
struct Pipe {
  PipeReader reader;
  int write_fd = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps any process exec'd during the test from inheriting these descriptors; an
    // inherited write end would keep the pipe open and the reader would never see end of file.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    reader = PipeReader(fds[0]);
    write_fd = fds[1];
  }
  // A pipe write may take fewer bytes than asked, so the loop drops each written prefix and
  // retries. ASSERT_GT returns from this void function on an error or a zero-length write instead
  // of spinning.
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(write_fd, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Marking the descriptor -1 lets both the explicit call and the destructor run without closing
  // it twice. Closing it is what turns the reader's next read into end of file.
  void close_write() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }
  ~Pipe() { close_write(); }
};

// Sorts what one reader produced by kind: the kept lines, the quoted starts of over-long lines,
// and the message of the error that stopped reading.
struct LineResult {
  std::vector<std::string> lines;
  std::vector<std::string> too_long;  // the quoted start of each
  std::optional<std::string> error;
};

// The bytes are written on a separate thread because a pipe buffers only so much. Writing inputs
// like three ENGINE_PIPE_BUFFERs before reading would block forever. Reading stops at end or at
// the first error, so nothing after a failing line is ever collected.
LineResult read_all_lines(std::string bytes, EngineLineReader::Text text = EngineLineReader::Text::strict) {
  Pipe pipe;
  // The lambda captures locals by reference, so the join below must happen before they go out of
  // scope.
  std::thread writer([&] {
    pipe.write(bytes);
    pipe.close_write();
  });
  EngineLineReader reader(std::move(pipe.reader), text);
  LineResult out;
  for (;;) {
    auto next = reader.next();
    if (!next.ok()) {
      out.error = next.error().message();
      break;
    }
    // Any item that is neither a line nor the end is an over-long report, and the ternary sends it
    // to too_long.
    if (next->kind == EngineLineReader::Item::Kind::end) break;
    (next->kind == EngineLineReader::Item::Kind::line ? out.lines : out.too_long).push_back(next->text);
  }
  writer.join();
  return out;
}

// Only a carriage return right before a line feed, or at the very end of the stream, is stripped.
// "a\rb" keeps its inner CR, and "a\r\r\n" keeps one of its two. A last line without a line feed
// is still returned, and empty input yields no lines.
TEST(EngineLineReader, SplitsAtLineFeeds) {
  // Three full buffers plus 17 bytes, so each line has to be joined across several reads.
  const std::string long_line(3 * ENGINE_PIPE_BUFFER + 17, 'x');
  // Exactly ENGINE_MAX_LINE bytes, the longest line kept. The "\r\n" case shows that the stripped
  // CR does not count toward the limit.
  const std::string longest(ENGINE_MAX_LINE, 'y');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"\n\n", {"", ""}},
      {"  \n", {"  "}},
      {"last without line feed", {"last without line feed"}},
      {"a\nlast\r", {"a", "last"}},
      {long_line + "\n" + long_line, {long_line, long_line}},
      {"ñandú\n", {"ñandú"}},
      // The longest line kept, with and without a carriage return or an end.
      {longest + "\nz\n", {longest, "z"}},
      {longest + "\r\n", {longest}},
      {longest, {longest}},
  };
  for (const auto& c : cases) {
    auto got = read_all_lines(c.bytes);
    // gtest streams the message only when the expectation fails, that is only when error holds a
    // value, so the dereference never touches an empty optional.
    EXPECT_FALSE(got.error) << *got.error;
    EXPECT_TRUE(got.too_long.empty());
    EXPECT_EQ(got.lines, c.lines) << c.bytes.substr(0, 40);
  }
}

// A line past ENGINE_MAX_LINE yields one too_long item carrying its first ENGINE_LONG_LINE_QUOTE
// bytes, and reading goes on after it. Three over-long lines with no line feed between them form a
// single line and are reported once.
TEST(EngineLineReader, ALineLongerThanTheLimitIsReportedOnceWithItsStartAndSkipped) {
  const std::string start = "{\"event\":\"progress\",\"data\":\"";
  // The start padded with x's and then cut to ENGINE_LONG_LINE_QUOTE bytes, which equals the first
  // ENGINE_LONG_LINE_QUOTE bytes of too_long.
  const std::string quoted = (start + std::string(ENGINE_LONG_LINE_QUOTE, 'x')).substr(0, ENGINE_LONG_LINE_QUOTE);
  const std::string too_long = start + std::string(ENGINE_MAX_LINE, 'x');
  const std::string over(ENGINE_MAX_LINE + 1, 'x');
  const std::string over_quoted(ENGINE_LONG_LINE_QUOTE, 'x');
  // A character that the quote's end would cut is left out whole.
  const std::string accented = std::string(ENGINE_LONG_LINE_QUOTE - 1, 'a') + "ñ" + std::string(ENGINE_MAX_LINE, 'a');
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::string> too_long;
  };
  const Case cases[] = {
      {"between lines", "antes\n" + too_long + "\ndespues\n", {"antes", "despues"}, {quoted}},
      {"one byte over", over + "\n", {}, {over_quoted}},
      {"one byte over before a carriage return", over + "\r\nz\n", {"z"}, {over_quoted}},
      {"one byte over at the end", over, {}, {over_quoted}},
      {"without an end", too_long + too_long + too_long, {}, {quoted}},
      {"two of them", too_long + "\n" + too_long + "\n", {}, {quoted, quoted}},
      {"cut inside a character", accented + "\n", {}, {std::string(ENGINE_LONG_LINE_QUOTE - 1, 'a')}},
  };
  for (const auto& c : cases) {
    auto got = read_all_lines(c.bytes);
    EXPECT_FALSE(got.error) << c.name;
    EXPECT_EQ(got.lines, c.lines) << c.name;
    EXPECT_EQ(got.too_long, c.too_long) << c.name;
  }
}

// In strict mode, the first line with invalid UTF-8 ends reading with an error, so "never" is not
// reached. In lossy mode, bad bytes become U+FFFD and reading continues. The encoded surrogate
// gives three replacement characters, while the truncated four-byte sequence before "b" gives one.
TEST(EngineLineReader, ALineThatIsNotUtf8IsAReadErrorOrDecodedLossily) {
  struct Case {
    std::string bytes;
    std::vector<std::string> strict_before;
    std::vector<std::string> lossy;
  };
  const Case cases[] = {
      {"ok\n\xff\nnever\n", {"ok"}, {"ok", "\uFFFD", "never"}},
      {"\xc3\n", {}, {"\uFFFD"}},
      {"ok\n\xed\xa0\x80", {"ok"}, {"ok", "\uFFFD\uFFFD\uFFFD"}},  // an encoded surrogate
      {"a\xf0\x9f\x98" "b\r\n", {}, {"a\uFFFD" "b"}},
  };
  for (const auto& c : cases) {
    auto strict = read_all_lines(c.bytes);
    EXPECT_EQ(strict.lines, c.strict_before);
    EXPECT_EQ(strict.error, "stream did not contain valid UTF-8");
    auto lossy = read_all_lines(c.bytes, EngineLineReader::Text::lossy);
    EXPECT_FALSE(lossy.error);
    EXPECT_EQ(lossy.lines, c.lossy);
  }
}

// Formats the code as Some(n) or None. It joins at most six tail lines with " | ", starting from
// the back of the deque, so eight lines give 8 down to 3. A tail holding only an empty string
// reads the same as an empty tail.
TEST(EngineEndMessage, QuotesTheNewestSixErrorLinesNewestFirst) {
  struct Case {
    std::optional<int> code;
    std::deque<std::string> tail;
    std::string message;
  };
  const Case cases[] = {
      {3, {"a", "b", "c"}, "El motor termino con codigo Some(3). Ultimas lineas: c | b | a"},
      {0, {}, "El motor termino con codigo Some(0). Ultimas lineas: "},
      {-1, {""}, "El motor termino con codigo Some(-1). Ultimas lineas: "},
      {std::nullopt, {"x"}, "El motor termino con codigo None. Ultimas lineas: x"},
      {1, {"1", "2", "3", "4", "5", "6", "7", "8"}, "El motor termino con codigo Some(1). Ultimas lineas: 8 | 7 | 6 | 5 | 4 | 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_end_message(c.code, c.tail), c.message);
}

using EngineReadersTest = EngineHarness;

std::vector<std::string> stderr_lines(const testing::Recorder& recorder) {
  std::vector<std::string> out;
  for (const auto& e : recorder.events_named("sidecar://stderr")) out.push_back(e.payload["line"]);
  return out;
}

// Blank lines are skipped. Unparsable lines are reported trimmed, so "  {nope}  " becomes
// "{nope}". An integer id with no waiter is dropped, even alongside "event". A string or float id
// is not a reply, so the object passes as an event. Objects without a string "event", and arrays,
// are ignored silently.
TEST_F(EngineReadersTest, ProtocolLinesAreSkippedReportedRoutedOrPassedOn) {
  ASSERT_TRUE(start().ok());
  struct Case {
    std::string line;
    std::vector<std::string> reports;  // "sidecar://stderr" lines
    std::optional<Json> event;         // "sidecar://event" payload
  };
  const Case cases[] = {
      {"      ", {}, std::nullopt},
      {"", {}, std::nullopt},
      {"[1,2", {"[protocolo] linea ilegible: [1,2"}, std::nullopt},
      {"  {nope}  ", {"[protocolo] linea ilegible: {nope}"}, std::nullopt},
      // A reply to a request that nobody waits for: dropped.
      {R"({"id":5,"event":"progress"})", {}, std::nullopt},
      {R"({"id":-1,"ok":true})", {}, std::nullopt},
      {R"({"id":"5","event":"progress"})", {}, Json{{"id", "5"}, {"event", "progress"}}},
      {R"({"id":5.0,"event":"progress"})", {}, Json{{"id", 5.0}, {"event", "progress"}}},
      {R"({"event":"progress","data":{"phase":"assets","done":1,"total":9,"bytesDone":42}})", {},
       Json::parse(R"({"event":"progress","data":{"phase":"assets","done":1,"total":9,"bytesDone":42}})")},
      {R"({"event":5})", {}, std::nullopt},
      {R"([{"event":"x"}])", {}, std::nullopt},
      {R"({"other":true})", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The recorder keeps everything from earlier cases, so only entries past these counts belong
    // to this case.
    const auto events_before = recorder_.events_named("sidecar://event").size();
    const auto reports_before = stderr_lines(recorder_).size();
    // The stand-in writes the line, then answers; the reader handles both in order.
    auto reply = script(Json{{"stdout", Json::array({c.line})}, {"result", "siguiente"}});
    ASSERT_TRUE(reply.ok()) << c.line << ": " << reply.error().message;
    EXPECT_EQ(*reply, "siguiente");
    auto reports = stderr_lines(recorder_);
    // Compares just the reports added by this case's line.
    EXPECT_EQ(std::vector<std::string>(reports.begin() + reports_before, reports.end()), c.reports) << c.line;
    auto events = recorder_.events_named("sidecar://event");
    if (c.event) {
      ASSERT_EQ(events.size(), events_before + 1) << c.line;
      EXPECT_EQ(events.back().payload, *c.event);
    } else {
      EXPECT_EQ(events.size(), events_before) << c.line;
    }
  }
  EXPECT_TRUE(engine_stderr_tail(*client_).empty());  // protocol reports are not error lines
}

// Only the exact name "game.started" sets the flag and only "game.exit" clears it. A trailing
// space, a different case, "game.exited" or "game.started.x" leave it alone. Every event is still
// passed on whole. Each case's running_before equals the previous case's running_after.
TEST_F(EngineReadersTest, OnlyTheExactGameEventsMoveTheGameRunningFlag) {
  ASSERT_TRUE(start().ok());
  struct Case {
    std::string event;
    bool running_before;
    bool running_after;
  };
  const Case cases[] = {
      {"game.started", false, true}, {"game.ready", true, true},  {"progress", true, true},
      {"game.exited", true, true},   {"game.exit ", true, true},   {"GAME.EXIT", true, true},
      {"game.exit", true, false},    {"game.ready", false, false}, {"game.started.x", false, false},
      {"game.started", false, true}, {"game.started", true, true},
  };
  for (const auto& c : cases) {
    // ASSERT, because a broken chain makes every later case meaningless.
    ASSERT_EQ(client_->game_running(), c.running_before) << c.event;
    Json line = {{"event", c.event}, {"data", Json{{"code", 0}, {"crashed", false}, {"error", nullptr}}}};
    ASSERT_TRUE(script(Json{{"stdout", Json::array({line.dump()})}}).ok());
    EXPECT_EQ(client_->game_running(), c.running_after) << c.event;
    auto events = recorder_.events_named("sidecar://event");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload, line);
  }
}

// Error output is passed on and kept byte for byte: blanks are not trimmed, empty lines stay, and
// a reply-shaped JSON line on stderr is not routed.
TEST_F(EngineReadersTest, ErrorLinesAreKeptAsReadAndPassedOn) {
  ASSERT_TRUE(start().ok());
  const std::vector<std::string> lines = {"  con blancos  ", "", "ñ [aviso]", "{\"id\":2,\"ok\":true}"};
  ASSERT_TRUE(script(Json{{"stderr", lines}}).ok());
  // Stderr has its own reader, so the reply to script does not prove that these lines were handled
  // yet; the test waits for the event count instead.
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://stderr", lines.size()));
  EXPECT_EQ(stderr_lines(recorder_), lines);
  EXPECT_EQ(engine_stderr_tail(*client_), lines);
}

// 401 lines into a tail bounded at 400 drops the oldest, so the front is "linea 2".
TEST_F(EngineReadersTest, TheTailKeepsTheLast400ErrorLines) {
  ASSERT_TRUE(start().ok());
  std::vector<std::string> lines;
  for (int i = 1; i <= 401; ++i) lines.push_back("linea " + std::to_string(i));
  ASSERT_TRUE(script(Json{{"stderr", lines}}).ok());
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://stderr", 401));
  auto tail = engine_stderr_tail(*client_);
  ASSERT_EQ(tail.size(), 400u);
  EXPECT_EQ(tail.front(), "linea 2");
  EXPECT_EQ(tail.back(), "linea 401");
}

// The engine exits while one request waits and another triggers the exit. Both fail with
// SIDECAR_DOWN and a message built from the exit code and the stderr tail. The status turns failed
// with the tried paths, the game flag clears, both handles are emptied, and later requests are
// refused.
TEST_F(EngineReadersTest, TheEnginesOwnEndFailsWaitersAndMarksTheStatusFailed) {
  struct Case {
    std::vector<std::string> stderr_lines;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, 3, "El motor termino con codigo Some(3). Ultimas lineas: c | b | a"},
      {{}, 0, "El motor termino con codigo Some(0). Ultimas lineas: "},
      {{"1", "2", "3", "4", "5", "6", "7"}, 9, "El motor termino con codigo Some(9). Ultimas lineas: 7 | 6 | 5 | 4 | 3 | 2"},
  };
  const std::vector<std::string> tried = {VESSMARK_STAND_IN_ENGINE};
  for (const auto& c : cases) {
    // A fresh client per case starts from an empty tail and a stopped status.
    client_ = make_client({VESSMARK_STAND_IN_ENGINE});
    ASSERT_TRUE(start().ok());
    const auto logs_before = recorder_.logs().size();
    const auto statuses_before = recorder_.events_named("sidecar://status").size();
    ASSERT_TRUE(script(Json{{"stdout", Json::array({R"({"event":"game.started"})"})}}).ok());
    ASSERT_TRUE(client_->game_running());
    // With "reply" false the engine never answers, so this request stays pending until the engine
    // ends.
    auto waiting = std::async(std::launch::async, [&] { return script(Json{{"reply", false}}); });
    // Ensures the request is registered before the engine exits, so it is failed by the end and
    // not refused as "not running".
    ASSERT_TRUE(wait_for_pending(*client_, 1));
    // The stderr lines are written before the exit, so they are in the tail. Seven lines give a
    // message quoting 7 down to 2.
    auto ending = script(Json{{"stderr", c.stderr_lines}, {"reply", false}, {"exit", c.code}});
    ASSERT_FALSE(ending.ok());
    EXPECT_EQ(ending.error().code, "SIDECAR_DOWN");
    EXPECT_EQ(ending.error().message, c.message);
    auto waited = waiting.get();
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message, c.message);
    // The status event may be emitted after both requests have failed, so the test waits for it.
    ASSERT_TRUE(recorder_.wait_for_event("sidecar://status", statuses_before + 1));
    auto statuses = recorder_.events_named("sidecar://status");
    EXPECT_EQ(statuses.back().payload, (Json{{"state", "failed"}, {"message", c.message}, {"tried", tried}}));
    EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineFailed{c.message, tried}));
    EXPECT_FALSE(client_->game_running());
    EXPECT_EQ(recorder_.logs().size(), logs_before);  // no "[motor]" line for the engine's own end
    {
      // Read under their locks because the reader threads clear these fields.
      std::lock_guard lock(client_->shared->input_pipe_lock);
      EXPECT_FALSE(client_->shared->input_pipe.has_value());
    }
    {
      std::lock_guard lock(client_->shared->engine_child_lock);
      EXPECT_FALSE(client_->shared->engine_child.has_value());
    }
    // Once the engine has ended, a new request fails at once with the not-running message.
    EXPECT_EQ(engine_request(*client_, engine_method::versions_list, {}).error().message,
              "El motor no esta en ejecucion.");
  }
}

// Readers given generation 0 keep working until start_generation moves past it. After that they
// drop everything: the reply for id 7 stays pending, "game.started" does not set the flag, and
// "tarde" is neither emitted nor kept. Both readers return while the write ends are still open,
// and the only event recorded is the first progress event.
TEST_F(EngineReadersTest, AReaderOfAStoppedEngineNeitherRoutesNorPassesOn) {
  auto shared = client_->shared;
  Pipe out;
  Pipe err;
  // The reply slot is registered directly under id 7, so a routed reply would show up in
  // receiver.try_take.
  auto [sender, receiver] = make_reply_slot<LauncherResult<Json>>();
  {
    std::lock_guard lock(shared->pending_replies_lock);
    shared->pending_replies.emplace(7, std::move(sender));
  }
  // Generation 0 matches the current one, as the first event being passed on shows.
  auto stdout_reader = std::async(std::launch::async, [&] { read_engine_stdout(shared, std::move(out.reader), 0); });
  auto stderr_reader = std::async(std::launch::async, [&] { read_engine_stderr(shared, std::move(err.reader), 0); });
  out.write("{\"event\":\"progress\"}\n");
  // Waits until the first line is handled, so it is known to precede the generation bump.
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://event"));
  shared->start_generation.fetch_add(1);  // what a stop does first
  out.write("{\"id\":7,\"ok\":true}\n{\"event\":\"game.started\"}\n");
  err.write("tarde\n");
  EXPECT_EQ(stdout_reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stderr_reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(recorder_.events().size(), 1u);
  EXPECT_FALSE(shared->game_running.load());
  EXPECT_TRUE(engine_stderr_tail(*client_).empty());
  EXPECT_FALSE(receiver.try_take());
  std::lock_guard lock(shared->pending_replies_lock);
  EXPECT_EQ(shared->pending_replies.size(), 1u);
}

// One line with invalid UTF-8 produces a single protocol report, ends the stdout reader before
// event "b", and fails the status with code None and an empty tail.
TEST_F(EngineReadersTest, OutputThatIsNotUtf8IsReportedAndEndsTheReader) {
  auto shared = client_->shared;
  Pipe out;
  auto reader = std::async(std::launch::async, [&] { read_engine_stdout(shared, std::move(out.reader), 0); });
  out.write("{\"event\":\"a\"}\n\xff\xfe\n{\"event\":\"b\"}\n");
  EXPECT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto reports = stderr_lines(recorder_);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "[protocolo] fallo leyendo la salida del motor: stream did not contain valid UTF-8");
  EXPECT_EQ(recorder_.events_named("sidecar://event").size(), 1u);
  // With no process to wait for, the end still fails the status.
  EXPECT_EQ(recorder_.events_named("sidecar://status").size(), 1u);
  EXPECT_EQ(std::get<EngineFailed>(engine_status_snapshot(*client_)).message,
            "El motor termino con codigo None. Ultimas lineas: ");
}

TEST_F(EngineReadersTest, AStopEndsAnEngineThatClosedItsOutputButRuns) {
  ASSERT_TRUE(start().ok());
  const pid_t pid = engine_argv()["pid"].get<pid_t>();
  // "close_stdout" makes the engine close its output while it keeps running; "reply" false keeps
  // this request pending.
  auto waiting = std::async(std::launch::async, [&] { return script(Json{{"reply", false}, {"close_stdout", true}}); });
  // The reader has taken the process handle to wait for its exit.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(client_->shared->engine_child_lock);
      // engine_child empties once the stdout reader has taken it; the loop polls up to 2000 times
      // at 5 ms.
      if (!client_->shared->engine_child) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The process must still be running here, so the stop below has to end a process whose handle
  // the reader holds.
  ASSERT_TRUE(testing::process_alive(pid));
  stop_engine(*client_);
  bool gone = false;
  // Polls up to about 10 seconds for the process to exit.
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = !testing::process_alive(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(waiting.get().error().message, "El motor se detuvo.");
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Detenido por el launcher."}));
}

}  // namespace
}  // namespace vessmark::launcher
