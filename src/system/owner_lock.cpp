/*
 * Claims a file by locking it, then makes sure that it still has a name.
 */
#include "system/owner_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace vorlan::system {

bool take_owner_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  // Looked at only under the lock: an earlier holder may have removed the file just before letting
  // go.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if (status.st_nlink == 0) {
    errno = ENOENT;
    return false;
  }
  return true;
}

}  // namespace vorlan::system
