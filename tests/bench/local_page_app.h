#pragma once
// What the channel's benchmark programs share: an asset provider that
// answers every path with one HTML page, and the run of such an application
// on the GTK backend, admitting a few commands from its pages.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "framework/app.h"
#include "platform/gtk/gtk_backend.h"
#include "support/authority.h"

namespace vessmark::bench {

class OnePage final : public framework::AssetProvider {
 public:
  explicit OnePage(std::string html) : html_(std::move(html)) {}
  Result<framework::Asset> get(std::string_view) const override {
    framework::Asset a;
    a.mime_type = "text/html";
    a.bytes.assign(html_.begin(), html_.end());
    return a;
  }

 private:
  std::string html_;
};

// Runs the application of `builder` on the GTK backend, its pages all
// `html`, admitting `commands` from them; the exit code (1 when it cannot
// start).
inline int run_local_page_app(framework::Builder builder, std::set<std::string, std::less<>> commands,
                              std::string html) {
  framework::Context context;
  context.product_name = "Vessmark bench";
  context.identifier = "app.vessmark.bench";
  context.authority = vessmark::testing::admit_local(std::move(commands), {"bench", "benchmark program"});
  context.assets = std::make_shared<OnePage>(std::move(html));
  platform::gtk::GtkBackendOptions options;
  options.ipc_origins = {"vessmark://localhost"};
  auto app = builder.build(std::move(context), std::make_unique<platform::gtk::GtkBackend>(options));
  if (!app.ok()) {
    std::fprintf(stderr, "%s\n", app.error().message().c_str());
    return 1;
  }
  auto code = app.value().run();
  return code.ok() ? code.value() : 1;
}

}  // namespace vessmark::bench
