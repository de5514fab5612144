// What an acknowledged put or remove leaves on the disk when the power fails right after it, by
// the least that POSIX promises: fsync of a file makes its data durable, not its name; fsync of a
// directory makes its entries durable, not its own name in its parent. The power cannot be cut in a
// test, so this program is linked with the queue's calls of mkdir, fsync, rename and unlink
// wrapped (-Wl,--wrap): each one that succeeds is recorded, and the record is checked against
// those rules.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "queue/queue.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Call {
  enum class Kind { mkdir, fsync, rename, unlink } kind;
  fs::path path;  // the directory made, the file or directory synced, the target renamed over
  fs::path from;  // the renamed file
};

std::mutex record_mutex;
std::vector<Call> record;

void note(Call call) {
  std::lock_guard lock(record_mutex);
  record.push_back(std::move(call));
}

void forget_calls() {
  std::lock_guard lock(record_mutex);
  record.clear();
}

fs::path path_of_descriptor(int fd) {
  std::error_code ignored;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
}

}  // namespace

extern "C" {
int __real_mkdir(const char* path, mode_t mode);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);

int __wrap_mkdir(const char* path, mode_t mode) {
  const int result = __real_mkdir(path, mode);
  if (result == 0) note({Call::Kind::mkdir, path, {}});
  return result;
}
int __wrap_fsync(int fd) {
  const int result = __real_fsync(fd);
  if (result == 0) note({Call::Kind::fsync, path_of_descriptor(fd), {}});
  return result;
}
int __wrap_rename(const char* from, const char* to) {
  const int result = __real_rename(from, to);
  if (result == 0) note({Call::Kind::rename, to, from});
  return result;
}
int __wrap_unlink(const char* path) {
  const int result = __real_unlink(path);
  if (result == 0) note({Call::Kind::unlink, path, {}});
  return result;
}
}

namespace vorlan::queue {
namespace {

using Kind = Call::Kind;

std::vector<Call> recorded() {
  std::lock_guard lock(record_mutex);
  return record;
}

// The last call of `kind` on `path` at or after `from`, or -1.
int last_call(const std::vector<Call>& calls, Kind kind, const fs::path& path, int from = 0) {
  int found = -1;
  for (int i = from; i < static_cast<int>(calls.size()); ++i) {
    if (calls[i].kind == kind && calls[i].path == path) found = i;
  }
  return found;
}

// Whether `directory` was synced after call `after`.
bool synced_after(const std::vector<Call>& calls, const fs::path& directory, int after) {
  return last_call(calls, Kind::fsync, directory, after + 1) > after;
}

// What a power loss right now could take from the entry file `entry`, which a put wrote by a
// rename: empty when nothing. The name of each directory from the entry's up to `base` (which
// counts as durable) must have been synced into its parent after that directory was made, if it was
// made while recording.
std::string power_loss_gap_after_put(const std::vector<Call>& calls, const fs::path& entry,
                                     const fs::path& base) {
  const int renamed = last_call(calls, Kind::rename, entry);
  if (renamed < 0) return "no rename onto " + entry.string();
  if (last_call(calls, Kind::fsync, calls[renamed].from) < 0) {
    return "the data renamed onto " + entry.string() + " was never synced";
  }
  if (!synced_after(calls, entry.parent_path(), renamed)) {
    return "the rename onto " + entry.string() + " was not synced";
  }
  for (fs::path directory = entry.parent_path(); directory != base;
       directory = directory.parent_path()) {
    if (!synced_after(calls, directory.parent_path(), last_call(calls, Kind::mkdir, directory))) {
      return "the name of " + directory.string() + " was not synced into its parent";
    }
  }
  return {};
}

class QueueDurability : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(temp_.path());
    forget_calls();
  }
  AppDataDirectory app() const { return base_ / "data" / "app"; }
  fs::path dir() const { return base_ / "data" / "app" / "offline-queue"; }
  fs::path entry(const std::string& key) const { return dir() / (key + ".entry"); }
  void put(const std::string& key) { ASSERT_TRUE(queue_put(app(), key, "note", {1, 2, 3})); }

  test_support::TempDir temp_;
  fs::path base_;
};

// The folders as an earlier process may have left them: made, but cut off before their names were
// synced (std::filesystem makes them here, past the recording).
struct FoldersLeft {
  const char* name;
  std::vector<const char*> made;  // under the base, in order
  bool entry_there;
};

TEST_F(QueueDurability, AnAcknowledgedPutSurvivesWhateverStateTheFoldersWereIn) {
  const FoldersLeft cases[] = {
      {"nothing yet", {}, false},
      {"the data folder", {"data"}, false},
      {"the application's folder", {"data", "data/app"}, false},
      {"the queue folder", {"data", "data/app", "data/app/offline-queue"}, false},
      {"the queue folder and an older entry", {"data", "data/app", "data/app/offline-queue"}, true},
  };
  for (const FoldersLeft& left : cases) {
    SCOPED_TRACE(left.name);
    // A fresh base for each case: the process remembers the folders that it synced.
    test_support::TempDir temp;
    base_ = fs::canonical(temp.path());
    for (const char* made : left.made) fs::create_directory(base_ / made);
    if (left.entry_there) test_support::write_file(entry("k"), "{}");
    forget_calls();
    put("k");
    EXPECT_EQ(power_loss_gap_after_put(recorded(), entry("k"), base_), "");
    // A later put in the same process is as durable, without syncing the folders again.
    put("second");
    EXPECT_EQ(power_loss_gap_after_put(recorded(), entry("second"), base_), "");
  }
}

TEST_F(QueueDurability, AQueueFolderMadeAgainIsSyncedAgain) {
  put("first");
  fs::remove_all(base_ / "data");
  forget_calls();
  put("again");
  EXPECT_EQ(power_loss_gap_after_put(recorded(), entry("again"), base_), "");
}

TEST_F(QueueDurability, AnAcknowledgedRemoveIsSynced) {
  put("gone");
  put("gone-before");
  fs::remove(entry("gone-before"));  // an earlier remove, cut off before its sync
  for (const char* key : {"gone", "gone-before"}) {
    SCOPED_TRACE(key);
    forget_calls();
    ASSERT_TRUE(queue_remove(app(), key));
    const std::vector<Call> calls = recorded();
    EXPECT_FALSE(fs::exists(entry(key)));
    // Synced after the unlink, when there was one in this call.
    EXPECT_TRUE(synced_after(calls, dir(), last_call(calls, Kind::unlink, entry(key))));
  }
}

TEST_F(QueueDurability, RemovingFromAQueueNeverWrittenCreatesNothing) {
  EXPECT_TRUE(queue_remove(app(), "k"));
  EXPECT_FALSE(fs::exists(base_ / "data"));
  EXPECT_TRUE(recorded().empty());
}

}  // namespace
}  // namespace vorlan::queue
