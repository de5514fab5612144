// A FUSE file system that shows a folder as it is, except that it offers no rename flags
// (RENAME_NOREPLACE is answered EINVAL) and no links (link(2) is answered EPERM), as some file
// systems in user space do (exFAT drivers, shares mounted through the desktop, shared folders of
// virtual machines). For the end-to-end tests of downloads saved onto such a file system. A file
// ".hold-writes" in the folder shown holds every write past 8 MiB until it is removed.
//
//   plain_fuse <folder shown> <mount point>
//
// Runs in the foreground, single-threaded, until the mount point is unmounted (fusermount3 -u).

#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace {

int backing = -1;  // the folder shown

// A path of the mount as a path relative to the folder shown.
std::string inside(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? std::string(".") : std::string(path);
}

int result(int value) { return value < 0 ? -errno : value; }

int do_getattr(const char* path, struct stat* status, fuse_file_info* file) {
  if (file != nullptr) return result(::fstat(static_cast<int>(file->fh), status));
  return result(::fstatat(backing, inside(path).c_str(), status, AT_SYMLINK_NOFOLLOW));
}

int do_readlink(const char* path, char* buffer, size_t size) {
  const ssize_t length = ::readlinkat(backing, inside(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int do_mkdir(const char* path, mode_t mode) {
  return result(::mkdirat(backing, inside(path).c_str(), mode));
}

int do_unlink(const char* path) { return result(::unlinkat(backing, inside(path).c_str(), 0)); }

int do_rmdir(const char* path) {
  return result(::unlinkat(backing, inside(path).c_str(), AT_REMOVEDIR));
}

int do_symlink(const char* to, const char* path) {
  return result(::symlinkat(to, backing, inside(path).c_str()));
}

int do_rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;  // the point of this file system
  return result(::renameat(backing, inside(from).c_str(), backing, inside(to).c_str()));
}

int do_link(const char*, const char*) { return -EPERM; }  // the point of this file system

int do_chmod(const char* path, mode_t mode, fuse_file_info* file) {
  if (file != nullptr) return result(::fchmod(static_cast<int>(file->fh), mode));
  return result(::fchmodat(backing, inside(path).c_str(), mode, 0));
}

int do_truncate(const char* path, off_t size, fuse_file_info* file) {
  if (file != nullptr) return result(::ftruncate(static_cast<int>(file->fh), size));
  const int fd = ::openat(backing, inside(path).c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return -errno;
  const int done = result(::ftruncate(fd, size));
  ::close(fd);
  return done;
}

int do_utimens(const char* path, const struct timespec times[2], fuse_file_info* file) {
  if (file != nullptr) return result(::futimens(static_cast<int>(file->fh), times));
  return result(::utimensat(backing, inside(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int do_open(const char* path, fuse_file_info* file) {
  const int fd = ::openat(backing, inside(path).c_str(), file->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int do_create(const char* path, mode_t mode, fuse_file_info* file) {
  const int fd = ::openat(backing, inside(path).c_str(), file->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int do_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  return result(static_cast<int>(::pread(static_cast<int>(file->fh), buffer, size, offset)));
}

// While the folder shown holds this file, a write past kHoldAt waits (and with it the whole file
// system, which serves one request at a time): a test holds a copy surely under way so.
constexpr char kHoldWrites[] = ".hold-writes";
constexpr off_t kHoldAt = 8 << 20;

int do_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  while (offset >= kHoldAt && ::faccessat(backing, kHoldWrites, F_OK, 0) == 0) ::usleep(50'000);
  return result(static_cast<int>(::pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int do_statfs(const char*, struct statvfs* status) { return result(::fstatvfs(backing, status)); }

int do_release(const char*, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int do_fsync(const char*, int, fuse_file_info* file) {
  return result(::fsync(static_cast<int>(file->fh)));
}

int do_opendir(const char* path, fuse_file_info* file) {
  const int fd = ::openat(backing, inside(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return -ENOMEM;
  }
  file->fh = reinterpret_cast<uint64_t>(folder);
  return 0;
}

int do_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
               fuse_readdir_flags) {
  DIR* folder = reinterpret_cast<DIR*>(file->fh);
  ::rewinddir(folder);
  while (dirent* entry = ::readdir(folder)) {
    struct stat status {};
    status.st_ino = entry->d_ino;
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int do_releasedir(const char*, fuse_file_info* file) {
  ::closedir(reinterpret_cast<DIR*>(file->fh));
  return 0;
}

int do_fsyncdir(const char*, int, fuse_file_info* file) {
  return result(::fsync(::dirfd(reinterpret_cast<DIR*>(file->fh))));
}

void* do_init(fuse_conn_info*, fuse_config* config) {
  // The folder's own inode numbers, so that a file keeps its identity under every name.
  config->use_ino = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // A file removed while open goes at once, as on a disk, rather than under a hidden name.
  config->hard_remove = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plain_fuse <folder shown> <mount point>\n");
    return 2;
  }
  backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (backing < 0) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_operations operations{};
  operations.getattr = do_getattr;
  operations.readlink = do_readlink;
  operations.mkdir = do_mkdir;
  operations.unlink = do_unlink;
  operations.rmdir = do_rmdir;
  operations.symlink = do_symlink;
  operations.rename = do_rename;
  operations.link = do_link;
  operations.chmod = do_chmod;
  operations.truncate = do_truncate;
  operations.utimens = do_utimens;
  operations.open = do_open;
  operations.create = do_create;
  operations.read = do_read;
  operations.write = do_write;
  operations.statfs = do_statfs;
  operations.release = do_release;
  operations.fsync = do_fsync;
  operations.opendir = do_opendir;
  operations.readdir = do_readdir;
  operations.releasedir = do_releasedir;
  operations.fsyncdir = do_fsyncdir;
  operations.init = do_init;
  char program[] = "plain_fuse";
  char foreground[] = "-f";
  char single[] = "-s";
  char options[] = "-odefault_permissions,fsname=plain_fuse";
  char* fuse_argv[] = {program, foreground, single, options, argv[2], nullptr};
  return fuse_main(5, fuse_argv, &operations, nullptr);
}
