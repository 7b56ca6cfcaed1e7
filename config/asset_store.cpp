#include "config/asset_store.hpp"

#include <brotli/decode.h>

#include <memory>

namespace config {

namespace {

// Decoded files are interface files of a few hundred kilobytes at most; a
// stream that claims more than this is not one of ours.
constexpr std::size_t max_decoded_size = 64u << 20;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::uint8_t chunk[16384];
  while (true) {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const std::size_t produced = sizeof chunk - avail_out;
    if (out.size() + produced > max_decoded_size) return std::nullopt;
    out.insert(out.end(), chunk, chunk + produced);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not what was stored.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
      default: return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetStore::read_asset(std::string_view key) const {
  const AssetEntry* entry = assets_.find(key);
  if (!entry) return std::nullopt;
  return decode_brotli(entry->bytes);
}

std::vector<PolicyHash> AssetStore::policy_hashes_for(std::string_view page) const {
  std::vector<PolicyHash> out(script_hashes_.begin(), script_hashes_.end());
  if (const PageHashes* own = pages_.find(page)) {
    out.insert(out.end(), own->hashes.begin(), own->hashes.end());
  }
  return out;
}

}  // namespace config
