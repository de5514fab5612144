#pragma once

// Decoding of one Brotli stream (RFC 7932).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlan::context {

// The bytes that `stream` decodes to; nothing when it is not one complete, valid stream that ends
// exactly at its last byte. The buffer starts at the stream's size and grows as needed. Any thread.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream);

}  // namespace vorlan::context
