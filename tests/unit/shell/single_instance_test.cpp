// The lock file of a set of folders: made only when missing, opened as it is otherwise, named the
// same for every spelling of its folder, and refused when it is not a regular file.

#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace vorlan::shell {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Stamp {
  fs::file_time_type written;
  std::size_t entries;
};

Stamp stamp(const fs::path& folder) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  return {fs::last_write_time(folder), entries};
}

TEST(InstanceLock, MadeWithItsFolderOnlyWhenMissing) {
  const TempDir scratch;
  const fs::path folder = scratch.path() / "data" / "com.vorlan.desktopshell";

  auto first = open_instance_lock(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, folder / "instance.lock");
  struct stat status {};
  ASSERT_EQ(::stat(first->path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_size, 0);

  // A later open changes nothing in the folder: no file is made, none is written.
  const Stamp before = stamp(folder);
  const auto file_written = fs::last_write_time(first->path);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file system's tick
  auto second = open_instance_lock(folder);
  ASSERT_TRUE(second) << second.error();
  const Stamp after = stamp(folder);
  EXPECT_EQ(after.written, before.written);
  EXPECT_EQ(after.entries, before.entries);
  EXPECT_EQ(fs::last_write_time(first->path), file_written);

  // Two opens hold separate locks: the second cannot be taken while the first is held, and can
  // once it has gone.
  ASSERT_EQ(::flock(first->file.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_NE(::flock(second->file.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  first->file.close();
  EXPECT_EQ(::flock(second->file.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(InstanceLock, EverySpellingOfTheFolderGivesTheSameName) {
  const TempDir scratch;
  const fs::path folder = scratch.path() / "data";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, scratch.path() / "link");

  auto plain = open_instance_lock(folder);
  auto dotted = open_instance_lock(scratch.path() / "." / "data" / "");
  auto doubled = open_instance_lock(fs::path(scratch.path().string() + "//data/../data"));
  auto linked = open_instance_lock(scratch.path() / "link");
  auto other = open_instance_lock(scratch.path() / "other");
  ASSERT_TRUE(plain && dotted && doubled && linked && other);
  EXPECT_EQ(plain->folder, fs::canonical(folder));
  EXPECT_EQ(dotted->folder, plain->folder);
  EXPECT_EQ(doubled->folder, plain->folder);
  EXPECT_EQ(linked->folder, plain->folder);
  EXPECT_NE(other->folder, plain->folder);
}

// The folder is named by its path, not by what lies there now: a folder made again at the path of
// one moved away has the same name, so the program that runs on it is found.
TEST(InstanceLock, AFolderMadeAgainAtItsPathKeepsItsName) {
  const TempDir scratch;
  const fs::path folder = scratch.path() / "data";
  auto first = open_instance_lock(folder);
  ASSERT_TRUE(first);
  fs::rename(folder, scratch.path() / "moved");
  auto again = open_instance_lock(folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->folder, first->folder);
}

// What may stand at the lock file's name: each is refused at once (a FIFO does not hold the start
// up), and left as it was.
TEST(InstanceLock, AnythingButARegularFileIsRefused) {
  const TempDir scratch;
  const fs::path target = scratch.path() / "target";
  fs::create_directory(target);
  const struct {
    const char* what;
    void (*plant)(const fs::path& lock, const fs::path& target);
    std::string why;
  } cases[] = {
      {"a FIFO", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0600); },
       "is not a regular file"},
      {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
       "is not a regular file"},
      {"a link to a file",
       [](const fs::path& lock, const fs::path& target) {
         fs::create_symlink(target / "file", lock);
       },
       "Too many levels of symbolic links (os error 40)"},
      {"a link to nothing",
       [](const fs::path& lock, const fs::path& target) {
         fs::create_symlink(target / "missing", lock);
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& planted : cases) {
    SCOPED_TRACE(planted.what);
    const fs::path folder = scratch.path() / planted.what;
    fs::create_directory(folder);
    std::ofstream(target / "file") << "kept";
    planted.plant(folder / "instance.lock", target);

    const auto lock = open_instance_lock(folder);
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find("\"" + (folder / "instance.lock").string() + "\""),
              std::string::npos)
        << lock.error();
    EXPECT_TRUE(lock.error().ends_with(planted.why)) << lock.error();
    EXPECT_FALSE(fs::exists(target / "missing"));
    EXPECT_EQ(fs::file_size(target / "file"), 4u);
  }
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsAnError) {
  const TempDir scratch;
  fs::create_symlink(scratch.path() / "gone", scratch.path() / "data");
  const fs::path folder = scratch.path() / "data" / "com.vorlan.desktopshell";
  const auto lock = open_instance_lock(folder);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(),
            "cannot make the folder \"" + folder.string() + "\": File exists (os error 17)");
  EXPECT_FALSE(fs::exists(scratch.path() / "gone"));
}

// What a later start compares with the running program's answer: the whole outcome of the check,
// however long, while the user is shown the running program's server shortened.
TEST(ServerSaid, ComparesTheWholeOutcomeOfTheCheck) {
  const std::string middle(2000, 'm');
  const std::string long_a = "https://app.example/" + middle + "a" + middle;
  const std::string long_b = "https://app.example/" + middle + "b" + middle;
  const struct {
    const char* what;
    std::string running;
    std::string asked;
    bool same;
    bool accepted;
  } rows[] = {
      {"the same server", "https://app.example/", "https://app.example", true, true},
      {"another path", "https://app.example/a/", "https://app.example/b/", false, true},
      {"another host", "https://a.example/", "https://b.example/", false, true},
      {"long ones that differ in the middle only", long_a, long_b, false, true},
      {"a refused one, then corrected", "htp://app.example/", "https://app.example/", false, false},
      {"an accepted one, then a refused one", "https://app.example/", "htp://app.example/", false,
       true},
      {"the same refused one", "htp://app.example/", "htp://app.example/", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ServerCheck running = check_server_url(row.running);
    const std::string detail = server_detail(running);
    EXPECT_LE(detail.size(), 4096u);
    const ServerSaid said = compare_server(detail, check_server_url(row.asked));
    EXPECT_EQ(said.same, row.same);
    EXPECT_EQ(said.accepted, row.accepted);
    EXPECT_EQ(said.shown, running ? shortened(url::serialize_url(*running)) : running.error());
  }
  // An answer that says nothing of its server (or not in this form) is not told as another.
  for (const std::string detail : {"", "accepted", "accepted\nhttps://app.example/"}) {
    EXPECT_TRUE(compare_server(detail, check_server_url("https://b.example/")).same) << detail;
  }
}

}  // namespace
}  // namespace vorlan::shell
