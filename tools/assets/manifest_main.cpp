// vessmark_client_manifest: writes client/manifest.json for the client files
// below a client folder (the folder that holds "_next").
//
//   vessmark_client_manifest shell/client
#include <cstdio>
#include <fstream>
#include <string>

#include "asset_tools.h"

// Exit codes: 2 for a wrong argument count, 1 when building or writing the manifest fails, 0 on
// success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vessmark_client_manifest CLIENT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // make_client_manifest returns a Result; on failure its error message goes to stderr and no file
  // is written.
  vessmark::Result<vessmark::tools::ClientManifest> manifest = vessmark::tools::make_client_manifest(folder);
  if (!manifest) {
    std::fprintf(stderr, "vessmark_client_manifest: %s\n", manifest.error().message().c_str());
    return 1;
  }
  const std::string text = vessmark::tools::format_client_manifest(*manifest);
  // Binary mode keeps the formatted text byte for byte, and trunc replaces any earlier
  // manifest.json.
  std::ofstream out(folder / "manifest.json", std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checked after close, so a failed open, write or flush all end up here.
  if (!out) {
    std::fprintf(stderr, "vessmark_client_manifest: cannot write %s\n", (folder / "manifest.json").c_str());
    return 1;
  }
  return 0;
}
