/*
 * Exercises ChildProcess by spawning a fixture program whose first argument picks a behaviour:
 * echoing arguments, exiting with a code, copying stdin, writing many lines, sleeping, listing
 * descriptors, or printing the environment or working folder. The tests then check pipes, exit
 * statuses, stopping and spawn errors. Each test takes the child's pipes with take_stdin,
 * take_stdout or take_stderr before using them, and waits on the child so it is reaped. The last
 * two tests check windows_command_line twice: against expected strings, and against crt_split,
 * which splits a line back into arguments the way the Windows C runtime does.
 */
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

#include <cstdlib>
#include <thread>

namespace vessmark {
namespace {

using namespace std::chrono_literals;

// The fixture's path comes from the build as a macro; every spawn here except those in
// SpawnFailures runs it.
const char* const kFixture = VESSMARK_PROCESS_FIXTURE;

// A failed spawn records the error and aborts, since every later step of a test needs a live
// child.
ChildProcess start(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(kFixture, args);
  if (!child.ok()) {
    ADD_FAILURE() << child.error().message();
    std::abort();
  }
  return std::move(child).value();
}

// Runs the fixture to its end and returns its stdout; a read failure gives the empty string, so
// the caller's comparison shows the mismatch.
std::string output_of(const std::vector<std::string>& args) {
  auto child = start(args);
  // Stdout is read to its end before waiting, so a child that fills the pipe cannot block while
  // this thread waits.
  auto out = child.take_stdout();
  auto text = out.read_to_end();
  EXPECT_TRUE(child.wait().ok());
  return text.value_or("");
}

TEST(Process, ArgumentsArriveUnchanged) {
  struct Case { std::vector<std::string> args; std::string out; };
  // The args mode prints each argument as its byte length, a colon, the argument and a newline:
  // "two words" is 9 bytes, giving "9:two words\n", and "ñandú" is 7 bytes. The last case shows
  // $(echo hi), ; and * reach the child untouched.
  const Case cases[] = {
      {{}, ""},
      {{"plain"}, "5:plain\n"},
      {{"two words", " lead", "trail "}, "9:two words\n5: lead\n6:trail \n"},
      {{"", "x"}, "0:\n1:x\n"},
      {{"ñandú", "\xF0\x9F\x98\x80"}, "7:ñandú\n4:\xF0\x9F\x98\x80\n"},
      {{"$(echo hi)", "a;b", "*", "\"q\"", "back\\slash"}, "10:$(echo hi)\n3:a;b\n1:*\n3:\"q\"\n10:back\\slash\n"},
  };
  for (const auto& c : cases) {
    // The fixture's mode comes first, then the case's arguments.
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(output_of(args), c.out);
  }
}

TEST(Process, ExitCodes) {
  struct Case { std::string code; int expected; };
  // 255 is the largest code an exit status carries.
  const Case cases[] = {{"0", 0}, {"1", 1}, {"3", 3}, {"255", 255}};
  for (const auto& c : cases) {
    auto child = start({"exit", c.code});
    auto st = child.wait();
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->code, c.expected);
    // success() holds exactly when the code is 0.
    EXPECT_EQ(st->success(), c.expected == 0);
    // Waiting again gives the same status.
    EXPECT_EQ(child.wait()->code, c.expected);
  }
}

TEST(Process, StdinEndOfInputEndsTheChild) {
  // The cat mode copies stdin to stdout; at end of input it writes eof to stderr and exits 0.
  auto child = start({"cat"});
  auto in = child.take_stdin();
  auto out = child.take_stdout();
  auto err = child.take_stderr();
  ASSERT_TRUE(in.write_all("{\"id\":1}\n").ok());
  auto line = out.read_line();
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, std::optional<std::string>("{\"id\":1}"));  // arrives before stdin closes
  ASSERT_TRUE(in.write_all("partial").ok());
  // Closing the write end is what lets the child see end of input.
  in.close();
  // "partial" has no newline, yet read_line returns it once the stream ends; the next read gives
  // nullopt for end of stream.
  EXPECT_EQ(out.read_line().value(), std::optional<std::string>("partial"));
  EXPECT_EQ(out.read_line().value(), std::nullopt);
  EXPECT_EQ(err.read_line().value(), std::optional<std::string>("eof"));
  EXPECT_EQ(child.wait()->code, 0);
}

TEST(Process, StdoutAndStderrAreSeparate) {
  auto child = start({"lines", "1000"});
  auto out = child.take_stdout();
  auto err = child.take_stderr();
  std::string err_text;
  // Stderr is drained on another thread while this one reads stdout, so neither pipe can fill and
  // stall the child.
  std::thread t([&] { err_text = err.read_to_end().value_or("?"); });
  int count = 0;
  // read_line yields nullopt at end of stream, which ends the loop; value() on a read error would
  // end the process.
  while (auto line = out.read_line().value()) {
    EXPECT_EQ(*line, "line " + std::to_string(count));
    ++count;
  }
  t.join();
  EXPECT_EQ(count, 1000);
  // After its lines, the lines mode writes one summary line with the count on stderr.
  EXPECT_EQ(err_text, "err 1000\n");
  EXPECT_EQ(child.wait()->code, 0);
}

TEST(Process, TerminateGivesTheRequestedExitCode) {
  auto child = start({"sleep"});
  // While sleep runs, wait_for times out and try_wait finds no status; both give nullopt, not an
  // error.
  EXPECT_EQ(child.wait_for(50ms).value(), std::nullopt);
  EXPECT_EQ(child.try_wait().value(), std::nullopt);
  std::optional<ExitStatus> from_other_thread;
  // The lambda captures a copy of the handle, so another thread waits on the same child while this
  // one terminates it.
  std::thread waiter([&, handle = child] { from_other_thread = handle.wait().value(); });
  // terminate(1) ends the child by SIGKILL yet records 1 as its code, and the waiting thread sees
  // that status.
  ASSERT_TRUE(child.terminate(1).ok());
  waiter.join();
  ASSERT_TRUE(from_other_thread.has_value());
  EXPECT_EQ(from_other_thread->code, 1);
  EXPECT_EQ(from_other_thread->signal, SIGKILL);
  // Terminating an ended child is harmless and keeps its status.
  EXPECT_TRUE(child.terminate(9).ok());
  // The 9 of the second terminate is ignored; the status from the first stays.
  EXPECT_EQ(child.wait()->code, 1);
}

// Like start, but the child gets its own process group and a stop policy, which stop() and the
// release of the last handle apply.
ChildProcess start_owned(const std::vector<std::string>& args, StopPolicy policy) {
  auto child = ChildProcess::spawn(kFixture, args, {.own_process_group = true, .stop = policy});
  if (!child.ok()) {
    ADD_FAILURE() << child.error().message();
    std::abort();
  }
  return std::move(child).value();
}

// Whether a process of this id still exists (running, or ended and not reaped).
bool exists(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(Process, StopEndsAnOwnedChildByItsPolicyOnce) {
  // The policy names exit code 7 and a 5 s wait; sleep never ends on its own, so the code stop
  // reports comes from the policy.
  auto child = start_owned({"sleep"}, {.exit_code = 7, .wait = 5s});
  // stop gives a Result holding an optional status; a value means the child did end.
  auto first = child.stop();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->code, 7);
  EXPECT_EQ((*first)->signal, SIGKILL);
  // A second stop, and the release after it, only report the same end.
  auto second = child.stop();
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->code, 7);
}

TEST(Process, StopLeavesAChildThatEndedItsOwnStatus) {
  // The child exits 3 by itself and is waited on first; stop then reports 3, not the policy's 7.
  auto child = start_owned({"exit", "3"}, {.exit_code = 7, .wait = 5s});
  ASSERT_EQ(child.wait()->code, 3);
  auto stopped = child.stop();
  ASSERT_TRUE(stopped.ok());
  ASSERT_TRUE(stopped->has_value());
  EXPECT_EQ((*stopped)->code, 3);
}

TEST(Process, ReleasingTheLastHandleStopsOnlyAnOwnedChild) {
  struct Case { const char* name; bool owned; bool exists_after_release; };
  const Case cases[] = {
      {"owned: ended and reaped", true, false},
      {"not owned: left running", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept outside the block so the checks after the release can still use the id.
    pid_t pid = -1;
    {
      auto child = c.owned ? start_owned({"sleep"}, {.exit_code = 1, .wait = 5s}) : start({"sleep"});
      pid = child.pid();
      { ChildProcess copy = child; }  // a copy shares the child: only the last release counts
      EXPECT_TRUE(exists(pid));
    }
    // An owned child is ended and reaped at the release, so kill(pid, 0) fails; an unowned one
    // keeps running.
    EXPECT_EQ(exists(pid), c.exists_after_release);
    // A child left running is killed and reaped here so the test leaves no process behind.
    if (exists(pid)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

TEST(Process, ADeathByAnotherSignalHasNoExitCode) {
  auto child = start({"sleep"});
  // SIGTERM comes from outside the handle, so no code is recorded: code stays nullopt and signal
  // is SIGTERM, unlike terminate's SIGKILL with a code.
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  auto st = child.wait_for(5s).value();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->code, std::nullopt);
  EXPECT_EQ(st->signal, SIGTERM);
}

TEST(Process, OtherDescriptorsStayOutOfTheChild) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // Empty output from the fds mode shows the child got none of this process's other descriptors,
  // leaked among them, though leaked has no close-on-exec.
  std::string fds = output_of({"fds"});
  ::close(leaked);
  EXPECT_EQ(fds, "");
}

TEST(Process, InheritsEnvironmentAndWorkingFolder) {
  ::setenv("VESSMARK_PROCESS_TEST", "valor con espacios", 1);
  // The value holds spaces, so any splitting or lost quoting on the way would show.
  EXPECT_EQ(output_of({"env", "VESSMARK_PROCESS_TEST"}), "valor con espacios\n");
  // getcwd returns nullptr when the path does not fit in 4096 bytes, and the assert turns that
  // into a failure.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(output_of({"cwd"}), std::string(cwd) + "\n");
}

TEST(Process, WritingToAChildThatIsGoneIsAnError) {
  auto child = start({"exit", "0"});
  auto in = child.take_stdin();
  // The child has exited and been reaped before any write, so nothing reads the pipe any more.
  ASSERT_EQ(child.wait()->code, 0);
  // The process survives SIGPIPE and the write reports the broken pipe.
  Result<void> r;
  // Writes 64 KiB chunks, at most 100, and stops at the first failure.
  for (int i = 0; i < 100 && r.ok(); ++i) r = in.write_all(std::string(65536, 'x'));
  ASSERT_FALSE(r.ok());
  // The message joins the system's text with the error number, 32 being EPIPE.
  EXPECT_EQ(r.error().message(), "Broken pipe (os error 32)");
}

TEST(Process, SpawnFailures) {
  // A folder of the test's own that is not there (a machine may well have
  // some /nonexistent of its own).
  testing::TempFolder temp;
  struct Case { std::string program; std::string error; };
  // /dev/null exists but cannot be run, giving EACCES (13); the bare name is found nowhere, giving
  // ENOENT (2) like the missing folder.
  const Case cases[] = {
      {(temp / "missing" / "engine").string(), "No such file or directory (os error 2)"},
      {"/dev/null", "Permission denied (os error 13)"},
      {"vessmark-no-such-program-anywhere", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = ChildProcess::spawn(c.program, {});
    ASSERT_FALSE(r.ok()) << c.program;
    EXPECT_EQ(r.error().message(), c.error) << c.program;
  }
}

TEST(Process, TakenPipesAreTakenOnce) {
  auto child = start({"exit", "0"});
  auto first = child.take_stdout();
  // A second take finds the pipe already taken and returns a closed one, and reading it fails.
  auto second = child.take_stdout();
  EXPECT_TRUE(first.is_open());
  EXPECT_FALSE(second.is_open());
  EXPECT_FALSE(second.read_line().ok());
  (void)child.wait();
}

TEST(WindowsCommandLine, QuotesByTheCRuntimeRules) {
  struct Case { std::vector<std::string> args; std::string line; };
  // Arguments with space or tab, or empty ones, are quoted; every quote is escaped with a
  // backslash, and a backslash run is doubled only before a quote or the closing quote. So
  // "back\"q" keeps its one backslash, doubled to two, then adds \" for the quote.
  const Case cases[] = {
      {{}, R"("C:\app\engine.exe")"},
      {{"plain"}, R"("C:\app\engine.exe" plain)"},
      {{"two words"}, R"("C:\app\engine.exe" "two words")"},
      {{""}, R"("C:\app\engine.exe" "")"},
      {{"tab\there"}, "\"C:\\app\\engine.exe\" \"tab\there\""},
      {{"say \"hi\""}, R"("C:\app\engine.exe" "say \"hi\"")"},
      {{"a\"b"}, R"("C:\app\engine.exe" a\"b)"},
      {{"back\\\"q"}, R"("C:\app\engine.exe" back\\\"q)"},
      {{"C:\\dir\\"}, R"("C:\app\engine.exe" C:\dir\)"},            // no quotes: backslash kept as is
      {{"C:\\my dir\\"}, R"("C:\app\engine.exe" "C:\my dir\\")"},   // doubled before the closing quote
      {{"C:\\my dir\\\\"}, R"("C:\app\engine.exe" "C:\my dir\\\\")"},
      {{"a\\\\b c"}, R"("C:\app\engine.exe" "a\\b c")"},            // backslashes not before a quote stay
      {{"--game-dir", "C:\\Users\\Ana Ñ\\vessmark-minecraft"},
       R"("C:\app\engine.exe" --game-dir "C:\Users\Ana Ñ\vessmark-minecraft")"},
  };
  for (const auto& c : cases) {
    auto r = windows_command_line("C:\\app\\engine.exe", c.args);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.line);
  }
  // An argument holding a NUL byte and a program path holding a quote both make the call fail.
  EXPECT_FALSE(windows_command_line("C:\\app\\engine.exe", {std::string("a\0b", 3)}).ok());
  EXPECT_FALSE(windows_command_line("C:\\a\"b.exe", {}).ok());
}

// How the Windows C runtime splits a command line (used only to check that
// quoting round-trips).
std::vector<std::string> crt_split(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::string prog;
  // The program name has simpler rules: quoted, it runs to the next quote with no escapes; bare,
  // it runs to the first space or tab.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') prog += line[i++];
    // Skips the closing quote; if there is none, i just passes the end.
    ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') prog += line[i++];
  }
  out.push_back(prog);
  // Each pass skips blanks, then gathers one argument up to an unquoted space or tab.
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        // Counts the whole run of backslashes; what they mean depends on the byte after them.
        while (i < line.size() && line[i] == '\\') { ++n; ++i; }
        if (i < line.size() && line[i] == '"') {
          // Before a quote, each pair gives one backslash and an odd one left over escapes the
          // quote: three then a quote give one backslash and a literal quote. With an even count
          // the quote is left to toggle quoting.
          arg.append(n / 2, '\\');
          if (n % 2) { arg += '"'; ++i; }
        } else {
          // Not before a quote, every backslash stays literal.
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, two quotes in a row give one literal quote and quoting goes on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') { arg += '"'; i += 2; continue; }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

TEST(WindowsCommandLine, RoundTripsThroughTheRuntimesSplitting) {
  // Edge cases for the quoting: empty and blank arguments, lone and doubled backslashes, quotes
  // after backslash runs, trailing backslashes, a tab, and non-ASCII text.
  const std::vector<std::string> args = {"", " ", "\\", "\\\\", "\"", "\\\"", "a b\\", "a\\\\\"b", "\"\"", "x\t\"y\\ \\",
                                         "end\\\\\\", "ñ ü", "--width=854"};
  auto quoted = windows_command_line("C:\\e.exe", args);
  ASSERT_TRUE(quoted.ok());
  const std::string& line = *quoted;
  auto back = crt_split(line);
  // One piece more than args, since the program comes first.
  ASSERT_EQ(back.size(), args.size() + 1) << line;
  EXPECT_EQ(back[0], "C:\\e.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << i << ": " << line;
}

}  // namespace
}  // namespace vessmark
