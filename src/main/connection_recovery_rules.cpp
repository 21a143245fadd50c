/*
 * Decisions over DesktopState: which failed navigations fall back to the offline page, where that
 * page is, and which loads refresh the stored shell URL.
 */
#include "main/connection_recovery_rules.h"

namespace vessmark::desktop {

bool completion_brings_offline(const CompletedNavigation& completion,
                               const std::optional<url::Url>& replaced, const DesktopState& state) {
  if (completion.success || completion.web_error_status == kCanceledStatus) return false;
  if (completion.became_download || completion.http_response_received) return false;
  // Example: with no known target, a webview that still shows the shell document yields false,
  // because the failed load was taken to be the shell itself.
  const std::optional<url::Url>& failed = completion.target ? completion.target : replaced;
  if (!failed) return true;
  return !is_shell_document(*failed, state);
}

std::optional<url::Url> offline_page_url(const DesktopState& state) {
  auto shell = state.shell_url();
  if (!shell) return std::nullopt;
  shell->set_query(kOfflineQuery);
  return shell;
}

void note_shell_page_load(const url::Url& url, DesktopState& state) {
  if (url.pathname() != "/index.html") return;
  if (same_origin_no_credentials(url, state.site_url())) return;
  if (!is_shell_document(url, state)) return;
  url::Url shell = url;
  // Dropping the query keeps a loaded "state=offline" page from becoming the stored shell URL.
  shell.set_query(std::nullopt);
  state.set_shell_url(std::move(shell));
}

}  // namespace vessmark::desktop
