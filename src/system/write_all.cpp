#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace vorlan::system {

std::expected<void, WriteStopped> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(WriteStopped{errno, bytes.size()});
    }
    if (written == 0) return std::unexpected(WriteStopped{0, bytes.size()});
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace vorlan::system
