#include "webview/plugins/file_resources.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "system/file_descriptor.h"
#include "system/os_error.h"
#include "system/write_all.h"
#include "webview/plugins/file_attributes.h"
#include "webview/sibling_file.h"

namespace vorlan::webview::plugins {
namespace {

using system::FileDescriptor;

std::string in_quotes(std::string_view path) { return "\"" + std::string(path) + "\""; }

// The kernel's own file systems, mounted under /proc, /sys and /dev: their files are settings of
// the running system (a process's OOM score, a device's state), never documents, whatever the
// save dialog answered. devtmpfs, /dev itself, reports tmpfs's magic and cannot be told from /tmp
// by it: what it holds are devices, which are refused as files that are not regular, before they
// are opened.
struct KernelFileSystem {
  decltype(statfs::f_type) magic;
  std::string_view name;
};
constexpr std::array kKernelFileSystems{
    KernelFileSystem{PROC_SUPER_MAGIC, "proc"},
    KernelFileSystem{SYSFS_MAGIC, "sysfs"},
    KernelFileSystem{DEVPTS_SUPER_MAGIC, "devpts"},
    KernelFileSystem{DEBUGFS_MAGIC, "debugfs"},
    KernelFileSystem{TRACEFS_MAGIC, "tracefs"},
    KernelFileSystem{SECURITYFS_MAGIC, "securityfs"},
    KernelFileSystem{SELINUX_MAGIC, "selinuxfs"},
    KernelFileSystem{SMACK_MAGIC, "smackfs"},
    KernelFileSystem{CGROUP_SUPER_MAGIC, "cgroup"},
    KernelFileSystem{CGROUP2_SUPER_MAGIC, "cgroup2"},
    KernelFileSystem{BPF_FS_MAGIC, "bpf"},
    KernelFileSystem{PSTOREFS_MAGIC, "pstore"},
    KernelFileSystem{EFIVARFS_MAGIC, "efivarfs"},
    KernelFileSystem{BINFMTFS_MAGIC, "binfmt_misc"},
};

// Refuses `fd` (the chosen file or its folder) when it lies on one of the kernel's file systems.
std::expected<void, std::string> refuse_kernel_file_system(int fd, std::string_view path) {
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) {
    return std::unexpected(
        system::os_error_text("cannot look at the file system of " + in_quotes(path), errno));
  }
  for (const KernelFileSystem& kernel : kKernelFileSystems) {
    if (where.f_type == kernel.magic) {
      return std::unexpected(in_quotes(path) + " is on the kernel's " + std::string(kernel.name) +
                             " file system, whose files are settings of the system and not "
                             "documents; nothing was written");
    }
  }
  return {};
}

std::string symbolic_link(std::string_view path) {
  return in_quotes(path) + " is a symbolic link, which is not followed; nothing was written";
}

std::string not_regular(std::string_view path) {
  return in_quotes(path) + " is not a regular file; nothing was written";
}

// The chosen file's folder as it is now; it must be the one the dialog showed.
std::expected<FileDescriptor, std::string> open_folder(const ChosenFile& file) {
  FileDescriptor folder(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return std::unexpected(
        system::os_error_text("cannot open the folder of " + in_quotes(file.path), errno));
  }
  struct stat folder_now {};
  if (::fstat(folder.get(), &folder_now) != 0) {
    return std::unexpected(
        system::os_error_text("cannot look at the folder of " + in_quotes(file.path), errno));
  }
  if (folder_now.st_dev != file.folder_device || folder_now.st_ino != file.folder_inode) {
    return std::unexpected("the folder of " + in_quotes(file.path) +
                           " is no longer the one chosen in the save dialog; nothing was written");
  }
  if (auto ordinary = refuse_kernel_file_system(folder.get(), file.path); !ordinary) {
    return std::unexpected(std::move(ordinary.error()));
  }
  return folder;
}

// Whether a regular file is at the chosen name now, looked at without following a link and
// without opening it (opening a device or a pipe can already do something). Anything else there
// is refused.
std::expected<bool, std::string> regular_file_at(int folder, const ChosenFile& file) {
  struct stat there {};
  if (::fstatat(folder, file.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(system::os_error_text("cannot look at " + in_quotes(file.path), errno));
  }
  if (S_ISLNK(there.st_mode)) return std::unexpected(symbolic_link(file.path));
  if (!S_ISREG(there.st_mode)) return std::unexpected(not_regular(file.path));
  return true;
}

// Opens the chosen file in its folder for writing. No link followed, no wait on a pipe without a
// reader, no terminal taken over; what is opened must be a regular file, off the kernel's file
// systems (a file may be mounted over another). The descriptor is left blocking.
std::expected<FileDescriptor, std::string> open_in_folder(int folder, const ChosenFile& file,
                                                          int flags, struct stat& opened) {
  FileDescriptor fd(::openat(folder, file.name.c_str(),
                             flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0666));
  if (fd.get() < 0) {
    if (errno == ELOOP) return std::unexpected(symbolic_link(file.path));
    return std::unexpected(system::os_error_text("cannot open " + in_quotes(file.path), errno));
  }
  if (::fstat(fd.get(), &opened) != 0) {
    return std::unexpected(system::os_error_text("cannot look at " + in_quotes(file.path), errno));
  }
  if (!S_ISREG(opened.st_mode)) return std::unexpected(not_regular(file.path));
  if (auto ordinary = refuse_kernel_file_system(fd.get(), file.path); !ordinary) {
    return std::unexpected(std::move(ordinary.error()));
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return std::unexpected(system::os_error_text("cannot prepare " + in_quotes(file.path), errno));
  }
  return fd;
}

std::string other_names(std::string_view path, nlink_t count) {
  return in_quotes(path) + " is one of " + std::to_string(count) +
         " names of the same file (hard links), and writing it would change what the others "
         "hold; nothing was written";
}

// Whether the chosen name still leads to the open file (`opened` its status): since it was opened,
// another program may have saved over it by rename (its new file took the name) or moved it away.
// Looked at just before the file is truncated or replaced, so that nothing goes to a file that the
// name no longer shows, and no other file is replaced. A file with no name left (no links) fails
// here too: no name leads to it.
std::expected<void, std::string> still_at_chosen_name(int folder, const ChosenFile& file,
                                                      const struct stat& opened) {
  struct stat there {};
  if (::fstatat(folder, file.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      return std::unexpected(
          system::os_error_text("cannot look at " + in_quotes(file.path), errno));
    }
    return std::unexpected(in_quotes(file.path) +
                           " was moved away or removed while it was being saved; nothing was "
                           "written");
  }
  if (there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
    return std::unexpected(in_quotes(file.path) +
                           " was replaced by another file while it was being saved; nothing was "
                           "written");
  }
  return {};
}

// A file opened in steps is written in place: one with other names (hard links) would change
// under those names too, so it is refused.
std::expected<FileDescriptor, std::string> open_chosen(const ChosenFile& file,
                                                       const OpenOptions& options) {
  auto folder = open_folder(file);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto there = regular_file_at(folder->get(), file); !there) {
    return std::unexpected(std::move(there.error()));
  }
  int flags = 0;
  if (options.create) flags |= O_CREAT;
  if (options.append) flags |= O_APPEND;
  struct stat opened {};
  auto fd = open_in_folder(folder->get(), file, flags, opened);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (opened.st_nlink > 1) return std::unexpected(other_names(file.path, opened.st_nlink));
  if (options.truncate) {
    if (auto same = still_at_chosen_name(folder->get(), file, opened); !same) {
      return std::unexpected(std::move(same.error()));
    }
    if (::ftruncate(fd->get(), 0) != 0) {
      return std::unexpected(
          system::os_error_text("cannot truncate " + in_quotes(file.path), errno));
    }
  }
  return std::move(*fd);
}

std::expected<void, std::string> write_all(int fd, std::string_view path,
                                           std::span<const std::uint8_t> bytes) {
  const auto written = system::write_all(fd, std::as_bytes(bytes));
  if (!written) {
    return std::unexpected(
        system::write_stopped_text("cannot write " + in_quotes(path), written.error()));
  }
  return {};
}

std::expected<void, std::string> flush(int fd, std::string_view path) {
  if (::fsync(fd) != 0)
    return std::unexpected(system::os_error_text("cannot flush " + in_quotes(path), errno));
  return {};
}

// Writes `bytes` into the open file `fd` itself, as editors do where a file cannot be replaced:
// only into a file of one name, which must still be the chosen one in `folder`. A failure leaves
// it cut short, holding the start of `bytes` or less.
std::expected<void, std::string> write_in_place(int folder, const ChosenFile& file, int fd,
                                                std::span<const std::uint8_t> bytes) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    return std::unexpected(system::os_error_text("cannot look at " + in_quotes(file.path), errno));
  }
  if (now.st_nlink > 1) return std::unexpected(other_names(file.path, now.st_nlink));
  if (auto same = still_at_chosen_name(folder, file, now); !same) return same;
  if (::ftruncate(fd, 0) != 0) {
    return std::unexpected(system::os_error_text("cannot truncate " + in_quotes(file.path), errno));
  }
  if (auto written = write_all(fd, file.path, bytes); !written) return written;
  return flush(fd, file.path);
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

std::expected<void, std::string> FileResources::write_file(const std::shared_ptr<Window>& window,
                                                           std::string_view path,
                                                           std::span<const std::uint8_t> bytes) {
  auto chosen = scope_->find(window, path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto folder = open_folder(*chosen);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto there = regular_file_at(folder->get(), *chosen);
  if (!there) return std::unexpected(std::move(there.error()));

  // A file that is there must be one that could be written in place.
  std::optional<FileDescriptor> old_file;
  struct stat old {};
  if (*there) {
    auto opened = open_in_folder(folder->get(), *chosen, 0, old);
    if (!opened) return std::unexpected(std::move(opened.error()));
    old_file = std::move(*opened);
  }
  // The new content waits under a private name in the same folder until it is complete and on
  // disk; it is removed unless it took the chosen name. A new file has the usual mode of one.
  auto created = SiblingFile::create(folder->get(), ".part", old_file ? 0600 : 0666);
  if (!created) {
    // A folder that the writer may not add to (a read-only one) still lets a file that the
    // writer may write be written. Other failures (a full disk) leave the file as it was.
    const int error = created.error();
    if (old_file && (error == EACCES || error == EPERM)) {
      return write_in_place(folder->get(), *chosen, old_file->get(), bytes);
    }
    return std::unexpected(
        system::os_error_text("cannot create a file beside " + in_quotes(chosen->path), error));
  }
  std::optional<SiblingFile> replacement(std::move(*created));
  // A replacement that cannot be what the old file was would change its owner, group or ACL: the
  // old file is written in place instead.
  if (old_file && !copy_file_attributes(old_file->get(), old, replacement->fd())) {
    replacement.reset();
    return write_in_place(folder->get(), *chosen, old_file->get(), bytes);
  }
  if (auto written = write_all(replacement->fd(), path, bytes); !written) return written;
  if (auto flushed = flush(replacement->fd(), path); !flushed) return flushed;
  // The replacement was made what the old file was: it takes the name only while the name still
  // leads to that file.
  if (old_file) {
    if (auto same = still_at_chosen_name(folder->get(), *chosen, old); !same) return same;
  }
  // A name that pointed at another file's content (a hard link) now points at the new one, and
  // the other names keep theirs.
  if (auto placed = replacement->take_name(chosen->name); !placed) {
    return std::unexpected(
        system::os_error_text("cannot replace " + in_quotes(chosen->path), placed.error()));
  }
  // The new name survives a power loss only once the folder is on disk too.
  if (::fsync(folder->get()) != 0) {
    return std::unexpected(
        system::os_error_text("cannot flush the folder of " + in_quotes(path), errno));
  }
  return {};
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
  files_.emplace(id, OpenFile{webview, window, chosen->path, std::move(*fd)});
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
  if (auto written = write_all(found->second.fd.get(), found->second.path, bytes); !written) {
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
  return flush(file.fd.get(), file.path);  // closed after the flush
}

void FileResources::close_window(const std::weak_ptr<Window>& window) {
  std::erase_if(files_, [&](const auto& entry) {
    const auto& held = entry.second.window;
    return !held.owner_before(window) && !window.owner_before(held);
  });
}

void FileResources::close_gone_webviews() {
  std::erase_if(files_, [](const auto& entry) { return entry.second.webview.expired(); });
}

}  // namespace vorlan::webview::plugins
