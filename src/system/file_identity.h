#pragma once

// Which file a name leads to: the device and inode that tell one file from every other while it
// exists, whatever names it has.

#include <sys/stat.h>

#include <expected>

namespace vorlan::system {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const struct stat& status) {
  return {.device = status.st_dev, .inode = status.st_ino};
}

// The file that `name` in the folder `folder` (a directory descriptor, or AT_FDCWD) leads to, a
// link itself rather than what it points at. The errno of the failure otherwise (ENOENT: nothing
// stands at the name). Any thread.
std::expected<FileIdentity, int> file_identity_at(int folder, const char* name);

// The file open at `fd`. The errno of the failure otherwise.
std::expected<FileIdentity, int> file_identity_of(int fd);

}  // namespace vorlan::system
