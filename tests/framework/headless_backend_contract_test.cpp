// The backend contract on the headless backend: its test API plays the page,
// the user and the desktop.
#include "framework/backend_contract.h"
#include "platform/headless/headless_backend.h"

namespace vessmark::framework::contract {

using platform::headless::HeadlessBackend;

// Adapts the headless backend to the typed `BackendContract` suite, which calls these methods to
// act as page, user and desktop.
struct HeadlessRig {
  using Backend = HeadlessBackend;
  HeadlessBackend headless;

  // Every navigation to `unreachable_url` fails with a cannot-connect error.
  HeadlessRig() { headless.fail_urls_starting_with(unreachable_url(), web_error::kCannotConnect); }
  HeadlessBackend& backend() { return headless; }
  // Joins the backend's local origin and the page name with one slash.
  std::string page_url(std::string_view name) { return std::string(headless.local_origin()) + "/" + std::string(name); }
  std::string unreachable_url() { return "http://127.0.0.1:9/"; }
  // The headless backend plays the relay itself.
  std::string relay_script() { return ""; }
  // Sends the body as a raw page message; a reply whose value is not a string is reported as no
  // reply.
  std::optional<std::string> page_call(ContractDriver&, const std::string& webview, const std::string& body) {
    auto reply = headless.send_raw_message(webview, body, {});
    if (!reply.value.is_string()) return std::nullopt;
    return reply.value.get<std::string>();
  }
  void page_sets_title(ContractDriver&, const std::string& webview, const std::string& title) {
    headless.set_document_title(webview, title);
  }
  void user_closes(ContractDriver&, const std::string& window, const std::string&) { headless.user_close(window); }
  // Labels whose window lookup comes back empty are skipped.
  std::vector<std::string> window_titles(ContractDriver&) {
    std::vector<std::string> titles;
    for (const auto& label : headless.window_labels())
      if (auto window = headless.window(label)) titles.push_back(window->title);
    return titles;
  }
  // Nothing needs starting here, so this always reports success.
  bool start_notification_service() { return true; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, BackendContract, HeadlessRig);

}  // namespace vessmark::framework::contract
