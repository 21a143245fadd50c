/*
 * Checks and opens URLs for the opener service: open_url parses text and hands the parsed
 * serialization to the App, and on_command answers the open_url command from pages. A call is
 * rejected, with nothing opened, when its url is missing, not a string, unparsable or of a scheme
 * is_openable_scheme refuses; otherwise a spawned task opens it and then resolves or rejects the
 * call.
 */
#include "framework/services/opener.h"

#include "url/url.h"

namespace vessmark::framework::services {

namespace {

constexpr std::string_view kClickScript =
#include "opener_clicks.js.inc"
    ;

}  // namespace

std::string_view opener_click_script() { return kClickScript; }

bool is_openable_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::vector<std::string> Opener::page_scripts() const {
  if (!click_script_) return {};
  return {std::string(kClickScript)};
}

Result<void> Opener::open_url(const App& app, const std::string& text) {
  VM_TRY_ASSIGN(url::Url parsed, url::parse(text));
  return app.open_url(parsed.href());
}

bool Opener::on_command(App& app, const Invoke& call) {
  if (call.command() != kOpenUrlCommand) return false;
  auto arg = call.required_arg("url");
  if (!arg.ok()) {
    call.reject(OrderedJson(arg.error().message()));
    return true;
  }
  if (!arg.value().is_string()) {
    call.reject(OrderedJson(call.invalid_arg("url", "expected a string").message()));
    return true;
  }
  auto parsed = url::parse(arg.value().get<std::string>());
  if (!parsed.ok() || !is_openable_scheme(parsed.value().scheme())) {
    call.reject(OrderedJson("Not allowed to open url " + arg.value().get<std::string>()));
    return true;
  }
  std::string href = parsed.value().href();
  // The lambda captures app, href and call by value, so the task holds its own copies after
  // on_command has returned true.
  call.spawn([app, href, call] {
    auto opened = app.open_url(href);
    if (opened.ok())
      call.resolve(OrderedJson(nullptr));
    else
      call.reject(OrderedJson(opened.error().message()));
  });
  return true;
}

}  // namespace vessmark::framework::services
