#include "webview/plugins/file_attributes.h"

#include <errno.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vorlan::webview::plugins {
namespace {

// How many times a list or a value is read again because it no longer fit: a program that keeps
// changing it, or a file system whose size answer and read disagree, would otherwise keep the
// copy going for good. The copy fails past it.
constexpr int kReadRounds = 8;

// The names of the extended attributes of `fd`: none on a file system without them, nothing when
// they cannot be listed. A list that grows between the read of its size and the read of it is
// read again; one that was empty at the size read is taken as empty, since a read with no room
// would only answer the size again.
std::optional<std::vector<std::string>> attribute_names(int fd) {
  std::vector<char> list;
  for (int round = 0;; ++round) {
    if (round == kReadRounds) return std::nullopt;
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return std::vector<std::string>{};
    if (size < 0) return std::nullopt;
    if (size == 0) return std::vector<std::string>{};
    list.resize(static_cast<std::size_t>(size));
    const ssize_t listed = ::flistxattr(fd, list.data(), list.size());
    if (listed >= 0) {
      if (static_cast<std::size_t>(listed) > list.size()) return std::nullopt;
      list.resize(static_cast<std::size_t>(listed));
      break;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: the list grew meanwhile
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size(); at += names.back().size() + 1) {
    names.emplace_back(list.data() + at);
  }
  return names;
}

// The whole value of the attribute `name` of `fd`, or the errno of the failure (ENODATA: it has
// gone). Another program may set it between the read of its size and the read of its value: a
// value that no longer fits is read again, and an answer longer than the buffer is not believed
// (the value counts as unreadable). A read with no room only asks for the size, so an empty value
// is not read.
std::expected<std::string, int> attribute_value(int fd, const std::string& name) {
  std::string value;
  for (int round = 0;; ++round) {
    if (round == kReadRounds) return std::unexpected(ERANGE);
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::unexpected(errno);
    if (size == 0) return std::string();
    value.resize(static_cast<std::size_t>(size));
    const ssize_t length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (length >= 0) {
      if (static_cast<std::size_t>(length) > value.size()) return std::unexpected(EIO);
      value.resize(static_cast<std::size_t>(length));
      return value;
    }
    if (errno != ERANGE) return std::unexpected(errno);  // ERANGE: the value grew meanwhile
  }
}

// Gives `to` the extended attributes of `from` but file capabilities, and only those. False when
// one cannot be read, set or removed. One removed from `from` after it was listed is not wanted.
bool same_extended_attributes(int from, int to) {
  auto wanted = attribute_names(from);
  auto own = attribute_names(to);
  if (!wanted || !own) return false;
  std::erase(*wanted, "security.capability");
  for (const std::string& name : *own) {
    if (std::ranges::find(*wanted, name) == wanted->end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : *wanted) {
    const auto value = attribute_value(from, name);
    if (!value && value.error() == ENODATA) {
      if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return false;
      continue;
    }
    if (!value || ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool copy_file_attributes(int from, const struct stat& old, int to) {
  struct stat now {};
  if (::fstat(to, &now) != 0) return false;
  // Owner first and bits last: a change of owner can clear bits, and so does setting an ACL.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(to, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return same_extended_attributes(from, to) &&
         ::fchmod(to, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace vorlan::webview::plugins
