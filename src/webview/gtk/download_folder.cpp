#include "webview/gtk/download_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "system/owner_lock.h"
#include "system/write_all.h"

namespace vorlan::webview::gtk {
namespace {

using system::FileDescriptor;

constexpr std::string_view kPrefix = "download-";
constexpr char kLockName[] = "lock";
constexpr char kChosenName[] = "chosen";
// More than any path the user can choose (PATH_MAX): what is longer is no such path.
constexpr std::size_t kChosenMaxBytes = 4096;

// The lock of the folder at `path` when it could be taken: the folder is then the caller's, to
// use or to remove. The lock file is made when missing: a folder without one (its maker ended
// before it made it, or just made the folder) is claimed like any other, and its maker, finding
// the lock taken or its file gone, makes another folder. The errno of the failure otherwise:
// EWOULDBLOCK or ENOENT when another process holds the folder or has removed it.
std::expected<FileDescriptor, int> claim(const std::filesystem::path& path) {
  const FileDescriptor folder(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(errno);
  // Opened for writing, as a lock over a network file system asks; a FIFO planted there fails to
  // open without a reader instead of blocking.
  FileDescriptor lock(::openat(folder.get(), kLockName,
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                               0600));
  if (!lock.is_open()) return std::unexpected(errno);
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0) return std::unexpected(errno);
  if (!S_ISREG(status.st_mode)) return std::unexpected(EINVAL);
  if (!system::take_owner_lock(lock.get())) return std::unexpected(errno);
  return lock;
}

// The chosen path kept in the folder at `path`, when it holds one: a regular file of a sane size
// that names an absolute path.
std::optional<std::filesystem::path> read_chosen_path(const std::filesystem::path& path) {
  const FileDescriptor file(::open((path / kChosenName).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0 || static_cast<std::size_t>(status.st_size) > kChosenMaxBytes) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t got = ::read(file.get(), text.data(), text.size());
  if (got != status.st_size || text.find('\0') != std::string::npos || text.front() != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(text);
}

}  // namespace

std::expected<void, int> keep_chosen_path(const DownloadFolder& folder,
                                          const std::filesystem::path& chosen) {
  const std::string text = chosen.string();
  const std::string name = folder.path / kChosenName;
  const FileDescriptor file(
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.is_open()) return std::unexpected(errno);
  if (auto written = system::write_all(file.get(), std::as_bytes(std::span(text))); !written) {
    const int error = written.error().error_number ? written.error().error_number : EIO;
    ::unlink(name.c_str());
    return std::unexpected(error);
  }
  return {};
}

void forget_chosen_path(const DownloadFolder& folder) {
  ::unlink((folder.path / kChosenName).c_str());
}

std::expected<DownloadFolder, int> make_download_folder(const std::filesystem::path& cache) {
  if (g_mkdir_with_parents(cache.c_str(), 0700) != 0) return std::unexpected(errno);
  // A process removing what another left behind may claim a new folder in the instant between its
  // making and its lock: it removes it, and this makes another. Each such loss is that process's
  // progress through its one pass, so a few tries are plenty; many more keep even a process that
  // sweeps without end from starving this one.
  for (int attempt = 0;; ++attempt) {
    std::string path = (cache / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(path.data()) == nullptr) return std::unexpected(errno);
    auto lock = claim(path);
    if (lock) return DownloadFolder{std::move(path), std::move(*lock)};
    if ((lock.error() != EWOULDBLOCK && lock.error() != ENOENT) || attempt == 63) {
      ::rmdir(path.c_str());  // what stays is another process's to remove, or a later sweep's
      return std::unexpected(lock.error());
    }
  }
}

void remove_download_folder(DownloadFolder folder) {
  // Under the lock: no other process removes the folder meanwhile, nor its maker's name is reused.
  std::error_code ignored;
  std::filesystem::remove_all(folder.path, ignored);
}

std::vector<std::filesystem::path> remove_abandoned_download_folders(
    const std::filesystem::path& cache) {
  std::vector<std::filesystem::path> lost;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(cache, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    if (auto lock = claim(entry->path())) {
      if (auto chosen = read_chosen_path(entry->path())) lost.push_back(std::move(*chosen));
      remove_download_folder(DownloadFolder{entry->path(), std::move(*lock)});
    }
  }
  return lost;
}

}  // namespace vorlan::webview::gtk
