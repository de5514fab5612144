#include "webview/gtk/download_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/holding_child.h"
#include "support/temp_dir.h"

namespace vorlan::webview::gtk {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::HoldingChild;
using testing_support::TempDir;

// A folder that another process made with make_download_folder and holds; killed, it is one that
// a process left behind.
std::string made_in_another_process(const fs::path& cache) {
  auto made = make_download_folder(cache);
  if (!made) return "";
  std::ofstream(made->path / "download.wkdownload") << "half a download";
  return (new DownloadFolder(std::move(*made)))->path.string();  // kept until the child is killed
}

// Whether some process holds the folder's lock.
bool held(const fs::path& folder) {
  const int fd = ::open((folder / "lock").c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return taken;
}

TEST(DownloadFolder, IsNewPrivateAndHeldUntilRemoved) {
  TempDir scratch;
  const fs::path cache = scratch.path() / "cache" / "vorlan-desktop";
  auto first = make_download_folder(cache);
  auto second = make_download_folder(cache);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(first->path, second->path);
  for (const fs::path& folder : {first->path, second->path}) {
    EXPECT_EQ(folder.parent_path(), cache);
    EXPECT_TRUE(folder.filename().string().starts_with("download-"));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(held(folder));
  }
  EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);

  const fs::path path = first->path;
  std::ofstream(path / "download") << "the download";
  remove_download_folder(std::move(*first));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(second->path));
}

// Only the folders that no live process holds are removed, whatever they hold; what is no such
// folder is left as it is, and nothing outside the cache is touched.
TEST(DownloadFolder, TheSweepRemovesOnlyTheFoldersOfEndedProcesses) {
  TempDir scratch;
  const fs::path cache = scratch.path() / "vorlan-desktop";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directories(cache);
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "lock") << "keep me";

  HoldingChild running([&] { return made_in_another_process(cache); });
  HoldingChild killed([&] { return made_in_another_process(cache); });
  killed.kill();
  auto own = make_download_folder(cache);
  ASSERT_TRUE(own.has_value());

  struct Case {
    std::string what;
    fs::path path;
    bool kept;
  };
  const auto make = [&](const std::string& name) {
    fs::create_directory(cache / name);
    return cache / name;
  };
  const fs::path unlocked = make("download-unlocked");  // its maker ended before it took the lock
  std::ofstream(unlocked / "download") << "a whole download";
  const fs::path piped = make("download-piped");
  ASSERT_EQ(::mkfifo((piped / "lock").c_str(), 0600), 0);
  const fs::path linked_lock = make("download-linked-lock");
  fs::create_symlink(elsewhere / "lock", linked_lock / "lock");
  fs::create_symlink(elsewhere, cache / "download-link");
  std::ofstream(cache / "download-file") << "a file";
  const fs::path other = make("webkit-data");

  const Case cases[] = {
      {"made by a process that still runs", running.text(), true},
      {"made by a process that was killed", killed.text(), false},
      {"made by this process", own->path, true},
      {"left without a lock file", unlocked, false},
      {"whose lock is a pipe", piped, true},
      {"whose lock is a link", linked_lock, true},
      {"a link to a folder elsewhere", cache / "download-link", true},
      {"a file", cache / "download-file", true},
      {"another folder of the cache", other, true},
  };
  for (const Case& one : cases) ASSERT_FALSE(one.path.empty()) << one.what;

  remove_abandoned_download_folders(cache);

  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    EXPECT_EQ(fs::exists(fs::symlink_status(one.path)), one.kept);
  }
  EXPECT_TRUE(held(running.text()));
  EXPECT_TRUE(held(own->path));
  EXPECT_EQ(file_text(elsewhere / "lock"), "keep me");
  EXPECT_TRUE(fs::is_symlink(linked_lock / "lock"));

  // Once the other process has ended too, its folder goes at the next sweep.
  running.kill();
  remove_abandoned_download_folders(cache);
  EXPECT_FALSE(fs::exists(running.text()));
  EXPECT_TRUE(fs::exists(own->path));
}

// The sweep tells which downloads ended processes lost: those whose folder kept the chosen path,
// and not those that were placed (the path forgotten), nor what a hostile or broken file says.
TEST(DownloadFolder, TheSweepTellsTheChosenPathsOfTheDownloadsLost) {
  TempDir scratch;
  const fs::path cache = scratch.path() / "vorlan-desktop";
  auto lost_for = [&](const fs::path& chosen, bool forgotten) {
    return HoldingChild([&] {
      auto made = make_download_folder(cache);
      if (!made || !keep_chosen_path(*made, chosen)) return std::string();
      if (forgotten) forget_chosen_path(*made);
      return (new DownloadFolder(std::move(*made)))->path.string();
    });
  };
  HoldingChild lost = lost_for("/home/ann/Documents/report.pdf", false);
  HoldingChild placed = lost_for("/home/ann/placed.pdf", true);
  HoldingChild running = lost_for("/home/ann/running.pdf", false);
  ASSERT_FALSE(lost.text().empty() || placed.text().empty() || running.text().empty());
  lost.kill();
  placed.kill();

  auto own = make_download_folder(cache);
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(keep_chosen_path(*own, "/home/ann/own.pdf"));
  // Kept once only: a second path for one folder is refused.
  EXPECT_FALSE(keep_chosen_path(*own, "/home/ann/other.pdf"));

  const auto ended_with = [&](const std::string& name, auto plant) {
    const fs::path folder = cache / name;
    fs::create_directory(folder);
    plant(folder / "chosen");
  };
  ended_with("download-relative", [](const fs::path& at) { std::ofstream(at) << "report.pdf"; });
  ended_with("download-empty", [](const fs::path& at) { std::ofstream(at) << ""; });
  ended_with("download-huge",
             [](const fs::path& at) { std::ofstream(at) << "/" << std::string(5000, 'a'); });
  ended_with("download-pipe", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); });
  ended_with("download-link", [&](const fs::path& at) {
    std::ofstream(scratch.path() / "elsewhere") << "/home/ann/linked.pdf";
    fs::create_symlink(scratch.path() / "elsewhere", at);
  });

  const auto told = remove_abandoned_download_folders(cache);
  EXPECT_EQ(told, std::vector<fs::path>{"/home/ann/Documents/report.pdf"});
  EXPECT_FALSE(fs::exists(lost.text()));
  EXPECT_FALSE(fs::exists(placed.text()));
  EXPECT_TRUE(fs::exists(running.text()));
  EXPECT_TRUE(fs::exists(own->path));
  EXPECT_TRUE(remove_abandoned_download_folders(cache).empty());
}

// A sweep at the very moment another instance makes its folders never takes one from it: each
// folder just made can be written into until its maker removes it.
TEST(DownloadFolder, ASweepWhileFoldersAreMadeLeavesThemToTheirMakers) {
  TempDir scratch;
  const fs::path cache = scratch.path() / "vorlan-desktop";
  std::atomic<bool> making{true};
  std::atomic<int> lost{0};
  std::thread sweeper([&] {
    while (making) remove_abandoned_download_folders(cache);
  });
  std::vector<std::thread> makers;
  for (int maker = 0; maker < 3; ++maker) {
    makers.emplace_back([&] {
      for (int round = 0; round < 400; ++round) {
        auto folder = make_download_folder(cache);
        if (!folder) {
          ++lost;
          continue;
        }
        std::ofstream file(folder->path / "download");
        if (!(file << "data" << std::flush)) ++lost;
        remove_download_folder(std::move(*folder));
      }
    });
  }
  for (std::thread& maker : makers) maker.join();
  making = false;
  sweeper.join();
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(fs::is_empty(cache));
}

}  // namespace
}  // namespace vorlan::webview::gtk
