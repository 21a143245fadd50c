#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace vessmark::config {

std::optional<ByteBuffer> decode_record(const AssetRecord& record) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  ByteBuffer out(static_cast<std::size_t>(record.decoded_len));
  std::size_t available_in = static_cast<std::size_t>(record.data_len);
  const std::uint8_t* next_in = record.data;
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  // One call: the buffer holds the whole file. A stream that wants more room
  // is longer than recorded, one that wants more input is cut short.
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  // Leftover input means bytes behind the end of the stream, leftover room a
  // file shorter than recorded. Both count as corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) return std::nullopt;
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

std::optional<ByteBuffer> EmbeddedAssetTable::get(std::string_view key) const {
  const AssetRecord* record = find(key);
  if (record == nullptr) return std::nullopt;
  return decode_record(*record);
}

const AssetRecord* EmbeddedAssetTable::find(std::string_view key) const {
  auto it = assets_.find(key);
  return it == assets_.end() ? nullptr : it->second;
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
