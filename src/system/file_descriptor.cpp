#include "system/file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace vorlan::system {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

void FileDescriptor::close() {
  // Linux frees the descriptor even when close fails, so it is never closed twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vorlan::system
