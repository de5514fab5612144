#include "webview/plugins/file_resources.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "webview/plugins/system_error.h"

namespace vorlan::webview::plugins {
namespace {

std::string in_quotes(std::string_view path) { return "\"" + std::string(path) + "\""; }

// Closes a descriptor when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<int, std::string> open_chosen(const ChosenFile& file, const OpenOptions& options) {
  // The folder as it is now; it must be the one the dialog showed.
  Descriptor folder(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return std::unexpected(system_error("cannot open the folder of " + in_quotes(file.path), errno));
  }
  struct stat folder_now {};
  if (::fstat(folder.get(), &folder_now) != 0) {
    return std::unexpected(
        system_error("cannot look at the folder of " + in_quotes(file.path), errno));
  }
  if (folder_now.st_dev != file.folder_device || folder_now.st_ino != file.folder_inode) {
    return std::unexpected("the folder of " + in_quotes(file.path) +
                           " is no longer the one chosen in the save dialog; nothing was written");
  }

  // No link followed, no wait on a pipe without a reader, no terminal taken over.
  int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (options.create) flags |= O_CREAT;
  if (options.append) flags |= O_APPEND;
  Descriptor fd(::openat(folder.get(), file.name.c_str(), flags, 0666));
  if (fd.get() < 0) {
    if (errno == ELOOP) {
      return std::unexpected(in_quotes(file.path) +
                             " is a symbolic link, which is not followed; nothing was written");
    }
    return std::unexpected(system_error("cannot open " + in_quotes(file.path), errno));
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    return std::unexpected(system_error("cannot look at " + in_quotes(file.path), errno));
  }
  if (!S_ISREG(opened.st_mode)) {
    return std::unexpected(in_quotes(file.path) + " is not a regular file; nothing was written");
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return std::unexpected(system_error("cannot prepare " + in_quotes(file.path), errno));
  }
  if (options.truncate && ::ftruncate(fd.get(), 0) != 0) {
    return std::unexpected(system_error("cannot truncate " + in_quotes(file.path), errno));
  }
  return fd.release();
}

std::expected<void, std::string> write_all(int fd, std::string_view path,
                                           std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot write " + in_quotes(path), errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> flush(int fd, std::string_view path) {
  if (::fsync(fd) != 0) return std::unexpected(system_error("cannot flush " + in_quotes(path), errno));
  return {};
}

std::string unknown_id(std::uint32_t id) {
  return "no file is open under the resource id " + std::to_string(id) + " in this web view";
}

}  // namespace

std::expected<void, std::string> check_open_options(const OpenOptions& options) {
  if (!options.write && !options.append) {
    return std::unexpected(
        std::string("a file is opened for writing or appending: set write or append"));
  }
  if (options.truncate && options.append) {
    return std::unexpected(std::string("a file cannot be both truncated and appended to"));
  }
  return {};
}

FileResources::~FileResources() {
  for (auto& [id, file] : files_) ::close(file.fd);
}

std::expected<void, std::string> FileResources::write_file(const std::shared_ptr<Window>& window,
                                                           std::string_view path,
                                                           std::span<const std::uint8_t> bytes) {
  auto chosen = scope_->find(window, path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto fd = open_chosen(*chosen, {.write = true, .create = true, .truncate = true});
  if (!fd) return std::unexpected(std::move(fd.error()));
  Descriptor file(*fd);
  if (auto written = write_all(file.get(), path, bytes); !written) return written;
  return flush(file.get(), path);
}

std::expected<std::uint32_t, std::string> FileResources::open(
    const std::shared_ptr<Webview>& webview, const std::shared_ptr<Window>& window,
    std::string_view path, const OpenOptions& options) {
  if (auto valid = check_open_options(options); !valid) return std::unexpected(valid.error());
  auto chosen = scope_->find(window, path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  close_gone_webviews();
  const auto held = std::count_if(files_.begin(), files_.end(), [&](const auto& entry) {
    const auto& owner = entry.second.webview;
    return !owner.owner_before(webview) && !webview.owner_before(owner);
  });
  if (static_cast<std::size_t>(held) >= kMaxOpenFiles) {
    return std::unexpected("this web view already holds " + std::to_string(kMaxOpenFiles) +
                           " open files; close one first");
  }
  auto fd = open_chosen(*chosen, options);
  if (!fd) return std::unexpected(std::move(fd.error()));
  const std::uint32_t id = next_id_++;
  files_.emplace(id, OpenFile{webview, window, chosen->path, *fd});
  return id;
}

std::map<std::uint32_t, FileResources::OpenFile>::iterator FileResources::find_own(
    const std::shared_ptr<Webview>& webview, std::uint32_t id) {
  const auto found = files_.find(id);
  if (found == files_.end()) return found;
  const auto& owner = found->second.webview;
  const bool own = webview && !owner.owner_before(webview) && !webview.owner_before(owner);
  return own ? found : files_.end();
}

std::expected<std::size_t, std::string> FileResources::write(
    const std::shared_ptr<Webview>& webview, std::uint32_t id,
    std::span<const std::uint8_t> bytes) {
  const auto found = find_own(webview, id);
  if (found == files_.end()) return std::unexpected(unknown_id(id));
  if (auto written = write_all(found->second.fd, found->second.path, bytes); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return bytes.size();
}

std::expected<void, std::string> FileResources::close(const std::shared_ptr<Webview>& webview,
                                                      std::uint32_t id) {
  const auto found = find_own(webview, id);
  if (found == files_.end()) return std::unexpected(unknown_id(id));
  const OpenFile file = std::move(found->second);
  files_.erase(found);
  Descriptor closing(file.fd);
  return flush(file.fd, file.path);
}

void FileResources::close_window(const std::weak_ptr<Window>& window) {
  std::erase_if(files_, [&](const auto& entry) {
    const auto& held = entry.second.window;
    if (held.owner_before(window) || window.owner_before(held)) return false;
    ::close(entry.second.fd);
    return true;
  });
}

void FileResources::close_gone_webviews() {
  std::erase_if(files_, [](const auto& entry) {
    if (!entry.second.webview.expired()) return false;
    ::close(entry.second.fd);
    return true;
  });
}

}  // namespace vorlan::webview::plugins
