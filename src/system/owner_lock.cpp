#include "system/owner_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace vorlan::system {

bool take_owner_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  struct stat status {};
  return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

}  // namespace vorlan::system
