#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace vessmark::config {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means the stream was cut short; leftover input means
  // bytes behind the end of the stream. Both count as corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const AssetRecord> assets,
                                       std::span<const PolicyHash> script_hashes,
                                       std::span<const PageHashes> page_hashes)
    : records_(assets), script_hashes_(script_hashes) {
  assets_.reserve(assets.size());
  for (const AssetRecord& record : assets) assets_.emplace(record.key, &record);
  for (const PageHashes& page : page_hashes) page_hashes_.emplace(page.page_key, page.hashes);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  auto it = assets_.find(key);
  if (it == assets_.end()) return std::nullopt;
  const AssetRecord& record = *it->second;
  return brotli_decompress({record.data, static_cast<std::size_t>(record.data_len)});
}

std::vector<PolicyHash> EmbeddedAssetTable::policy_hashes(std::string_view page_key) const {
  std::vector<PolicyHash> out(script_hashes_.begin(), script_hashes_.end());
  if (auto it = page_hashes_.find(page_key); it != page_hashes_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::vector<std::string_view> EmbeddedAssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(records_.size());
  for (const AssetRecord& record : records_) out.push_back(record.key);
  return out;
}

}  // namespace vessmark::config
