#include "webview/gtk/place_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/file_text.h"
#include "support/system_call_answer.h"
#include "support/temp_dir.h"

namespace vorlan::webview::gtk {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::file_text;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder on a file system other than `other`'s (memory-backed), or nothing when there is none.
class OtherFileSystem {
 public:
  explicit OtherFileSystem(const fs::path& other) {
    std::string pattern = "/dev/shm/vorlan-test-XXXXXX";
    struct stat here {
    }, there{};
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    if (::stat(pattern.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
      path_.reset();
      fs::remove_all(pattern);
    }
  }
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;
  ~OtherFileSystem() {
    std::error_code ignored;
    if (path_) fs::remove_all(*path_, ignored);
  }
  const std::optional<fs::path>& path() const { return path_; }

 private:
  std::optional<fs::path> path_;
};

// What the target's folder holds besides the planted link's file: only the chosen name.
void expect_only_chosen(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "chosen.txt") << "left behind: " << entry.path();
  }
}

// A link planted at the chosen name is replaced, never written through; on one file system and
// across two (the copy path).
TEST(PlaceFile, ReplacesALinkAtTheChosenNameWithoutFollowingIt) {
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  struct Case {
    std::string name;
    std::optional<fs::path> private_folder;
  };
  const Case cases[] = {{"one file system", scratch.path() / "private"},
                        {"two file systems", other.path()}};
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    if (!one.private_folder) {
      ADD_FAILURE() << "no second file system here (/dev/shm)";
      continue;
    }
    fs::create_directories(*one.private_folder);
    const fs::path source = *one.private_folder / "download";
    const fs::path target_folder = scratch.path() / ("target-" + one.name);
    const fs::path victim = scratch.path() / ("victim-" + one.name);
    fs::create_directory(target_folder);
    write(source, std::string("the download\n\0\xff", 15));
    write(victim, "keep me");
    fs::create_symlink(victim, target_folder / "chosen.txt");

    ASSERT_TRUE(place_file(source, target_folder / "chosen.txt").has_value());

    EXPECT_EQ(file_text(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(target_folder / "chosen.txt"));
    EXPECT_EQ(file_text(target_folder / "chosen.txt"), std::string("the download\n\0\xff", 15));
    expect_only_chosen(target_folder);
  }
}

// What cannot be replaced by a file (a folder) is left as it was, with nothing beside it, and the
// error says which step failed.
TEST(PlaceFile, LeavesAFolderAtTheChosenNameAndNothingBesideIt) {
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  ASSERT_TRUE(other.path().has_value()) << "no second file system here (/dev/shm)";
  for (const fs::path& private_folder : {scratch.path() / "private", *other.path()}) {
    SCOPED_TRACE(private_folder);
    fs::create_directories(private_folder);
    const fs::path target_folder = scratch.path() / "target";
    fs::remove_all(target_folder);
    fs::create_directories(target_folder / "chosen.txt");
    write(private_folder / "download", "data");

    auto placed = place_file(private_folder / "download", target_folder / "chosen.txt");

    ASSERT_FALSE(placed.has_value());
    EXPECT_TRUE(placed.error().starts_with("renaming the file: ")) << placed.error();
    EXPECT_TRUE(fs::is_directory(target_folder / "chosen.txt"));
    EXPECT_TRUE(fs::is_empty(target_folder / "chosen.txt"));
    expect_only_chosen(target_folder);
  }
}

// The file to move is the engine's, in the private folder: a link there is not followed.
TEST(PlaceFile, RefusesALinkAsTheFileToMove) {
  TempDir scratch;
  write(scratch.path() / "elsewhere", "not the download");
  fs::create_symlink(scratch.path() / "elsewhere", scratch.path() / "download");

  auto placed = place_file(scratch.path() / "download", scratch.path() / "chosen.txt");

  ASSERT_FALSE(placed.has_value());
  EXPECT_TRUE(placed.error().starts_with("opening the download: ")) << placed.error();
  EXPECT_FALSE(fs::exists(scratch.path() / "chosen.txt"));
}

// A copy whose writes take nothing (some file systems and special files answer so) fails instead
// of asking again for ever, and leaves nothing beside the chosen name. In a child process, which a
// watchdog ends if it spins: the copy is made to go by reading and writing, and the system answers
// 0 to every write on the new file.
TEST(PlaceFile, ACopyWhoseWritesTakeNothingFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  ASSERT_TRUE(other.path().has_value()) << "no second file system here (/dev/shm)";
  const fs::path source = *other.path() / "download";
  write(source, "the download");
  EXPECT_EXIT(
      {
        // The download, its target's folder and then the new file get the lowest free descriptors.
        int next[3];
        for (int& fd : next) fd = ::dup(0);
        for (const int fd : next) ::close(fd);
        if (!testing_support::make_system_call_answer(__NR_copy_file_range, std::nullopt, EXDEV) ||
            !testing_support::make_writes_on_take_nothing(next[2])) {
          std::_Exit(2);
        }
        ::alarm(10);
        auto placed = place_file(source, scratch.path() / "chosen.txt");
        std::fprintf(stderr, "%s\n", placed ? "placed" : placed.error().c_str());
        std::_Exit(placed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "writing the download: the system took none of the 12 bytes left to write");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
}  // namespace vorlan::webview::gtk
