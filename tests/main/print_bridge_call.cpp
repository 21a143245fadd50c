// Prints the script that the main webview runs in every top-level document,
// built for the site origin given as the only argument exactly as the set-up
// builds it. The page tests run this text in a browser.
#include <cstdio>

#include "main/page_bridge.h"
#include "main/startup_checks.h"
#include "url/url.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <site url>\n", argv[0]);
    return 2;
  }
  auto site = vessmark::url::parse(argv[1]);
  if (!site.ok()) {
    std::fprintf(stderr, "not a URL: %s\n", argv[1]);
    return 2;
  }
  auto call = vessmark::desktop::page_bridge_call(vessmark::desktop::page_bridge_script(), *site);
  if (!call.ok()) {
    std::fprintf(stderr, "%s\n", call.error().message().c_str());
    return 1;
  }
  std::fwrite(call->data(), 1, call->size(), stdout);
  return 0;
}
