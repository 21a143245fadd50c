// The application's side of the first-paint benchmark: the framework on the
// GTK backend showing the shell page from the embedded store, as the desktop
// application does at start. Prints the wall-clock time (Unix epoch,
// milliseconds) of the page's first contentful paint and ends.
#include <cstdio>
#include <memory>

#include "config/embedded_assets.h"
#include "first_paint_probe.h"
#include "framework/app.h"
#include "platform/gtk/gtk_backend.h"
#include "store_assets.h"

namespace fw = vessmark::framework;

int main() {
  fw::Context context;
  context.product_name = "The Vessmark";
  context.identifier = "app.vessmark.bench";
  context.assets = std::make_shared<vessmark::e2e::StoreAssets>(vessmark::config::bundled_assets());
  fw::Builder builder;
  builder.setup([](fw::App& app) -> vessmark::Result<void> {
    fw::App handle = app;
    VM_TRY(fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
               .title("The Vessmark")
               .inner_size(1280, 850)
               .initialization_script(vessmark::bench::kFirstPaintProbe)
               .on_document_title_changed([handle](fw::Webview, const std::string& title) {
                 if (auto ms = vessmark::bench::first_paint_from_title(title)) {
                   std::printf("first-paint-epoch-ms %s\n", ms->c_str());
                   std::fflush(stdout);
                   handle.exit(0);
                 }
               })
               .build());
    (void)app.loop().post_delayed(std::chrono::seconds(30), [handle] {
      std::fprintf(stderr, "no first paint within 30 s\n");
      handle.exit(1);
    });
    return {};
  });
  auto app = builder.build(std::move(context), std::make_unique<vessmark::platform::gtk::GtkBackend>());
  if (!app.ok()) {
    std::fprintf(stderr, "%s\n", app.error().message().c_str());
    return 1;
  }
  auto code = app.value().run();
  return code.ok() ? code.value() : 1;
}
