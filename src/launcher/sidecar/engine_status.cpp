/*
 * Turns an engine status into three forms: its state word, a JSON object and a "[motor]" text
 * line. One template, status_object, builds both the ordered and the generic JSON object. Overload
 * merges one lambda per variant alternative into a single visitor for std::visit.
 */
#include "launcher/sidecar/engine_status.h"

namespace vessmark::launcher {

namespace {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

template <class J>
J status_object(const EngineStatus& status) {
  // "state" is written before the alternative's own fields, so the ordered form lists it first.
  J out = J::object();
  out["state"] = std::string(engine_status_state(status));
  std::visit(Overload{
                 [&](const EngineStarting& s) {
                   out["executable"] = s.executable;
                   out["game_dir"] = s.game_dir;
                 },
                 [&](const EngineReady& s) {
                   // The pid is an unsigned 32-bit optional; when absent it becomes JSON null
                   // rather than being left out.
                   out["pid"] = s.pid ? J(*s.pid) : J(nullptr);
                   out["executable"] = s.executable;
                   out["game_dir"] = s.game_dir;
                   out["node"] = s.node ? J(*s.node) : J(nullptr);
                 },
                 [&](const EngineFailed& s) {
                   out["message"] = s.message;
                   out["tried"] = s.tried;
                 },
                 [&](const EngineStopped& s) { out["message"] = s.message; },
             },
             status);
  return out;
}

}  // namespace

std::string_view engine_status_state(const EngineStatus& status) {
  static constexpr std::string_view kStates[] = {"starting", "ready", "failed", "stopped"};
  // The array is indexed by the variant's alternative index, so its order must match the order of
  // EngineStatus's alternatives, e.g. EngineFailed at index 2 gives "failed".
  return kStates[status.index()];
}

OrderedJson engine_status_event(const EngineStatus& status) { return status_object<OrderedJson>(status); }

Json engine_status_to_json(const EngineStatus& status) { return status_object<Json>(status); }

std::string optional_value_text(const std::optional<std::int64_t>& value) {
  if (!value) return "None";
  return "Some(" + std::to_string(*value) + ")";
}

std::string optional_value_text(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + json::errors::quote_debug(*value) + ")";
}

std::string engine_status_line(const EngineStatus& status) {
  return std::visit(
      Overload{
          [](const EngineStarting& s) { return "[motor] iniciando desde " + s.executable; },
          [](const EngineReady& s) {
            // The unsigned 32-bit pid is widened into a signed 64-bit optional so the integer
            // overload of optional_value_text applies; pid 4242 gives "Some(4242)".
            std::optional<std::int64_t> pid;
            if (s.pid) pid = *s.pid;
            return "[motor] listo (pid " + optional_value_text(pid) + ", node " + optional_value_text(s.node) +
                   ")";
          },
          [](const EngineFailed& s) { return "[motor] fallo: " + s.message; },
          [](const EngineStopped& s) { return "[motor] detenido: " + s.message; },
      },
      status);
}

}  // namespace vessmark::launcher
