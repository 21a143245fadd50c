#include "framework/services/opener.h"

#include "url/url.h"

namespace vessmark::framework::services {

namespace {

constexpr std::string_view kClickScript = R"JS((function () {
  if (window.__VESSMARK_OPENER_CLICKS__) return;
  Object.defineProperty(window, '__VESSMARK_OPENER_CLICKS__', { value: true });
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var node = event.target;
    while (node && !(node.tagName && node.tagName.toLowerCase() === 'a' && node.hasAttribute('href')))
      node = node.parentNode;
    if (!node) return;
    if (!(node.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(node.href, document.baseURI); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    var bridge = window.__DESKTOP_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error(error);
    });
  });
})();)JS";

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
