// Extended attributes copied while another program changes them: the copy holds a value that the
// attribute had, never bytes that were not read from it. The race is made certain by interposing
// fgetxattr(2) in this test program: right after the first read of the attribute's size, another
// program sets it, or the read of its value answers more bytes than the buffer holds.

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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

// What happens to the attribute `name` while it is read; `ran` once it has happened.
struct Race {
  std::string name;
  std::optional<std::string> set_meanwhile;  // by another program, right after the size is read
  bool overstated = false;  // the read of the value answers more bytes than the buffer holds
  bool ran = false;
};
std::optional<Race> race;

}  // namespace

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const char*, void*, size_t)>(
      ::dlsym(RTLD_NEXT, "fgetxattr"));
  const ssize_t answer = real(fd, name, value, size);
  if (!race || race->name != name || answer < 0) return answer;
  if (size == 0 && race->set_meanwhile) {
    const std::string grown = *std::exchange(race->set_meanwhile, std::nullopt);
    race->ran = ::fsetxattr(fd, name, grown.data(), grown.size(), 0) == 0;
  } else if (size > 0 && race->overstated) {
    race->overstated = false;
    race->ran = true;
    return static_cast<ssize_t>(size) + 16;
  }
  return answer;
}

namespace vorlan::webview::plugins {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "user.origin";

std::optional<std::string> value_of(const fs::path& file) {
  std::string value(4096, '\0');
  const ssize_t length = ::getxattr(file.c_str(), kName, value.data(), value.size());
  if (length < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(length));
  return value;
}

TEST(CopyFileAttributes, CopiesAValueTheAttributeHadWhileAnotherProgramChangesIt) {
  const std::string grown(100, 'g');
  struct Case {
    std::string name;
    std::string value;  // before the copy
    std::optional<std::string> set_meanwhile;
    bool overstated;
    std::vector<std::string> copied;  // the values the copy may hold; none: the copy fails
  };
  const std::vector<Case> cases{
      {"an empty value, set meanwhile", "", grown, false, {"", grown}},
      {"a value that grows meanwhile", "unit 7", grown, false, {"unit 7", grown}},
      {"a value read answered longer than the buffer", "unit 7", std::nullopt, true, {}},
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
    if (::setxattr(from.c_str(), kName, one.value.data(), one.value.size(), 0) != 0) {
      GTEST_SKIP() << "the file system of " << scratch.path() << " takes no " << kName << ": "
                   << std::strerror(errno);
    }
    const int from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int to_fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(from_fd, 0);
    ASSERT_GE(to_fd, 0);
    struct stat old {};
    ASSERT_EQ(::fstat(from_fd, &old), 0);

    race = Race{kName, one.set_meanwhile, one.overstated};
    const bool copied = copy_file_attributes(from_fd, old, to_fd);
    EXPECT_TRUE(race->ran) << "the race was not run";
    race.reset();
    ::close(from_fd);
    ::close(to_fd);

    if (one.copied.empty()) {
      EXPECT_FALSE(copied) << "copied " << value_of(to).value_or("nothing").size() << " bytes";
    } else {
      ASSERT_TRUE(copied);
      const auto value = value_of(to);
      ASSERT_TRUE(value.has_value()) << std::strerror(errno);
      EXPECT_TRUE(std::ranges::find(one.copied, *value) != one.copied.end())
          << "copied " << value->size() << " bytes: " << testing::PrintToString(*value);
    }
  }
}

}  // namespace
}  // namespace vorlan::webview::plugins
