#pragma once
// The embedded file store: every local file the application shows or serves
// (the shell page, the launcher page, the prebuilt site client and its
// manifest) lives inside the executable, each file compressed as one Brotli
// stream. The table is generated at build time by tools/assets and never
// changes at run time; lookups decompress anew and need no lock. Each record
// knows its file's size, so a lookup decodes it in one call into a buffer of
// that size, the buffer the caller keeps and hands on.
//
//   const auto& store = vessmark::config::bundled_assets();
//   std::optional<ByteBuffer> bytes = store.get("/shell.js");
//
// The request-level lookup (fallbacks, page policy, MIME type) lives in
// config/asset_lookup.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_buffer.h"

namespace vessmark::config {

// One stored file. `key` is its path below the frontend folder with a leading
// "/" ("/shell.js", "/client/manifest.json"); `data` is the whole file as one
// Brotli stream of `data_len` bytes, which decodes to `decoded_len` bytes.
struct AssetRecord {
  std::string_view key;
  const std::uint8_t* data = nullptr;
  std::uint64_t data_len = 0;
  std::uint64_t decoded_len = 0;
};

enum class PolicyHashKind : std::uint8_t { script = 0, style = 1 };

// A hash source exactly as it appears in a policy: "'sha256-<base64>'".
struct PolicyHash {
  PolicyHashKind kind = PolicyHashKind::script;
  std::string_view source;
  bool operator==(const PolicyHash&) const = default;
};

// The extra hashes of one HTML page, beyond the store-wide script hashes.
struct PageHashes {
  std::string_view page_key;
  std::span<const PolicyHash> hashes;
};

// Decodes one record; none when its stream is corrupt, truncated, followed by
// trailing bytes, or decodes to another size than the record's.
std::optional<ByteBuffer> decode_record(const AssetRecord& record);

class EmbeddedAssetTable {
 public:
  // The table refers to the records, hashes and page lists it is given; they
  // must outlive it (the generated ones are static).
  EmbeddedAssetTable(std::span<const AssetRecord> assets, std::span<const PolicyHash> script_hashes,
                     std::span<const PageHashes> page_hashes);

  // The file under `key`, decompressed into a fresh buffer; none when the key
  // is absent or its data does not decompress.
  std::optional<ByteBuffer> get(std::string_view key) const;
  // The record under `key`; null when the key is absent.
  const AssetRecord* find(std::string_view key) const;

  // The hash sources an HTML page's policy receives: the store-wide script
  // hashes in their order, then the page's own list (if it has one).
  std::vector<PolicyHash> policy_hashes(std::string_view page_key) const;

  bool contains(std::string_view key) const { return assets_.contains(key); }
  std::size_t size() const { return assets_.size(); }
  // Every key of the store, in the generated order.
  std::vector<std::string_view> keys() const;
  std::span<const PolicyHash> script_hashes() const { return script_hashes_; }

 private:
  std::span<const AssetRecord> records_;
  std::unordered_map<std::string_view, const AssetRecord*> assets_;
  std::span<const PolicyHash> script_hashes_;
  std::unordered_map<std::string_view, std::span<const PolicyHash>> page_hashes_;
};

// The store generated from the frontend folder "shell" when the program was
// built (defined in the generated source).
const EmbeddedAssetTable& bundled_assets();

}  // namespace vessmark::config
