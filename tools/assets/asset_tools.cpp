#include "asset_tools.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "base/json.h"

namespace vessmark::tools {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kManifestKey = "/client/manifest.json";
constexpr std::string_view kClientStatic = "/client/_next/static/";
constexpr std::string_view kSiteStatic = "/_next/static/";

Error manifest_error(const std::string& what) { return make_error("client/manifest.json: " + what); }

Result<Bytes> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot read " + path.string());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

Result<void> write_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return make_error("cannot write " + path.string());
  return {};
}

// Adds every regular file below `folder` under `prefix`, leaving out the
// top-level folders named in `excluded`.
Result<void> walk(const fs::path& folder, const std::string& prefix, const std::vector<std::string>& excluded,
                  std::vector<StoreFile>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec);
  if (ec) return make_error("cannot list " + folder.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return make_error("cannot list " + folder.string() + ": " + ec.message());
    const fs::path relative = it->path().lexically_relative(folder);
    if (it.depth() == 0 && it->is_directory() &&
        std::find(excluded.begin(), excluded.end(), relative.generic_string()) != excluded.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    VM_TRY_ASSIGN(Bytes bytes, read_file(it->path()));
    out.push_back({prefix + "/" + relative.generic_string(), it->path(), std::move(bytes)});
  }
  return {};
}

std::string escape_c(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.generic_string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

Result<std::vector<StoreFile>> collect_store_files(const EmbedOptions& options) {
  std::vector<StoreFile> files;
  if (!fs::is_directory(options.root)) return make_error("frontend folder " + options.root.string() + " does not exist");
  VM_TRY(walk(options.root, "", options.excluded, files));
  for (const Mount& mount : options.mounts) {
    if (!fs::is_directory(mount.folder)) continue;
    VM_TRY(walk(mount.folder, mount.prefix, {}, files));
  }
  std::sort(files.begin(), files.end(), [](const StoreFile& a, const StoreFile& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < files.size(); ++i)
    if (files[i].key == files[i - 1].key)
      return make_error("two files for the key " + files[i].key + ": " + files[i - 1].path.string() + " and " +
                        files[i].path.string());
  return files;
}

Result<Bytes> brotli_compress(const Bytes& bytes, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                             out.data()))
    return make_error("Brotli compression failed");
  out.resize(size);
  return out;
}

namespace {
Bytes sha256(const Bytes& bytes) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  digest.resize(length);
  return digest;
}
}  // namespace

std::string sha256_hex(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : sha256(bytes)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string sha256_policy_source(const Bytes& bytes) {
  Bytes digest = sha256(bytes);
  std::string base64(4 * ((digest.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest.data(),
                                static_cast<int>(digest.size()));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

bool manifest_name_less(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string format_client_manifest(const ClientManifest& manifest) {
  std::vector<std::string> names;
  for (const auto& [name, file] : manifest.files) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return manifest_name_less(a, b); });
  OrderedJson files = OrderedJson::object();
  for (const std::string& name : names) {
    const ManifestFile& file = manifest.files.at(name);
    files[name] = OrderedJson{{"bytes", file.bytes}, {"sha256", file.sha256}};
  }
  OrderedJson root = OrderedJson::object();
  root["buildId"] = manifest.build_id;
  root["bytes"] = manifest.bytes;
  root["files"] = std::move(files);
  return root.dump(2);
}

Result<ClientManifest> make_client_manifest(const fs::path& client_folder) {
  EmbedOptions options;
  options.root = client_folder;
  VM_TRY_ASSIGN(std::vector<StoreFile> files, collect_store_files(options));
  ClientManifest manifest;
  std::set<std::string> build_ids;
  for (const StoreFile& file : files) {
    if (!file.key.starts_with(kSiteStatic)) continue;
    manifest.files[file.key] = {file.bytes.size(), sha256_hex(file.bytes)};
    manifest.bytes += file.bytes.size();
    std::string_view rest = std::string_view(file.key).substr(kSiteStatic.size());
    if (rest.ends_with("/_buildManifest.js") && rest.find('/') == rest.size() - std::string_view("/_buildManifest.js").size())
      build_ids.insert(std::string(rest.substr(0, rest.find('/'))));
  }
  if (build_ids.size() != 1)
    return make_error("expected exactly one build folder with _buildManifest.js under " +
                      (client_folder / "_next" / "static").string() + ", found " + std::to_string(build_ids.size()));
  manifest.build_id = *build_ids.begin();
  return manifest;
}

Result<ClientManifest> parse_client_manifest(std::string_view text) {
  // Strict: a key given twice is refused rather than silently overwritten.
  Result<OrderedJson> parsed = json::parse<OrderedJson>(text);
  if (!parsed) return manifest_error("not valid JSON: " + parsed.error().message());
  OrderedJson root = std::move(parsed).value();
  const auto keys_are = [](const OrderedJson& object, std::vector<std::string> expected) {
    if (!object.is_object() || object.size() != expected.size()) return false;
    std::size_t i = 0;
    for (const auto& item : object.items())
      if (item.key() != expected[i++]) return false;
    return true;
  };
  if (!keys_are(root, {"buildId", "bytes", "files"}))
    return manifest_error("expected an object with the keys buildId, bytes and files, in this order");
  if (!root["buildId"].is_string()) return manifest_error("buildId is not a text");
  if (!root["bytes"].is_number_unsigned()) return manifest_error("bytes is not an unsigned integer");
  if (!root["files"].is_object()) return manifest_error("files is not an object");
  ClientManifest manifest;
  manifest.build_id = root["buildId"].get<std::string>();
  manifest.bytes = root["bytes"].get<std::uint64_t>();
  for (const auto& item : root["files"].items()) {
    const std::string& name = item.key();
    const auto& entry = item.value();
    if (!keys_are(entry, {"bytes", "sha256"}) || !entry["bytes"].is_number_unsigned() || !entry["sha256"].is_string())
      return manifest_error("the entry of " + name + " is not {\"bytes\": <size>, \"sha256\": <hex>}");
    std::string digest = entry["sha256"].get<std::string>();
    if (digest.size() != 64 || !is_lower_hex(digest))
      return manifest_error("the sha256 of " + name + " is not 64 lower-case hexadecimal digits");
    if (!name.starts_with(kSiteStatic)) return manifest_error(name + " does not begin with " + std::string(kSiteStatic));
    if (!manifest.files.emplace(name, ManifestFile{entry["bytes"].get<std::uint64_t>(), digest}).second)
      return manifest_error(name + " is listed twice");
  }
  return manifest;
}

Result<void> check_client_manifest(const std::vector<StoreFile>& files) {
  const StoreFile* manifest_file = nullptr;
  std::map<std::string, const StoreFile*> client_files;  // site path to file
  bool any_client_file = false;
  for (const StoreFile& file : files) {
    if (file.key == kManifestKey) manifest_file = &file;
    if (file.key.starts_with("/client/")) any_client_file = true;
    if (file.key.starts_with(kClientStatic)) client_files.emplace(file.key.substr(std::string_view("/client").size()), &file);
  }
  if (!any_client_file) return {};
  if (manifest_file == nullptr) return manifest_error("missing, but the store holds client files");
  std::string text(manifest_file->bytes.begin(), manifest_file->bytes.end());
  VM_TRY_ASSIGN(ClientManifest manifest, parse_client_manifest(text));

  std::uint64_t sum = 0;
  for (const auto& [name, entry] : manifest.files) {
    sum += entry.bytes;
    auto it = client_files.find(name);
    if (it == client_files.end()) return manifest_error(name + " is listed but the store has no /client" + name);
    const Bytes& bytes = it->second->bytes;
    if (bytes.size() != entry.bytes)
      return manifest_error(name + " has " + std::to_string(bytes.size()) + " bytes, the manifest says " +
                            std::to_string(entry.bytes));
    std::string digest = sha256_hex(bytes);
    if (digest != entry.sha256)
      return manifest_error(name + " has sha256 " + digest + ", the manifest says " + entry.sha256);
  }
  for (const auto& [name, file] : client_files)
    if (!manifest.files.contains(name)) return manifest_error("/client" + name + " is not listed");
  if (sum != manifest.bytes)
    return manifest_error("bytes is " + std::to_string(manifest.bytes) + " but the files add up to " + std::to_string(sum));
  if (format_client_manifest(manifest) != text)
    return manifest_error(
        "not in its written form (two-space indent, files ordered by upper-cased name, no final line break); "
        "rewrite it with vessmark_client_manifest");
  return {};
}

Result<void> embed_assets(const EmbedOptions& options) {
  VM_TRY_ASSIGN(std::vector<StoreFile> files, collect_store_files(options));
  VM_TRY(check_client_manifest(files));
  const std::string blob_path = fs::absolute(options.out_blob).generic_string();
  if (blob_path.find_first_of("\"\\\n") != std::string::npos)
    return make_error("the blob path may not hold quotes, backslashes or line breaks: " + blob_path);

  std::string blob;
  std::ostringstream records;
  std::vector<std::string> hashes;
  std::vector<std::string> pages;
  for (const StoreFile& file : files) {
    VM_TRY_ASSIGN(Bytes compressed, brotli_compress(file.bytes, options.brotli_quality));
    Bytes back(file.bytes.size());
    std::size_t back_size = back.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &back_size, back.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || back_size != file.bytes.size() || back != file.bytes)
      return make_error("the compressed record of " + file.key + " does not decompress to its file");
    records << "    {\"" << escape_c(file.key) << "\", " << blob.size() << "u, " << compressed.size() << "u, "
            << file.bytes.size() << "u},\n";
    blob.append(compressed.begin(), compressed.end());
    if (file.key.ends_with(".js")) hashes.push_back(sha256_policy_source(file.bytes));
    if (file.key.ends_with(".html")) pages.push_back(file.key);
  }
  std::sort(hashes.begin(), hashes.end());

  std::ostringstream src;
  src << "// Generated by vessmark_asset_embedder from the frontend folder; do not edit.\n"
         "#include <array>\n#include <cstdint>\n#include <string_view>\n#include <vector>\n\n"
         "#include \"config/embedded_assets.h\"\n\n"
         "__asm__(\n"
         "    \".section .rodata\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl vessmark_embedded_asset_blob\\n\"\n"
         "    \".hidden vessmark_embedded_asset_blob\\n\"\n"
         "    \"vessmark_embedded_asset_blob:\\n\"\n"
         "    \".incbin \\\"" << blob_path << "\\\"\\n\"\n"
         "    \".byte 0\\n\"\n"
         "    \".previous\\n\");\n"
         "extern \"C\" const std::uint8_t vessmark_embedded_asset_blob[];\n\n"
         "namespace vessmark::config {\nnamespace {\n\n"
         "struct GeneratedRecord {\n  std::string_view key;\n  std::uint64_t offset;\n  std::uint64_t length;\n"
         "  std::uint64_t decoded_length;\n};\n\n"
      << "constexpr std::array<GeneratedRecord, " << files.size() << "> kRecords{{\n" << records.str() << "}};\n\n"
      << "constexpr std::array<PolicyHash, " << hashes.size() << "> kScriptHashes{{\n";
  for (const std::string& hash : hashes) src << "    {PolicyHashKind::script, \"" << hash << "\"},\n";
  src << "}};\n\nconstexpr std::array<PageHashes, " << pages.size() << "> kPageHashes{{\n";
  for (const std::string& page : pages) src << "    {\"" << escape_c(page) << "\", {}},\n";
  src << "}};\n\n"
         "}  // namespace\n\n"
         "const EmbeddedAssetTable& bundled_assets() {\n"
         "  // Built once and never destroyed: lookups may run on any thread until the process ends.\n"
         "  static const std::vector<AssetRecord>* records = [] {\n"
         "    auto* list = new std::vector<AssetRecord>();\n"
         "    list->reserve(kRecords.size());\n"
         "    for (const GeneratedRecord& r : kRecords)\n"
         "      list->push_back({r.key, vessmark_embedded_asset_blob + r.offset, r.length, r.decoded_length});\n"
         "    return list;\n"
         "  }();\n"
         "  static const EmbeddedAssetTable* table = new EmbeddedAssetTable(*records, kScriptHashes, kPageHashes);\n"
         "  return *table;\n"
         "}\n\n"
         "}  // namespace vessmark::config\n";

  VM_TRY(write_file(options.out_blob, blob));
  VM_TRY(write_file(options.out_source, src.str()));
  if (options.depfile) {
    std::string deps = depfile_path(options.out_source) + ":";
    for (const StoreFile& file : files) deps += " \\\n  " + depfile_path(fs::absolute(file.path));
    deps += "\n";
    VM_TRY(write_file(*options.depfile, deps));
  }
  return {};
}

}  // namespace vessmark::tools
