// Extended attributes copied while another program changes them, or from a file system whose
// answers disagree: the copy holds values that the attributes had, never bytes that were not read
// from them, and it ends. The race is made certain by interposing fgetxattr(2) and flistxattr(2) in
// this test program: right after a read of the old file's attributes, another program changes
// them, or the read answers what no buffer can take.

#include "webview/plugins/file_attributes.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr const char* kName = "user.origin";
constexpr const char* kOther = "user.unit";

// What happens while the attributes of the old file are read.
enum class Meddling {
  set_after_size,          // kName is set to `value` right after its size was read
  value_overstated,        // the read of kName's value answers more bytes than the buffer holds
  value_never_fits,        // each read of kName's value answers ERANGE
  added_after_empty_list,  // kName is set to `value` right after the list's size (0) was read
  list_overstated,         // the read of the list answers more bytes than the buffer holds
  list_never_fits,         // each read of the list answers ERANGE
  removed_after_list,      // kName is removed right after the list was read
};

// Past this many meddled reads, the reads are answered truly again, so that a copy that does not
// bound them ends all the same and the test can tell.
constexpr int kEndless = 100'000;

struct Race {
  int fd;  // the old file's
  Meddling meddling;
  std::string value;
  int meddled = 0;
  bool endless() const { return meddled >= kEndless; }
};
std::optional<Race> race;

// Whether `race` meddles in `way` with this read of the attributes of `fd`: with each read for a
// way that never ends, with the first only for the others. Counted if so.
bool meddles(int fd, Meddling way) {
  if (!race || race->fd != fd || race->meddling != way || race->endless()) return false;
  const bool each = way == Meddling::value_never_fits || way == Meddling::list_never_fits;
  if (!each && race->meddled > 0) return false;
  ++race->meddled;
  return true;
}

}  // namespace

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const char*, void*, size_t)>(
      ::dlsym(RTLD_NEXT, "fgetxattr"));
  const ssize_t answer = real(fd, name, value, size);
  if (answer < 0 || std::string_view(name) != kName) return answer;
  if (size == 0 && meddles(fd, Meddling::set_after_size)) {
    ::fsetxattr(fd, name, race->value.data(), race->value.size(), 0);
  } else if (size > 0 && meddles(fd, Meddling::value_overstated)) {
    return static_cast<ssize_t>(size) + 16;
  } else if (size > 0 && meddles(fd, Meddling::value_never_fits)) {
    errno = ERANGE;
    return -1;
  }
  return answer;
}

extern "C" ssize_t flistxattr(int fd, char* list, size_t size) noexcept {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, char*, size_t)>(::dlsym(RTLD_NEXT, "flistxattr"));
  const ssize_t answer = real(fd, list, size);
  if (answer < 0) return answer;
  if (size == 0 && answer == 0 && meddles(fd, Meddling::added_after_empty_list)) {
    ::fsetxattr(fd, kName, race->value.data(), race->value.size(), 0);
  } else if (size > 0 && meddles(fd, Meddling::list_overstated)) {
    return static_cast<ssize_t>(size) + 16;
  } else if (size > 0 && meddles(fd, Meddling::removed_after_list)) {
    ::fremovexattr(fd, kName);
  } else if (size > 0 && meddles(fd, Meddling::list_never_fits)) {
    errno = ERANGE;
    return -1;
  }
  return answer;
}

namespace vorlan::webview::plugins {
namespace {

namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;

// The user attributes of `file` (the system may add others of its own, such as a security label).
Attributes attributes_of(const fs::path& file) {
  std::string list(4096, '\0');
  const ssize_t listed = ::listxattr(file.c_str(), list.data(), list.size());
  EXPECT_GE(listed, 0) << std::strerror(errno);
  list.resize(listed < 0 ? 0 : static_cast<std::size_t>(listed));
  Attributes all;
  for (std::size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
    const std::string name = list.c_str() + at;
    if (!name.starts_with("user.")) continue;
    std::string value(4096, '\0');
    const ssize_t length = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(length, 0) << name << ": " << std::strerror(errno);
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    all[name] = value;
  }
  return all;
}

bool set_attributes(const fs::path& file, const Attributes& attributes) {
  return std::ranges::all_of(attributes, [&](const auto& one) {
    return ::setxattr(file.c_str(), one.first.c_str(), one.second.data(), one.second.size(), 0) ==
           0;
  });
}

TEST(CopyFileAttributes, CopiesValuesTheAttributesHadAndEndsWhileTheyChange) {
  const std::string grown(100, 'g');
  struct Case {
    std::string name;
    Attributes old_file;
    Attributes new_file;  // its own, before the copy
    Meddling meddling;
    std::string value;               // set meanwhile
    std::vector<Attributes> copied;  // what the new file may hold after the copy; none: it fails
  };
  const std::vector<Case> cases{
      {"an empty value, set meanwhile",
       {{kName, ""}},
       {},
       Meddling::set_after_size,
       grown,
       {{{kName, ""}}, {{kName, grown}}}},
      {"a value that grows meanwhile",
       {{kName, "unit 7"}},
       {},
       Meddling::set_after_size,
       grown,
       {{{kName, "unit 7"}}, {{kName, grown}}}},
      {"a value read answered longer than the buffer",
       {{kName, "unit 7"}},
       {},
       Meddling::value_overstated,
       "",
       {}},
      {"a value that never fits the size read just before",
       {{kName, "unit 7"}},
       {},
       Meddling::value_never_fits,
       "",
       {}},
      {"an empty list, an attribute added meanwhile",
       {},
       {},
       Meddling::added_after_empty_list,
       grown,
       {{}, {{kName, grown}}}},
      {"a list read answered longer than the buffer",
       {{kName, "unit 7"}},
       {},
       Meddling::list_overstated,
       "",
       {}},
      {"a list that never fits the size read just before",
       {{kName, "unit 7"}},
       {},
       Meddling::list_never_fits,
       "",
       {}},
      {"an attribute removed after the list was read",
       {{kName, "unit 7"}, {kOther, "7"}},
       {{kName, "the new file's own"}},
       Meddling::removed_after_list,
       "",
       {{{kOther, "7"}}}},
  };
  testing_support::TempDir scratch;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    const fs::path from = scratch.path() / "old";
    const fs::path to = scratch.path() / "new";
    fs::remove(from);
    fs::remove(to);
    std::ofstream(from) << "old";
    std::ofstream(to) << "new";
    if (::setxattr(from.c_str(), kName, "", 0, 0) != 0) {
      GTEST_SKIP() << "the file system of " << scratch.path() << " takes no " << kName << ": "
                   << std::strerror(errno);
    }
    ::removexattr(from.c_str(), kName);
    ASSERT_TRUE(set_attributes(from, one.old_file)) << std::strerror(errno);
    ASSERT_TRUE(set_attributes(to, one.new_file)) << std::strerror(errno);
    const int from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int to_fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(from_fd, 0);
    ASSERT_GE(to_fd, 0);
    struct stat old {};
    ASSERT_EQ(::fstat(from_fd, &old), 0);

    race = Race{from_fd, one.meddling, one.value};
    const bool copied = copy_file_attributes(from_fd, old, to_fd);
    const Race ran = *race;
    race.reset();
    ::close(from_fd);
    ::close(to_fd);

    EXPECT_GT(ran.meddled, 0) << "the race was not run";
    EXPECT_FALSE(ran.endless()) << "the copy read on after " << kEndless << " meddled reads";
    const Attributes now = attributes_of(to);
    if (one.copied.empty()) {
      EXPECT_FALSE(copied) << "copied " << testing::PrintToString(now);
    } else {
      EXPECT_TRUE(copied);
      EXPECT_TRUE(std::ranges::find(one.copied, now) != one.copied.end())
          << "copied " << testing::PrintToString(now);
    }
  }
}

}  // namespace
}  // namespace vorlan::webview::plugins
