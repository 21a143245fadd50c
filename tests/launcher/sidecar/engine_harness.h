#pragma once
// An engine client wired to recorders, started on the stand-in engine program
// in a game folder of its own.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/sidecar/engine_start.h"
#include "support/temp_folder.h"

namespace vessmark::launcher::testing {

struct Emitted {
  std::string event;
  Json payload;
};

// Everything the client sent to the launcher webview and to the error stream.
class Recorder {
 public:
  void add_event(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
  }
  void add_log(std::string_view line) {
    std::lock_guard lock(mutex_);
    logs_.emplace_back(line);
    cv_.notify_all();
  }
  std::vector<Emitted> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Emitted> events_named(std::string_view name) const {
    std::vector<Emitted> out;
    for (auto& e : events())
      if (e.event == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  // Waits until `done` holds over the events (30 s at most: a loaded machine
  // may be slow, and a wait that holds returns at once).
  bool wait_until(const std::function<bool(const std::vector<Emitted>&)>& done) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return done(events_); });
  }
  bool wait_for_event(std::string_view name, std::size_t count = 1) {
    return wait_until([&](const std::vector<Emitted>& events) {
      std::size_t n = 0;
      for (auto& e : events) n += e.event == name;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Emitted> events_;
  std::vector<std::string> logs_;
};

using vessmark::testing::read_text;
using vessmark::testing::write_text;

class EngineHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    game_dir_ = root_ / "game";
    client_ = make_client({VESSMARK_STAND_IN_ENGINE});
  }
  void TearDown() override {
    if (client_) stop_engine(*client_);
  }

  std::shared_ptr<EngineClient> make_client(std::vector<std::filesystem::path> candidates) {
    EngineClientOptions options;
    options.emit = [this](std::string_view event, const OrderedJson& payload) { recorder_.add_event(event, Json(payload)); };
    options.log = [this](std::string_view line) { recorder_.add_log(line); };
    options.candidates = [candidates] { return candidates; };
    return new_engine_state(std::move(options));
  }

  // The stand-in's behaviour for the next start (see stand_in_engine.cpp).
  void configure_engine(const Json& config, const std::filesystem::path& dir = {}) {
    auto target = dir.empty() ? game_dir_ : dir;
    std::filesystem::create_directories(target);
    write_text(target / "stand-in.json", config.dump());
  }

  LauncherResult<void> start(const std::filesystem::path& dir = {}) {
    std::string folder = (dir.empty() ? game_dir_ : dir).string();
    return start_engine(*client_, settings_lock_, [&] { return folder; });
  }

  // Sends "test.script" with `params`.
  LauncherResult<Json> script(const Json& params) { return engine_request(*client_, EngineMethod<Json>{"test.script"}, params); }

  // The request lines the stand-in received, parsed.
  std::vector<Json> received(const std::filesystem::path& dir = {}) {
    std::vector<Json> out;
    std::istringstream lines(read_text((dir.empty() ? game_dir_ : dir) / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  Json engine_argv(const std::filesystem::path& dir = {}) {
    return Json::parse(read_text((dir.empty() ? game_dir_ : dir) / "argv.json"));
  }

  vessmark::testing::TempFolder root_{"vessmark-engine"};
  std::filesystem::path game_dir_;
  Recorder recorder_;
  std::mutex settings_lock_;
  std::shared_ptr<EngineClient> client_;
};

inline bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Waits until `n` requests wait for their reply.
inline bool wait_for_pending(EngineClient& client, std::size_t n) {
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(client.shared->pending_replies_lock);
      if (client.shared->pending_replies.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace vessmark::launcher::testing
