// A stand-in engine for the launcher command tests. Started with
// "--game-dir=DIR", it answers each JSON-line request from DIR/script.json,
// read again for every request:
//   {"methods": {"<method>": {"result": v} | {"error": {...}} | {"silent": true},
//                 ...},
//    "wait_for": {"<method>": "<file name>"}}   reply only once DIR/<file> exists
// A method not listed answers {"method": m, "params": p}; "system.info"
// answers {"node": "v20.11.1"} unless listed. Every request line is appended to
// DIR/requests.jsonl.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
std::filesystem::path g_dir;
std::mutex g_out;

json script() {
  std::ifstream in(g_dir / "script.json");
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  json value = json::parse(text.str(), nullptr, false);
  return value.is_discarded() ? json::object() : value;
}

void write_line(const json& value) {
  std::lock_guard lock(g_out);
  std::string line = value.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void answer(json request) {
  const json s = script();
  const std::string method = request.value("method", "");
  if (s.contains("wait_for") && s["wait_for"].contains(method)) {
    auto file = g_dir / s["wait_for"][method].get<std::string>();
    while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  json reply = {{"id", request["id"]}};
  json entry = s.contains("methods") && s["methods"].contains(method) ? s["methods"][method] : json();
  if (entry.is_object() && entry.value("silent", false)) return;
  if (entry.is_object() && entry.contains("error")) {
    reply["ok"] = false;
    reply["error"] = entry["error"];
  } else if (entry.is_object() && entry.contains("result")) {
    reply["ok"] = true;
    reply["result"] = entry["result"];
  } else if (method == "system.info") {
    reply["ok"] = true;
    reply["result"] = {{"node", "v20.11.1"}};
  } else {
    reply["ok"] = true;
    reply["result"] = {{"method", method}, {"params", request["params"]}};
  }
  write_line(reply);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--game-dir=", 0) == 0) g_dir = arg.substr(11);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    {
      std::ofstream log(g_dir / "requests.jsonl", std::ios::app);
      log << line << "\n";
    }
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded()) continue;
    // Each request is answered on its own thread, so a waiting one does not
    // hold up the others (operation.cancel during an install).
    std::thread([request] { answer(request); }).detach();
  }
  return 0;
}
