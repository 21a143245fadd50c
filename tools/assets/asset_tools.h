#pragma once
// Build-time helpers behind the asset embedder and the client manifest
// writer: walking the frontend folder, Brotli compression, SHA-256 sources,
// the client manifest's format and its check against the client files, and
// the generated table.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vessmark::tools {

using Bytes = std::vector<std::uint8_t>;

// One file of the store, read from the disk.
struct StoreFile {
  std::string key;  // "/shell.js", "/launcher/app.js"
  std::filesystem::path path;
  Bytes bytes;
};

// A folder embedded under a key prefix instead of its place in the tree
// ("/launcher" from the launcher page's build output).
struct Mount {
  std::string prefix;
  std::filesystem::path folder;
};

struct EmbedOptions {
  std::filesystem::path root;                 // the frontend folder
  std::vector<std::string> excluded;          // top-level folders of root left out ("launcher")
  std::vector<Mount> mounts;                  // skipped when the folder does not exist
  std::filesystem::path out_source;           // generated C++ source
  std::filesystem::path out_blob;             // compressed bytes the source includes
  std::optional<std::filesystem::path> depfile;
  int brotli_quality = 9;
};

// Every file of the store, sorted by key.
Result<std::vector<StoreFile>> collect_store_files(const EmbedOptions& options);

Result<Bytes> brotli_compress(const Bytes& bytes, int quality);
std::string sha256_hex(const Bytes& bytes);
// "'sha256-<base64 with padding>'", the form a policy uses.
std::string sha256_policy_source(const Bytes& bytes);

struct ManifestFile {
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct ClientManifest {
  std::string build_id;
  std::uint64_t bytes = 0;
  std::map<std::string, ManifestFile> files;  // site path ("/_next/static/...") to entry
};

// Orders site paths by their upper-cased names (so "_" sorts after letters
// and digits); names equal apart from case keep their byte order.
bool manifest_name_less(std::string_view a, std::string_view b);

// The manifest's text: two-space indent, "files" in manifest_name_less order,
// no final line break.
std::string format_client_manifest(const ClientManifest& manifest);

// The manifest of the client files below `client_folder` (the folder that
// holds "_next"); the build id is the name of the folder under
// "_next/static/" that holds "_buildManifest.js".
Result<ClientManifest> make_client_manifest(const std::filesystem::path& client_folder);

Result<ClientManifest> parse_client_manifest(std::string_view text);

// Checks "/client/manifest.json" of the store against the store's client
// files; a store without any "/client/" file needs no manifest.
Result<void> check_client_manifest(const std::vector<StoreFile>& files);

// Builds the store: compresses and verifies every file, checks the client
// manifest, and writes the generated source, its blob and the depfile.
Result<void> embed_assets(const EmbedOptions& options);

}  // namespace vessmark::tools
