#include "webview/sibling_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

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
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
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

std::expected<void, int> rename_without_replacing(int from_folder, const char* from, int to_folder,
                                                  const char* to) {
  if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return std::unexpected(errno);
  if (::linkat(from_folder, from, to_folder, to, 0) != 0) return std::unexpected(errno);
  ::unlinkat(from_folder, from, 0);
  return {};
}

}  // namespace vorlan::webview
