#include "launcher/sidecar/protocol.h"

#include "base/utf8.h"

namespace vessmark::launcher {

std::vector<std::string> engine_launch_arguments(const EngineLaunchArgs& args) {
  return {"--game-dir=" + args.game_dir, "--launcher-name=" + args.launcher_name,
          "--launcher-brand=" + args.launcher_brand};
}

std::uint64_t engine_method_timeout_secs(std::string_view method) {
  if (method == kMethodAuthLogin) return ENGINE_LOGIN_TIMEOUT_SECS;
  if (method == kMethodGameLaunch || method == kMethodJavaDownload || method == kMethodVersionsInstall)
    return ENGINE_LONG_TIMEOUT_SECS;
  return ENGINE_REQUEST_TIMEOUT_SECS;
}

Result<std::string> engine_request_line(std::uint64_t id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = id;
  request["method"] = std::string(method);
  request["params"] = params;
  VM_TRY_ASSIGN(std::string line, json::to_compact(request));
  line.push_back('\n');
  return line;
}

EngineOutputLine classify_engine_output_line(std::string_view line) {
  EngineOutputLine out;
  std::string_view trimmed = utf8::trim_white_space(line);
  out.text = std::string(trimmed);
  if (trimmed.empty()) {
    out.kind = EngineOutputLine::Kind::blank;
    return out;
  }
  // The engine's own writer decides about repeated keys; the last one counts.
  json::ParseOptions options;
  options.allow_duplicate_keys = true;
  auto parsed = json::parse<Json>(trimmed, options);
  if (!parsed.ok()) {
    out.kind = EngineOutputLine::Kind::unreadable;
    return out;
  }
  Json value = std::move(parsed).value();
  if (!value.is_object()) return out;
  if (auto it = value.find("id"); it != value.end()) {
    if (auto id = json::as_i64(*it)) {
      out.kind = EngineOutputLine::Kind::reply;
      out.id = *id;
      out.value = std::move(value);
      return out;
    }
  }
  if (auto it = value.find("event"); it != value.end() && it->is_string()) {
    out.kind = EngineOutputLine::Kind::event;
    out.event = it->get<std::string>();
    out.value = std::move(value);
  }
  return out;
}

LauncherResult<Json> decode_engine_reply(const Json& reply) {
  const bool ok = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
                  reply["ok"].get<bool>();
  if (ok) {
    auto it = reply.find("result");
    if (it == reply.end()) return Json(nullptr);
    return *it;
  }
  Json error = nullptr;
  if (reply.is_object())
    if (auto it = reply.find("error"); it != reply.end()) error = *it;
  return launcher_error_from_engine(error);
}

}  // namespace vessmark::launcher
