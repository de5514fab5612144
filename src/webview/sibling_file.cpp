#include "webview/sibling_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "system/file_identity.h"
#include "webview/random.h"

namespace vorlan::webview {

std::expected<SiblingFile, int> SiblingFile::create(int folder, std::string_view suffix,
                                                    mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    char random_part[20];
    std::snprintf(random_part, sizeof random_part, "%016llx",
                  static_cast<unsigned long long>(random_u64()));
    std::string name = ".vorlan-" + std::string(random_part) + std::string(suffix);
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) return SiblingFile(folder, std::move(name), fd);
    // A random name that is taken was planted, or is one in 2^64: a few tries are plenty.
    if (errno != EEXIST || attempt == 3) return std::unexpected(errno);
  }
}

SiblingFile::SiblingFile(int folder, std::string name, int fd)
    : folder_(folder), name_(std::move(name)), fd_(fd) {}

SiblingFile::SiblingFile(SiblingFile&& other) noexcept
    : folder_(other.folder_), name_(std::exchange(other.name_, {})), fd_(std::move(other.fd_)) {}

SiblingFile::~SiblingFile() {
  if (name_.empty()) return;
  // A folder that no longer lets its entries go (made read-only meanwhile) keeps the name: the
  // file is at least emptied, so that no copy of what it held stays behind.
  if (::unlinkat(folder_, name_.c_str(), 0) == 0 || !fd_.is_open()) return;
  [[maybe_unused]] const int emptied = ::ftruncate(fd_.get(), 0);
}

std::expected<void, int> SiblingFile::take_name(const std::string& name) {
  if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return std::unexpected(errno);
  name_.clear();
  return {};
}

std::expected<void, int> SiblingFile::take_free_name(const std::string& name) {
  if (auto renamed = rename_without_replacing(folder_, name_.c_str(), folder_, name.c_str());
      !renamed) {
    return renamed;
  }
  name_.clear();
  return {};
}

namespace {

// A file system's answers for a call that it does not offer.
bool not_offered(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The rename where the file system offers neither RENAME_NOREPLACE nor links: the name is claimed
// by creating an empty file there exclusively, and the file is renamed over the claim once the
// name is seen to still lead to it. Only a file put in place of the claim within that instant can
// be replaced. A claim that cannot be taken away again (the folder made read-only meanwhile) stays,
// empty.
std::expected<void, int> rename_over_a_claim(int from_folder, const char* from, int to_folder,
                                             const char* to) {
  const system::FileDescriptor claim(::openat(
      to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!claim.is_open()) return std::unexpected(errno);
  const auto claimed = system::file_identity_of(claim.get());
  const auto there = system::file_identity_at(to_folder, to);
  if (!claimed || !there || *there != *claimed) {
    // Replaced or removed by another meanwhile: what stands there now is not ours.
    return std::unexpected(!claimed ? claimed.error() : EEXIST);
  }
  if (::renameat(from_folder, from, to_folder, to) != 0) {
    const int error = errno;
    if (system::file_identity_at(to_folder, to) == claimed) ::unlinkat(to_folder, to, 0);
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

std::expected<void, int> rename_without_replacing(int from_folder, const char* from, int to_folder,
                                                  const char* to) {
  if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return {};
  if (!not_offered(errno)) return std::unexpected(errno);
  if (::linkat(from_folder, from, to_folder, to, 0) == 0) {
    ::unlinkat(from_folder, from, 0);
    return {};
  }
  // A file system without links answers EPERM (as the system's own FAT does) or that it does not
  // offer them.
  if (errno != EPERM && !not_offered(errno)) return std::unexpected(errno);
  return rename_over_a_claim(from_folder, from, to_folder, to);
}

}  // namespace vorlan::webview
