#pragma once
// The two tasks that read a started engine's output until it ends: replies go
// to their waiting requests, events and error lines to the launcher page, and
// the engine's own end fails the waiting requests and marks the status failed.
// Both end silently once a stop has made their engine an old one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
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
inline constexpr std::string_view kEngineEndedTemplate = "El motor termino con codigo {}. Ultimas lineas: {}";
inline constexpr std::string_view kEngineEndUnknownTemplate = "El motor termino y no se pudo leer su estado: {}";
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// Lines of a pipe read through a buffer of ENGINE_PIPE_BUFFER bytes, split at
// each line feed (a carriage return before it dropped), with no length limit.
// A last line without a line feed still counts. A line that is not UTF-8 is
// a read error.
class EngineLineReader {
 public:
  explicit EngineLineReader(PipeReader pipe) : pipe_(std::move(pipe)) {}
  // The next line; std::nullopt at the end of the output.
  Result<std::optional<std::string>> next();

 private:
  PipeReader pipe_;
  std::string pending_;
  std::size_t scanned_ = 0;
  bool eof_ = false;
};

// The end message from the exit code (std::nullopt when a signal ended it)
// and the kept error lines, the newest six quoted newest first.
std::string engine_end_message(std::optional<int> exit_code, const std::deque<std::string>& tail);

// Shared by the two readers of one engine: the error reader marks the end of
// its stream, so that the end message, made once the engine has exited,
// quotes the error lines written just before the end.
class EngineStderrEnd {
 public:
  void mark();
  // True once marked; waits at most `limit`.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};
// How long the end message waits for the error stream once the engine exited
// (a process the engine started may keep that stream open).
inline constexpr auto kStderrDrainWait = std::chrono::seconds(2);

void read_engine_stdout(std::shared_ptr<EngineShared> shared, PipeReader out, std::uint64_t generation,
                        std::shared_ptr<EngineStderrEnd> stderr_end = nullptr);
void read_engine_stderr(std::shared_ptr<EngineShared> shared, PipeReader err, std::uint64_t generation,
                        std::shared_ptr<EngineStderrEnd> stderr_end = nullptr);

}  // namespace vessmark::launcher
