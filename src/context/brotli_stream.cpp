/*
 * Decodes a Brotli stream that is wholly in memory, calling the decoder in a loop and doubling the
 * output buffer whenever it runs full.
 */
#include "context/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace vorlan::context {

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(
    std::span<const std::uint8_t> stream) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // At least one byte, because doubling a size of zero would never make room.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    // Growing the buffer may move it, so the write position is worked out afresh from `written` in
    // each round.
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the stream that was stored.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // A 100-byte stream that decodes to 350 bytes goes through buffers of 100, 200 and 400
        // bytes, and success then cuts the last to 350.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace vorlan::context
