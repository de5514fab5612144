/*
 * Hands a buffer to write(2) piece by piece until nothing is left, and words the reason when that
 * stops early.
 */
#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "system/os_error.h"

namespace vorlan::system {

std::expected<void, WriteStopped> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // The span shrinks with each write, so its size here is what remains, not the full length.
      return std::unexpected(WriteStopped{errno, bytes.size()});
    }
    if (written == 0) return std::unexpected(WriteStopped{0, bytes.size()});
    // After 3 of 10 bytes were taken, the next round offers the last 7.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::string write_stopped_text(std::string_view action, const WriteStopped& stopped) {
  if (stopped.error_number != 0) return os_error_text(action, stopped.error_number);
  return std::string(action) + ": the system took none of the " + std::to_string(stopped.left) +
         " bytes left to write";
}

}  // namespace vorlan::system
