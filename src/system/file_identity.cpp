/*
 * Asks the system for a file's status, by name or by open descriptor, and keeps only the device
 * and inode that identity_of picks from it.
 */
#include "system/file_identity.h"

#include <fcntl.h>

#include <cerrno>

namespace vorlan::system {

std::expected<FileIdentity, int> file_identity_at(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return identity_of(status);
}

std::expected<FileIdentity, int> file_identity_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(errno);
  return identity_of(status);
}

}  // namespace vorlan::system
