// A stand-in for the launcher's engine program: it speaks the engine's JSON
// lines over its standard streams so that the engine client, its readers and
// the start run against a real child process.
//
// Started with "--game-dir=DIR" (and the launcher's other two arguments), it
// writes DIR/argv.json ({"args": [...], "cwd": "...", "pid": N}) and reads
// DIR/stand-in.json, which may hold:
//   "exit_at_start": N        exit with code N before reading anything
//   "start_stderr": [lines]   error lines written before the first request
//   "handshake": "node" (default, result {"node": "v20.11.1"}), "number"
//                (result {"node": 20}), "error" (an error reply), "silent"
//                (never answered), "null" (result null)
//   "silent_methods": [names]  requests of these methods are never answered
//   "results": {method: value}  requests of these methods are answered ok
//                with that result; a "versions.remove" {"versionId": v}
//                also takes v out of the result of "versions.installed"
//   "outlive_input": true      keep running once standard input has ended
//   "flood": {"after": m, "events": N}  after answering the first request of
//                method m, writes N progress events (done 1..N) as fast as it
//                can, then {"event":"game.ready"}, then creates DIR/flooded
//   "timed": {method: {"before": [steps], "error": {...} | "result": value,
//                "after": [steps]}}  requests of the method are answered on a
//                thread of their own (later requests are read meanwhile):
//                each step {"wait_ms": n, "line": value} writes value as an
//                output line n ms after the one before (progress events, a
//                game's start, a game's exit); then the answer, ok false with
//                "error" or ok true with "result" (absent: null); then the
//                "after" steps
// Every request line is appended to DIR/requests.jsonl as received.
//
// Requests: "system.info" follows "handshake"; "test.script" follows its
// params (below); any other method is answered with ok true and the result
// {"method": m, "params": p}.
// "test.script" params, done in this order:
//   "stderr": [lines]      written to standard error
//   "stdout": [lines]      written to standard output as they are; "$ID" in a
//                          line becomes the request's id
//   "error": {...}         answer ok false with this error (else ok true)
//   "result": value        the result of the ok answer (absent: no key)
//   "reply": false         no answer at all
//   "close_stdout": true   close standard output, then keep running
//   "close_stdin": true    close standard input, then keep running
//   "exit": N              end with exit code N after the above
//   "hang": true           stop reading requests (sleep for good)
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::filesystem::path g_dir;
std::mutex g_out_lock;

void out_line(const std::string& line) {
  std::lock_guard lock(g_out_lock);
  std::string bytes = line + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void err_line(const std::string& line) {
  std::string bytes = line + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

json read_config() {
  std::ifstream in(g_dir / "stand-in.json");
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void answer(const json& id, const json* result, const json* error) {
  json reply = {{"id", id}};
  if (error) {
    reply["ok"] = false;
    reply["error"] = *error;
  } else {
    reply["ok"] = true;
    if (result) reply["result"] = *result;
  }
  out_line(reply.dump());
}

void timed_steps(const json& steps) {
  if (!steps.is_array()) return;
  for (const auto& step : steps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step.value("wait_ms", 0)));
    out_line(step.value("line", json()).dump());
  }
}

void answer_timed(json id, json script) {
  std::thread([id = std::move(id), script = std::move(script)] {
    timed_steps(script.value("before", json::array()));
    const json result = script.value("result", json());
    if (script.contains("error")) answer(id, nullptr, &script["error"]);
    else answer(id, &result, nullptr);
    timed_steps(script.value("after", json::array()));
  }).detach();
}

void flood(long count) {
  std::string chunk;
  for (long i = 1; i <= count; ++i) {
    chunk += R"({"event":"progress","data":{"phase":"assets","done":)" + std::to_string(i) + R"(,"total":)" +
             std::to_string(count) + R"(,"bytesDone":)" + std::to_string(i * 4096) + "}}\n";
    if (chunk.size() >= 65536 || i == count) {
      std::fwrite(chunk.data(), 1, chunk.size(), stdout);
      chunk.clear();
    }
  }
  out_line(R"({"event":"game.ready"})");
  std::ofstream(g_dir / "flooded") << count;
}

void run_script(const json& id, const json& params) {
  if (params.contains("stderr"))
    for (const auto& line : params["stderr"]) err_line(line.get<std::string>());
  if (params.contains("stdout")) {
    for (const auto& line : params["stdout"]) {
      std::string text = line.get<std::string>();
      for (auto at = text.find("$ID"); at != std::string::npos; at = text.find("$ID"))
        text.replace(at, 3, id.dump());
      out_line(text);
    }
  }
  if (params.value("reply", true)) {
    const json* error = params.contains("error") ? &params["error"] : nullptr;
    const json* result = params.contains("result") ? &params["result"] : nullptr;
    answer(id, result, error);
  }
  if (params.value("close_stdout", false)) {
    std::fclose(stdout);
    ::close(1);
    sleep_forever();
  }
  if (params.value("close_stdin", false)) {
    ::close(0);
    sleep_forever();
  }
  if (params.contains("exit")) std::exit(params["exit"].get<int>());
  if (params.value("hang", false)) sleep_forever();
}

}  // namespace

int main(int argc, char** argv) {
  json args = json::array();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    args.push_back(arg);
    if (arg.rfind("--game-dir=", 0) == 0) g_dir = arg.substr(11);
  }
  {
    std::ofstream record(g_dir / "argv.json");
    record << json{{"args", args}, {"cwd", std::filesystem::current_path().string()}, {"pid", ::getpid()}}.dump();
  }
  json config = read_config();
  if (config.contains("exit_at_start")) return config["exit_at_start"].get<int>();
  if (config.contains("start_stderr"))
    for (const auto& line : config["start_stderr"]) err_line(line.get<std::string>());
  const std::string handshake = config.value("handshake", "node");

  std::string line;
  while (std::getline(std::cin, line)) {
    {
      std::ofstream log(g_dir / "requests.jsonl", std::ios::app);
      log << line << "\n";
    }
    json request = json::parse(line, nullptr, false);
    if (!request.is_object()) continue;
    const json id = request.value("id", json());
    const std::string method = request.value("method", "");
    const json params = request.value("params", json::object());
    bool silent = false;
    if (config.contains("silent_methods"))
      for (const auto& name : config["silent_methods"]) silent = silent || name == method;
    if (silent) continue;
    if (method == "versions.remove" && config.contains("results") && config["results"].is_object() &&
        config["results"].contains("versions.installed") && params.is_object() && params.contains("versionId")) {
      json& installed = config["results"]["versions.installed"];
      if (installed.is_array())
        installed.erase(std::remove(installed.begin(), installed.end(), params["versionId"]), installed.end());
    }
    if (config.contains("timed") && config["timed"].is_object() && config["timed"].contains(method)) {
      answer_timed(id, config["timed"][method]);
    } else if (config.contains("results") && config["results"].is_object() && config["results"].contains(method)) {
      answer(id, &config["results"][method], nullptr);
    } else if (method == "system.info") {
      if (handshake == "silent") continue;
      if (handshake == "error") {
        json error = {{"code", "ENGINE_BROKEN"}, {"message", "sin runtime"}};
        answer(id, nullptr, &error);
      } else {
        json result = handshake == "number" ? json{{"node", 20}}
                      : handshake == "null" ? json()
                                            : json{{"node", "v20.11.1"}};
        answer(id, &result, nullptr);
      }
    } else if (method == "test.script") {
      run_script(id, params);
    } else {
      json result = {{"method", method}, {"params", params}};
      answer(id, &result, nullptr);
    }
    if (config.contains("flood") && config["flood"].value("after", "") == method) {
      const long count = config["flood"].value("events", 0L);
      config.erase("flood");
      flood(count);
    }
  }
  if (config.value("outlive_input", false)) sleep_forever();
  return 0;
}
