#pragma once

// Telling a file that a live process uses from one that a process left behind when it ended: the
// process that uses the file holds an exclusive lock on it (flock(2)) for as long as it does. The
// system lets a lock go with the last descriptor of its open file, so with its process however
// that ends, and a process id that is used again later claims nothing. A lock that can be taken
// therefore means that nobody uses the file any more. The same call claims a new file for its
// owner and a left one for whoever removes it; only the holder of the lock removes or renames the
// file, so one that was taken and still has a name is safe to remove.

namespace vorlan::system {

// Takes the exclusive lock of the file open at `fd` without waiting: true when it is taken and
// the file still has a name. Otherwise false, with errno EWOULDBLOCK when another open file holds
// the lock, ENOENT when the file has no name left (another process took the lock first and removed
// the file: such a file is of no use, and the caller closes `fd`, which lets the lock go), or the
// system's error. The lock stays until every descriptor of this open file is closed. Any thread.
bool take_owner_lock(int fd);

}  // namespace vorlan::system
