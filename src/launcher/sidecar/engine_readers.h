#pragma once
// The two tasks that read a started engine's output until it ends: replies go
// to their waiting requests, events and error lines to the launcher page, and
// the engine's own end fails the waiting requests and marks the status failed.
// Both end silently once a stop has made their engine an old one.
//
// The engine's end is its process's end, not only the end of its output:
// whatever the engine started may hold its pipes open after it is gone. Once
// the process has ended, each reader takes what is still in its pipe and
// stops. Output that ends, or cannot be read, while the process still runs
// waits ENGINE_END_WAIT_SECS for it to end, then ends it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "base/result.h"
#include "launcher/sidecar/engine_client.h"

namespace vessmark::launcher {

inline constexpr std::string_view kProtocolUnreadableLinePrefix = "[protocolo] linea ilegible: ";
inline constexpr std::string_view kProtocolReadFailedPrefix = "[protocolo] fallo leyendo la salida del motor: ";
inline constexpr std::string_view kProtocolLongLinePrefix = "[protocolo] linea demasiado larga, descartada: ";
inline constexpr std::string_view kEngineEndedTemplate = "El motor termino con codigo {}. Ultimas lineas: {}";
inline constexpr std::string_view kEngineEndUnknownTemplate = "El motor termino y no se pudo leer su estado: {}";
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
// How many bytes are still taken from a pipe once the engine has ended (what
// it wrote last; whatever it left running may go on writing).
inline constexpr std::size_t kPipeDrainAfterExit = 1024 * 1024;

// Lines of a pipe read through a buffer of ENGINE_PIPE_BUFFER bytes, split at
// each line feed (a carriage return before it dropped). A last line without
// a line feed still counts. A line longer than ENGINE_MAX_LINE is never held
// whole: it is given once as `too_long` with its first ENGINE_LONG_LINE_QUOTE
// bytes, and the rest of it is skipped.
// What a line reader also watches: a stop signal and the engine's exit.
struct EngineLineWatch {
  int stop_fd = -1;
  int exit_fd = -1;
};

class EngineLineReader {
 public:
  enum class Text {
    strict,  // a line that is not UTF-8 is a read error
    lossy,   // invalid sequences become U+FFFD
  };
  using Watch = EngineLineWatch;
  struct Item {
    enum class Kind { line, too_long, end, stopped } kind = Kind::end;
    std::string text;  // line: the line; too_long: its first bytes, as text
  };

  explicit EngineLineReader(PipeReader pipe, Text text = Text::strict, Watch watch = {})
      : pipe_(std::move(pipe)), text_(text), watch_(watch) {}
  // The next item; `end` at the end of the output, or once the engine has
  // ended and its pipe is drained; `stopped` once the stop signal is raised.
  Result<Item> next();

 private:
  enum class Fill { more, end, stopped };
  Result<Fill> fill();
  Result<Item> finish(std::size_t begin, std::size_t length);
  Item too_long(std::size_t begin, std::size_t length) const;

  PipeReader pipe_;
  Text text_;
  Watch watch_;
  std::string buffer_;
  std::size_t head_ = 0;     // start of the line being read
  std::size_t scanned_ = 0;  // no line feed before this
  bool skipping_ = false;    // inside a line that was too long
  bool eof_ = false;
  bool exited_ = false;
  std::size_t drained_ = 0;
};

// The end message from the exit code (std::nullopt when a signal ended it)
// and the kept error lines, the newest six quoted newest first.
std::string engine_end_message(std::optional<int> exit_code, const std::deque<std::string>& tail);

// How long the end message waits for the error stream once the engine exited.
inline constexpr auto kStderrDrainWait = std::chrono::seconds(2);

// `run` carries the engine's stop signal and exit watch; without one (tests
// reading a plain pipe) only the pipe is read.
void read_engine_stdout(std::shared_ptr<EngineShared> shared, PipeReader out, std::uint64_t generation,
                        std::shared_ptr<EngineRun> run = nullptr);
void read_engine_stderr(std::shared_ptr<EngineShared> shared, PipeReader err, std::uint64_t generation,
                        std::shared_ptr<EngineRun> run = nullptr);

}  // namespace vessmark::launcher
