// vessmark_asset_embedder: builds the embedded file store from the frontend
// folder.
//
//   vessmark_asset_embedder --root shell --exclude launcher
//       [--mount /launcher=<built launcher page>] --out-source assets.cpp
//       --out-blob assets.bin [--depfile assets.d]
//
// Fails (exit 1, one line on stderr) when the client manifest does not match
// the client files or a record does not decompress back to its file.
#include <cstdio>
#include <string>
#include <string_view>

#include "asset_tools.h"

int main(int argc, char** argv) {
  using vessmark::tools::EmbedOptions;
  EmbedOptions options;
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: vessmark_asset_embedder --root DIR [--exclude NAME]... [--mount /PREFIX=DIR]... "
                 "--out-source FILE --out-blob FILE [--depfile FILE]\n");
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--root") {
      options.root = value;
    } else if (arg == "--exclude") {
      options.excluded.push_back(value);
    } else if (arg == "--mount") {
      std::size_t eq = value.find('=');
      if (eq == std::string::npos || !value.starts_with('/')) return usage();
      options.mounts.push_back({value.substr(0, eq), value.substr(eq + 1)});
    } else if (arg == "--out-source") {
      options.out_source = value;
    } else if (arg == "--out-blob") {
      options.out_blob = value;
    } else if (arg == "--depfile") {
      options.depfile = value;
    } else {
      return usage();
    }
  }
  if (options.root.empty() || options.out_source.empty() || options.out_blob.empty()) return usage();
  vessmark::Result<void> done = vessmark::tools::embed_assets(options);
  if (!done) {
    std::fprintf(stderr, "vessmark_asset_embedder: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
