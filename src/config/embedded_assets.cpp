#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

namespace vessmark::config {
namespace {

// The decoder's own memory (its state, its tables and a ring buffer of about
// the file's size) comes from one block per thread, kept from one decode to
// the next: for a small file, allocating and freeing them would cost about
// as much as decoding. What does not fit, and the memory of a decode that
// starts while another runs on the same thread, comes from malloc.
class DecoderScratch {
 public:
  // A decoding session: takes the thread's block if it is free.
  DecoderScratch() : block_(thread_block()) {
    if (block_.busy) {
      alloc_ = nullptr;
      free_ = nullptr;
    } else {
      block_.busy = true;
    }
  }
  ~DecoderScratch() {
    if (alloc_ != nullptr) block_.release();
  }
  DecoderScratch(const DecoderScratch&) = delete;
  DecoderScratch& operator=(const DecoderScratch&) = delete;

  BrotliDecoderState* create_decoder() { return BrotliDecoderCreateInstance(alloc_, free_, &block_); }

 private:
  // 64 KB hold the state, the tables and the ring buffer of a file of up to
  // about 32 KB.
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t used = 0;
    bool busy = false;
    void release() {
      used = 0;
      busy = false;
    }
  };

  static Block& thread_block() {
    thread_local Block block;
    return block;
  }

  static void* take(void* opaque, std::size_t size) {
    Block& block = *static_cast<Block*>(opaque);
    const std::size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
    if (rounded <= kBlockSize - block.used) {
      if (!block.bytes) block.bytes.reset(new (std::nothrow) unsigned char[kBlockSize]);
      if (block.bytes) {
        void* place = block.bytes.get() + block.used;
        block.used += rounded;
        return place;
      }
    }
    return std::malloc(size);
  }

  // Memory of the block comes back with the session's end.
  static void give_back(void* opaque, void* address) {
    if (address == nullptr) return;
    const Block& block = *static_cast<const Block*>(opaque);
    const auto* p = static_cast<const unsigned char*>(address);
    if (block.bytes && p >= block.bytes.get() && p < block.bytes.get() + kBlockSize) return;
    std::free(address);
  }

  Block& block_;
  brotli_alloc_func alloc_ = take;
  brotli_free_func free_ = give_back;
};

}  // namespace

std::optional<ByteBuffer> decode_record(const AssetRecord& record) {
  DecoderScratch scratch;
  BrotliDecoderState* state = scratch.create_decoder();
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
