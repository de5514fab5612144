#include "webview/gtk/place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <string_view>

#include "system/file_descriptor.h"
#include "system/os_error.h"
#include "system/write_all.h"
#include "webview/sibling_file.h"

namespace vorlan::webview::gtk {
namespace {

using system::FileDescriptor;

std::unexpected<std::string> failure(std::string_view action, int error) {
  return std::unexpected(system::os_error_text(action, error));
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
  std::array<std::byte, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("reading the download", errno);
    }
    const auto put = system::write_all(to, std::span(buffer).first(static_cast<std::size_t>(got)));
    if (!put)
      return std::unexpected(system::write_stopped_text("writing the download", put.error()));
  }
}

// The copy for a target on another file system: a new file beside the target, renamed over it.
std::expected<void, std::string> copy_over(int source, int folder, const std::string& name) {
  auto copy = SiblingFile::create(folder, "-download", 0666);
  if (!copy) return failure("creating the file", copy.error());
  if (auto written = copy_all(source, copy->fd()); !written) return written;
  if (::fsync(copy->fd()) != 0) return failure("syncing the file", errno);
  if (auto renamed = copy->take_name(name); !renamed) {
    return failure("renaming the file", renamed.error());
  }
  return {};
}

}  // namespace

std::expected<void, std::string> place_file(const std::filesystem::path& source,
                                            const std::filesystem::path& target) {
  const FileDescriptor file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return failure("opening the download", errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failure("reading the download", errno);
  if (!S_ISREG(status.st_mode)) return failure("opening the download", EINVAL);
  const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
  const FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
