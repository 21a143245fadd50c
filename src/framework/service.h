#pragma once
// Services: objects that add commands and hooks, added to the builder in
// order (single instance, deep links, opening URLs outside, window geometry
// live in src/framework/services/). Each hook runs in registration order.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/types.h"

namespace vessmark::framework {

class App;
class Invoke;
class Window;

class Service {
 public:
  virtual ~Service() = default;
  // The name used in "plugin:<name>|<command>" and in Context::service_config.
  virtual std::string_view name() const = 0;

  // When the application is built, before the loop runs. An error fails the
  // build. A service may end the process here (a second instance does).
  virtual Result<void> on_build(App& app) {
    (void)app;
    return {};
  }
  // On the loop thread when it is ready, before the application's set-up
  // hook. An error ends the start like a set-up failure.
  virtual Result<void> on_setup(App& app) {
    (void)app;
    return {};
  }
  // Scripts added to every top-level document of every webview, after the
  // page bridge and before the webview's own initialization scripts.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A window was built (it exists, its webview too); loop thread.
  virtual void on_window_created(App& app, const Window& window) {
    (void)app;
    (void)window;
  }
  // Every window event, before the window's own handlers; loop thread.
  virtual void on_window_event(App& app, const Window& window, const WindowEvent& event) {
    (void)app;
    (void)window;
    (void)event;
  }
  // The application was activated with a command line: a notification with
  // a deep link was clicked (args = {executable, link}). Loop thread.
  virtual void on_activation(App& app, const std::vector<std::string>& args,
                             const std::string& cwd) {
    (void)app;
    (void)args;
    (void)cwd;
  }
  // A command "plugin:<name>|..." admitted by the command authority. true:
  // taken (the service answers it); false: "Command {} not found". Loop thread.
  virtual bool on_command(App& app, const Invoke& call) {
    (void)app;
    (void)call;
    return false;
  }
  // The application is about to exit with this code; loop thread.
  virtual void on_exit(App& app, int code) {
    (void)app;
    (void)code;
  }
};

}  // namespace vessmark::framework
