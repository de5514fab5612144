#include "queue/entry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "json/big_buffer.h"

namespace vorlan::queue {
namespace {

// Closes the descriptor when it goes out of scope; a failure to close is not reported.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Linux moves at most 2,147,479,552 bytes in one read, and a larger request comes back short
// before the end of the file. Each request stays below that, so a short read is the end.
constexpr std::size_t kMostBytesPerRead = std::size_t{1} << 30;

std::unexpected<SystemError> last_error() { return std::unexpected(system_error(errno)); }

bool is_existing_directory(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<void, SystemError> write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0) return std::unexpected(SystemError{0, "failed to write whole buffer"});
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace

std::expected<std::string, SystemError> read_whole_file(int dir_fd, const char* name) {
  std::string content;
  if (auto read = read_whole_file_into(dir_fd, name, false, content); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return content;
}

std::expected<void, SystemError> read_whole_file_into(int dir_fd, const char* name,
                                                      bool regular_file, std::string& content) {
  // Without O_NONBLOCK a pipe bearing an entry's name would hold the caller until some writer
  // opened it; for regular files and directories the flag changes nothing.
  FileDescriptor file(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return last_error();
  // Makes room for a file of `size` bytes, one byte more so that the end shows without growing.
  // The bytes are read over, so they are not zeroed first.
  auto make_room = [&](std::size_t size) {
    content.resize_and_overwrite(size + 1, [](char* data, std::size_t n) {
      json::prefer_huge_pages(data, n);
      return n;
    });
  };
  try {
    bool sized = false;  // whether the room was made from the file's size
    auto size_from_file = [&]() -> std::expected<void, SystemError> {
      struct stat st;
      if (::fstat(file.get(), &st) != 0) return last_error();
      // Pipes, sockets and devices hold no stored entry, and a device such as /dev/zero would
      // never end. A directory goes on to fail its read with the system's own text.
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return std::unexpected(system_error(EINVAL));
      }
      regular_file = S_ISREG(st.st_mode);
      sized = true;
      const auto size = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
      if (size >= content.size()) make_room(size);
      return {};
    };
    if (regular_file) {
      // The room that the buffer already has, at least enough for a small entry.
      constexpr std::size_t kFirstRoom = 16 * 1024;
      content.resize_and_overwrite(std::max(content.capacity(), kFirstRoom),
                                   [](char*, std::size_t n) { return n; });
    } else {
      content.clear();
      if (auto sized_now = size_from_file(); !sized_now) return sized_now;
    }
    std::size_t filled = 0;
    for (;;) {
      if (filled == content.size()) {
        // Full: the size tells how much more there is, once; after that the file grew.
        if (!sized) {
          if (auto sized_now = size_from_file(); !sized_now) return sized_now;
        }
        if (filled == content.size()) {
          content.resize_and_overwrite(content.size() * 2, [](char*, std::size_t n) { return n; });
        }
      }
      const std::size_t wanted = std::min(content.size() - filled, kMostBytesPerRead);
      const ssize_t got = ::read(file.get(), content.data() + filled, wanted);
      if (got < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
      // A regular file reads short only at its end, so the room left over shows the end without
      // one more call. (Entry files never grow in place: a put replaces them by a rename.)
      if (regular_file && static_cast<std::size_t>(got) < wanted) break;
    }
    content.resize(filled);
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(SystemError{0, "out of memory"});
  }
}

namespace {

// Creates `directory` and its missing parents; `made` becomes true when it created any.
std::expected<void, SystemError> create_missing_directories(const std::filesystem::path& directory,
                                                            bool& made) {
  if (directory.empty() || is_existing_directory(directory)) return {};
  if (::mkdir(directory.c_str(), 0777) == 0) {
    made = true;
    return {};
  }
  int error = errno;
  const std::filesystem::path parent = directory.parent_path();
  if (error == ENOENT && !parent.empty() && parent != directory) {
    if (auto parents = create_missing_directories(parent, made); !parents) return parents;
    if (::mkdir(directory.c_str(), 0777) == 0) {
      made = true;
      return {};
    }
    error = errno;
  }
  if (is_existing_directory(directory)) return {};
  return std::unexpected(system_error(error));
}

// Syncs every directory above `directory`, up to the root, so that the name of each directory on
// the way, `directory` included, survives a power loss. A directory that this process may not
// open is passed over: only its owner could sync it.
std::expected<void, SystemError> sync_names_above(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(directory, error);
  if (error) return std::unexpected(system_error(error.value()));
  for (; real.has_relative_path(); real = real.parent_path()) {
    if (auto synced = sync_directory(real.parent_path());
        !synced && synced.error().code != EACCES) {
      return synced;
    }
  }
  return {};
}

// The directories whose names this process has synced all the way up: a directory that was there
// before the process (made by an earlier one, cut off before its sync, say) is synced once.
class SyncedDirectories {
 public:
  bool contains(const std::filesystem::path& directory) {
    std::lock_guard lock(mutex_);
    return paths_.contains(directory.native());
  }
  void add(const std::filesystem::path& directory) {
    std::lock_guard lock(mutex_);
    paths_.insert(directory.native());
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> paths_;
};

SyncedDirectories& synced_directories() {
  static SyncedDirectories* const synced = new SyncedDirectories;  // never destroyed
  return *synced;
}

}  // namespace

std::expected<void, SystemError> sync_directory(const std::filesystem::path& directory) {
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return last_error();
  return {};
}

std::expected<void, SystemError> make_directories(const std::filesystem::path& directory) {
  bool made = false;
  if (auto created = create_missing_directories(directory, made); !created) return created;
  // The usual case, on every put: the directory was there, and its names are known to be synced.
  if (directory.empty() || (!made && synced_directories().contains(directory))) return {};
  if (auto synced = sync_names_above(directory); !synced) return synced;
  synced_directories().add(directory);
  return {};
}

std::expected<void, WriteFailure> write_entry_file(const std::filesystem::path& directory,
                                                   const std::filesystem::path& partial,
                                                   const std::filesystem::path& target,
                                                   std::string_view content) {
  auto write_failure = [](SystemError error) {
    return std::unexpected(WriteFailure{WriteStep::write, std::move(error)});
  };
  {
    // The partial file is ours alone, so whatever stands at its name is removed and a new file is
    // made: opening the name as it is would follow a link planted there, or wait for ever on a
    // pipe. With O_EXCL nothing but a file this call created is ever opened. A directory there
    // cannot be unlinked, and fails with the system's own text.
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
      return write_failure(system_error(errno));
    }
    FileDescriptor file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return write_failure(system_error(errno));
    if (auto written = write_all(file.get(), content); !written) {
      return write_failure(std::move(written.error()));
    }
    if (::fsync(file.get()) != 0) return write_failure(system_error(errno));
  }  // closed before the rename
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    return std::unexpected(WriteFailure{WriteStep::commit, system_error(errno)});
  }
  // The rename lives in the directory: without this sync a power loss may undo it.
  if (auto synced = sync_directory(directory); !synced) {
    return std::unexpected(WriteFailure{WriteStep::commit, std::move(synced.error())});
  }
  return {};
}

std::expected<void, SystemError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

}  // namespace vorlan::queue
