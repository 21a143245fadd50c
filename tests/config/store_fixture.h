/*
 * Builds an EmbeddedAssetTable from calls chained on StoreFixture. file() compresses text with
 * Brotli and records its plain length, while raw() stores bytes exactly as given. script_hash()
 * and page() collect policy hashes and page entries. build() then turns the collected data into
 * AssetRecord and PageHashes lists. The records hold pointers into data_, and the per-item
 * containers are deques, so elements already added stay at the same address when more are pushed.
 */
#pragma once
// A small in-memory store for tests: files given as plain text are
// compressed the way the embedder does; a file may also be given as raw
// (possibly corrupt) record data.
#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "config/embedded_assets.h"

namespace vessmark::config::testing {

inline std::vector<std::uint8_t> compress(std::string_view text) {
  // Brotli's worst-case bound plus 16 bytes of slack. BrotliEncoderCompress overwrites size with
  // the bytes actually written, and the vector is then cut to that size.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

inline ByteBuffer bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class StoreFixture {
 public:
  // The stated decoded length is the plain text's size, so a round-trip can be checked against it.
  StoreFixture& file(std::string key, std::string_view text) { return raw(std::move(key), compress(text), text.size()); }
  // A record as given, said to decode to `decoded_len` bytes.
  StoreFixture& raw(std::string key, std::vector<std::uint8_t> data, std::size_t decoded_len = 0) {
    keys_.push_back(std::move(key));
    data_.push_back(std::move(data));
    decoded_lengths_.push_back(decoded_len);
    return *this;
  }
  StoreFixture& script_hash(std::string source, PolicyHashKind kind = PolicyHashKind::script) {
    texts_.push_back(std::move(source));
    // The hash refers to texts_.back(), which is why texts_ is a deque that does not move earlier
    // strings.
    script_hashes_.push_back({kind, texts_.back()});
    return *this;
  }
  StoreFixture& page(std::string key, std::vector<PolicyHash> hashes = {}) {
    page_keys_.push_back(std::move(key));
    page_lists_.push_back(std::move(hashes));
    return *this;
  }
  // build() may be called more than once: records_ and pages_ are cleared and rebuilt from
  // everything added so far.
  EmbeddedAssetTable build() {
    records_.clear();
    for (std::size_t i = 0; i < data_.size(); ++i)
      records_.push_back({keys_[i], data_[i].data(), data_[i].size(), decoded_lengths_[i]});
    pages_.clear();
    for (std::size_t i = 0; i < page_keys_.size(); ++i) pages_.push_back({page_keys_[i], page_lists_[i]});
    return EmbeddedAssetTable(records_, script_hashes_, pages_);
  }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::vector<std::size_t> decoded_lengths_;
  std::deque<std::string> texts_;
  std::vector<PolicyHash> script_hashes_;
  std::deque<std::string> page_keys_;
  std::deque<std::vector<PolicyHash>> page_lists_;
  std::vector<AssetRecord> records_;
  std::vector<PageHashes> pages_;
};

}  // namespace vessmark::config::testing
