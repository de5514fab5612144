#include "webview/gtk/place_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vorlan::webview::gtk {
namespace {

// Closes its descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<std::string> failure(const std::string& action, int error) {
  return std::unexpected(action + ": " + std::strerror(error) + " (os error " +
                         std::to_string(error) + ")");
}

// A name for a new file in the target's folder that no one can have planted: random, and created
// exclusively.
std::string temporary_name() {
  std::array<unsigned char, 8> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".vorlan-download-";
  for (const unsigned char byte : bytes) {
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 0xf]);
  }
  return name;
}

std::expected<void, std::string> copy_all(int from, int to) {
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return failure("copying the download", errno);
    }
    break;  // this pair of file systems copies by reading and writing
  }
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("reading the download", errno);
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return failure("writing the download", errno);
      }
      done += put;
    }
  }
}

// The copy for a target on another file system: a new file beside the target, renamed over it.
std::expected<void, std::string> copy_over(int source, int folder, const std::string& name) {
  std::string temporary;
  int fd = -1;
  while (fd < 0) {
    temporary = temporary_name();
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0 && errno != EEXIST) return failure("creating the file", errno);
  }
  Fd copy(fd);
  auto written = copy_all(source, copy.get());
  if (written && ::fsync(copy.get()) != 0) written = failure("syncing the file", errno);
  if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    written = failure("renaming the file", errno);
  }
  if (!written) ::unlinkat(folder, temporary.c_str(), 0);
  return written;
}

}  // namespace

std::expected<void, std::string> place_file(const std::filesystem::path& source,
                                            const std::filesystem::path& target) {
  const Fd file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return failure("opening the download", errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failure("reading the download", errno);
  if (!S_ISREG(status.st_mode)) return failure("opening the download", EINVAL);
  const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
  const Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return failure("opening the folder", errno);
  const std::string name = target.filename().string();

  if (::fsync(file.get()) != 0) return failure("syncing the file", errno);
  if (::renameat(AT_FDCWD, source.c_str(), folder.get(), name.c_str()) != 0) {
    if (errno != EXDEV) return failure("renaming the file", errno);
    if (auto copied = copy_over(file.get(), folder.get(), name); !copied) return copied;
  }
  if (::fsync(folder.get()) != 0) return failure("syncing the folder", errno);
  return {};
}

}  // namespace vorlan::webview::gtk
