#pragma once

// Writing a whole buffer to a descriptor, however many calls the system needs for it.

#include <cstddef>
#include <expected>
#include <span>

namespace vorlan::system {

// Why a whole write stopped short: the errno of the write that failed, or 0 when a write took
// nothing without an error (some file systems and special files answer so, and asking again
// would spin for ever); `left` bytes had not been written.
struct WriteStopped {
  int error_number = 0;
  std::size_t left = 0;
};

// Writes all of `bytes` to `fd`, from its current position, asking again after a short write or
// an interruption (EINTR). Each caller words the failure for its own readers.
std::expected<void, WriteStopped> write_all(int fd, std::span<const std::byte> bytes);

}  // namespace vorlan::system
