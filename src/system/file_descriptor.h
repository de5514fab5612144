#pragma once

// An open file descriptor with one owner, closed when the owner goes.

namespace vorlan::system {

// Owns `fd` (a negative value owns nothing) and closes it on destruction. A failure to close is
// not reported: the callers that must know whether their data reached the disk sync it first.
// Movable, not copyable; not thread-safe.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Gives the descriptor up to the caller, who must close it; this owns nothing after.
  int release();

  // Closes the descriptor now; this owns nothing after.
  void close();

 private:
  int fd_;
};

}  // namespace vorlan::system
