/*
 * Provides a WindowOps test double. Each override appends its name to log, then returns an Error
 * if that name is in failing; otherwise it applies its effect to the public fields and succeeds.
 * Queries return the matching field. set_fullscreen and set_decorations log a name that includes
 * the argument, so a test can fail one direction only. Because the failure check runs before the
 * effect, a failed operation is still logged but leaves the fields unchanged.
 */
#pragma once
// A window that keeps its state in fields, records every query and operation
// by name and fails the ones a test names.
#include <set>
#include <string>
#include <vector>

#include "main/window_control_rules.h"

namespace vessmark::desktop::testing {

class FakeWindow : public WindowOps {
 public:
  bool fullscreen = false;
  bool maximized = false;
  // The window starts focused and decorated, and neither hidden, minimized, maximized nor
  // fullscreen; tests assign the fields directly for other starting states.
  bool focused = true;
  bool decorated = true;
  bool minimized = false;
  bool hidden = false;
  std::set<std::string> failing;      // names of queries and operations that fail
  std::vector<std::string> log;       // every call, in order
  std::vector<std::string> scripts;   // evaluated scripts

  Result<bool> is_fullscreen() override { return query("is_fullscreen", fullscreen); }
  Result<bool> is_maximized() override { return query("is_maximized", maximized); }
  Result<bool> is_focused() override { return query("is_focused", focused); }
  Result<bool> is_decorated() override { return query("is_decorated", decorated); }
  Result<void> maximize() override { return change("maximize", [&] { maximized = true; }); }
  Result<void> unmaximize() override { return change("unmaximize", [&] { maximized = false; }); }
  Result<void> minimize() override { return change("minimize", [&] { minimized = true; }); }
  Result<void> set_fullscreen(bool on) override {
    return change(on ? "set_fullscreen(true)" : "set_fullscreen(false)", [&] { fullscreen = on; });
  }
  Result<void> set_decorations(bool on) override {
    return change(on ? "set_decorations(true)" : "set_decorations(false)", [&] { decorated = on; });
  }
  // start_dragging and request_close change no field, so only log and the failing set take notice
  // of them.
  Result<void> start_dragging() override { return change("start_dragging", [] {}); }
  Result<void> request_close() override { return change("request_close", [] {}); }
  Result<void> hide() override { return change("hide", [&] { hidden = true; }); }
  Result<void> eval(std::string_view script) override {
    // The text lands in scripts, but the log entry is just eval, so putting eval in failing makes
    // every script fail.
    return change("eval", [&] { scripts.emplace_back(script); });
  }

  // Operations that changed something, without the queries.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      // The filter relies on every query name in this class starting with is_ and no operation
      // name doing so.
      if (!entry.starts_with("is_")) out.push_back(entry);
    }
    return out;
  }

 private:
  Result<bool> query(const std::string& name, bool value) {
    log.push_back(name);
    if (failing.contains(name)) return Error(name + " failed");
    return value;
  }
  template <typename F>
  Result<void> change(const std::string& name, F&& apply) {
    log.push_back(name);
    if (failing.contains(name)) return Error(name + " failed");
    apply();
    return {};
  }
};

}  // namespace vessmark::desktop::testing
