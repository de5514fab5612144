/*
 * Draws bytes from getrandom until the buffer is full, and panics rather than return one partly
 * filled.
 */
#include "webview/random.h"

#include <sys/random.h>

#include <cerrno>

#include "panic/panic.h"
#include "system/os_error.h"

namespace vorlan::webview {

void fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      vorlan::panic(system::os_error_text("the system's random source failed", errno));
    }
    // A call may give fewer bytes than asked: after 5 of 8, the next asks for 3 at offset 5.
    filled += static_cast<std::size_t>(got);
  }
}

std::uint64_t random_u64() {
  std::uint8_t bytes[8];
  fill_random(bytes);
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

}  // namespace vorlan::webview
