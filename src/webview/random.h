#pragma once

// The system's random source (getrandom(2)), for invocation keys and nonces.

#include <cstdint>
#include <span>

namespace vorlan::webview {

// Fills `out` with bytes from the system's random source. Any thread. The shell cannot make keys
// or nonces without it, so a source that fails is a panic.
void fill_random(std::span<std::uint8_t> out);

// Eight random bytes read as one unsigned 64-bit number.
std::uint64_t random_u64();

}  // namespace vorlan::webview
