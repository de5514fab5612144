#include "webview/gtk/place_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/child_outcome.h"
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

// Rules that take every file at the chosen name for one the user agreed to replace.
const PlaceRules kAgreeingToAll{.agreed = [](const system::FileIdentity&) { return true; }};

system::FileIdentity identity(const fs::path& path) {
  return system::file_identity_at(AT_FDCWD, path.c_str()).value();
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

    ASSERT_EQ(place_file(source, target_folder / "chosen.txt", kAgreeingToAll),
              target_folder / "chosen.txt");

    EXPECT_EQ(file_text(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(target_folder / "chosen.txt"));
    EXPECT_EQ(file_text(target_folder / "chosen.txt"), std::string("the download\n\0\xff", 15));
    expect_only_chosen(target_folder);
  }
}

// What the user did not agree to replace stays at the chosen name, a link too (never followed), and
// the file takes the first free name beside it; a folder stays even where replacing was agreed. On
// one file system and across two (the copy path).
TEST(PlaceFile, KeepsWhatStandsAtTheChosenNameAndTakesAFreeName) {
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  ASSERT_TRUE(other.path().has_value()) << "no second file system here (/dev/shm)";
  enum class Planted { nothing, file, file_and_first_copy, link, folder };
  struct Case {
    std::string name;
    Planted planted;
    bool agreed;
    std::string placed_as;
  };
  const Case cases[] = {
      {"a free name", Planted::nothing, false, "chosen.txt"},
      {"a file", Planted::file, false, "chosen (1).txt"},
      {"a file and its first copy", Planted::file_and_first_copy, false, "chosen (2).txt"},
      {"a link", Planted::link, false, "chosen (1).txt"},
      {"a folder", Planted::folder, false, "chosen (1).txt"},
      {"a folder, replacing agreed", Planted::folder, true, "chosen (1).txt"},
  };
  for (const fs::path& private_folder : {scratch.path() / "private", *other.path()}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(private_folder.string() + ": " + one.name);
      fs::create_directories(private_folder);
      const fs::path target = scratch.path() / "target";
      const fs::path victim = scratch.path() / "victim";
      fs::remove_all(target);
      fs::create_directory(target);
      write(victim, "the link's");
      write(private_folder / "download", "the download");
      switch (one.planted) {
        case Planted::nothing:
          break;
        case Planted::file_and_first_copy:
          write(target / "chosen (1).txt", "the first copy");
          [[fallthrough]];
        case Planted::file:
          write(target / "chosen.txt", "the user's");
          break;
        case Planted::link:
          fs::create_symlink(victim, target / "chosen.txt");
          break;
        case Planted::folder:
          fs::create_directory(target / "chosen.txt");
          break;
      }

      auto placed = place_file(private_folder / "download", target / "chosen.txt",
                               one.agreed ? kAgreeingToAll : PlaceRules{});

      ASSERT_TRUE(placed.has_value()) << placed.error();
      EXPECT_EQ(*placed, target / one.placed_as);
      EXPECT_EQ(file_text(target / one.placed_as), "the download");
      EXPECT_EQ(file_text(victim), "the link's");
      switch (one.planted) {
        case Planted::nothing:
          break;
        case Planted::file_and_first_copy:
          EXPECT_EQ(file_text(target / "chosen (1).txt"), "the first copy");
          [[fallthrough]];
        case Planted::file:
          EXPECT_EQ(file_text(target / "chosen.txt"), "the user's");
          break;
        case Planted::link:
          EXPECT_TRUE(fs::is_symlink(target / "chosen.txt"));
          break;
        case Planted::folder:
          EXPECT_TRUE(fs::is_directory(target / "chosen.txt"));
          EXPECT_TRUE(fs::is_empty(target / "chosen.txt"));
          break;
      }
      // Nothing else: no private name of a copy is left behind.
      const auto entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
      EXPECT_EQ(entries, 1 + (one.planted != Planted::nothing) +
                             (one.planted == Planted::file_and_first_copy));
    }
  }
}

// The chosen name is replaced only while it leads to the very file the user agreed to replace; a
// file that took its place since, or another download's, is kept and the file goes beside it; no
// free name is one that another download holds. The placed file is named to the rules before it
// takes a name. On one file system and across two (the copy path).
TEST(PlaceFile, ReplacesOnlyTheAgreedFileAndLeavesHeldNamesAlone) {
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  ASSERT_TRUE(other.path().has_value()) << "no second file system here (/dev/shm)";
  enum class After { kept, replaced_by_another, removed };
  struct Case {
    std::string name;
    After after_agreeing;           // what became of the agreed file before the placing
    std::vector<std::string> held;  // names other downloads hold
    std::string placed_as;
    std::string at_chosen;  // what the chosen name holds after; empty: nothing
  };
  const Case cases[] = {
      {"the agreed file still there", After::kept, {}, "chosen.txt", "the download"},
      {"another file at its name since",
       After::replaced_by_another,
       {},
       "chosen (1).txt",
       "a newer file"},
      {"the agreed file removed", After::removed, {}, "chosen.txt", "the download"},
      {"a newer file, the first free name held",
       After::replaced_by_another,
       {"chosen (1).txt", "chosen (2).txt"},
       "chosen (3).txt",
       "a newer file"},
      {"the agreed file removed, its name held",
       After::removed,
       {"chosen.txt"},
       "chosen.txt",
       "the download"},
  };
  for (const fs::path& private_folder : {scratch.path() / "private", *other.path()}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(private_folder.string() + ": " + one.name);
      fs::create_directories(private_folder);
      const fs::path target = scratch.path() / "target";
      fs::remove_all(target);
      fs::create_directory(target);
      write(private_folder / "download", "the download");
      write(target / "chosen.txt", "the agreed file");
      const system::FileIdentity agreed = identity(target / "chosen.txt");
      // Kept open, so that a newer file cannot get the agreed file's inode.
      std::ifstream agreed_open(target / "chosen.txt");
      switch (one.after_agreeing) {
        case After::kept:
          break;
        case After::replaced_by_another:
          write(target / "newer", "a newer file");
          fs::rename(target / "newer", target / "chosen.txt");
          break;
        case After::removed:
          fs::remove(target / "chosen.txt");
          break;
      }
      std::optional<system::FileIdentity> named;
      const PlaceRules rules{
          .agreed = [&](const system::FileIdentity& there) { return there == agreed; },
          .held =
              [&](const std::string& name) {
                return std::ranges::find(one.held, name) != one.held.end();
              },
          .naming = [&](const system::FileIdentity& file) { named = file; }};

      auto placed = place_file(private_folder / "download", target / "chosen.txt", rules);

      ASSERT_TRUE(placed.has_value()) << placed.error();
      EXPECT_EQ(*placed, target / one.placed_as);
      EXPECT_EQ(file_text(*placed), "the download");
      EXPECT_EQ(named, identity(*placed));
      EXPECT_EQ(file_text(target / "chosen.txt"), one.at_chosen);
      const auto entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
      EXPECT_EQ(entries, 1 + (one.placed_as != "chosen.txt"));
    }
  }
}

// A file system that offers neither RENAME_NOREPLACE nor links (some FUSE file systems answer
// EINVAL to the flag, EPERM to a link; others ENOSYS): the file still lands, at its chosen name
// when nothing stands there, beside what stands there otherwise, and nothing else is left in the
// folder. In a child process, where the system answers those calls so.
TEST(PlaceFile, LandsWhereTheFileSystemOffersNoRenameFlagsNorLinks) {
  TempDir scratch;
  OtherFileSystem other(scratch.path());
  ASSERT_TRUE(other.path().has_value()) << "no second file system here (/dev/shm)";
  struct Answers {
    std::string name;
    int rename_flags;
    int link;
  };
  const Answers answers[] = {{"EINVAL to the flag, EPERM to a link", EINVAL, EPERM},
                             {"EINVAL to the flag, ENOSYS to a link", EINVAL, ENOSYS},
                             {"ENOSYS to both", ENOSYS, ENOSYS},
                             {"EOPNOTSUPP to a link", EINVAL, EOPNOTSUPP}};
  for (const fs::path& private_folder : {scratch.path() / "private", *other.path()}) {
    for (const Answers& one : answers) {
      for (const bool taken : {false, true}) {
        SCOPED_TRACE(private_folder.string() + ": " + one.name + (taken ? ", taken" : ""));
        fs::create_directories(private_folder);
        const fs::path target = scratch.path() / "target";
        fs::remove_all(target);
        fs::create_directory(target);
        write(private_folder / "download", "the download");
        if (taken) write(target / "chosen.txt", "the user's");

        const std::string outcome = testing_support::outcome_in_child([&] {
          if (!testing_support::make_system_call_answer(__NR_renameat2, std::nullopt,
                                                        one.rename_flags) ||
              !testing_support::make_system_call_answer(__NR_linkat, std::nullopt, one.link)) {
            return std::string("no filter");
          }
          auto placed = place_file(private_folder / "download", target / "chosen.txt", {});
          return placed ? placed->filename().string() : placed.error();
        });

        const std::string placed_as = taken ? "chosen (1).txt" : "chosen.txt";
        EXPECT_EQ(outcome, placed_as);
        EXPECT_EQ(file_text(target / placed_as), "the download");
        if (taken) {
          EXPECT_EQ(file_text(target / "chosen.txt"), "the user's");
        }
        const auto entries =
            std::distance(fs::directory_iterator(target), fs::directory_iterator());
        EXPECT_EQ(entries, taken ? 2 : 1);
      }
    }
  }
}

// A name too long for the file systems is cut before its extension, on a boundary between UTF-8
// characters; the numbered names beside a taken one fit as well.
// A whole file whose chosen folder refuses it (here the folder is gone, which refuses even the
// superuser) is kept in the download folder under a free name, replacing nothing there even where
// the chosen name's rules agree to anything; it is given up only when that folder refuses it too.
TEST(PlaceFile, AFileTheChosenFolderRefusesIsKeptInTheDownloadFolder) {
  enum class Keep { free, taken, missing, same_as_chosen, none };
  struct Case {
    std::string name;
    Keep keep;
    bool stopped;
    std::string kept_as;  // empty: the placing fails and the file stays where it was
  };
  const Case cases[] = {
      {"a free name", Keep::free, false, "chosen.txt"},
      {"the name taken there", Keep::taken, false, "chosen (1).txt"},
      {"the download folder gone too", Keep::missing, false, ""},
      {"the download folder is the chosen one", Keep::same_as_chosen, false, ""},
      {"no download folder", Keep::none, false, ""},
      {"stopped", Keep::free, true, ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    TempDir scratch;
    const fs::path source = scratch.path() / "download";
    write(source, "the download");
    const fs::path chosen_folder = scratch.path() / "gone";
    const fs::path downloads = scratch.path() / "Downloads";
    if (one.keep != Keep::missing) fs::create_directories(downloads);
    if (one.keep == Keep::taken) write(downloads / "chosen.txt", "the user's own");
    const fs::path keep_folder = one.keep == Keep::none             ? fs::path()
                                 : one.keep == Keep::same_as_chosen ? chosen_folder
                                                                    : downloads;
    PlaceRules rules = kAgreeingToAll;
    if (one.stopped) rules.stopped = [] { return true; };
    auto placed =
        place_or_keep(source, chosen_folder / "chosen.txt", rules, keep_folder, kAgreeingToAll);
    if (one.kept_as.empty()) {
      ASSERT_FALSE(placed.has_value());
      EXPECT_NE(placed.error().find("No such file or directory"), std::string::npos)
          << placed.error();
      EXPECT_EQ(file_text(source), "the download");
      continue;
    }
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(placed->path, downloads / one.kept_as);
    ASSERT_TRUE(placed->refused.has_value());
    EXPECT_NE(placed->refused->find("No such file or directory"), std::string::npos)
        << *placed->refused;
    EXPECT_EQ(file_text(downloads / one.kept_as), "the download");
    EXPECT_FALSE(fs::exists(source));
    if (one.keep == Keep::taken) {
      EXPECT_EQ(file_text(downloads / "chosen.txt"), "the user's own");
    }
  }
  // Placed where chosen: nothing refused.
  TempDir scratch;
  write(scratch.path() / "download", "the download");
  auto placed = place_or_keep(scratch.path() / "download", scratch.path() / "chosen.txt", {},
                              scratch.path() / "Downloads", {});
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(placed->path, scratch.path() / "chosen.txt");
  EXPECT_FALSE(placed->refused.has_value());
}

TEST(PlaceFile, NamesFitTheFileSystem) {
  const std::string e_acute = "\xc3\xa9";  // two bytes
  struct Case {
    std::string name;
    int number;
    std::string expected;
  };
  const Case cases[] = {
      {"saved.bin", 0, "saved.bin"},
      {"saved.bin", 1, "saved (1).bin"},
      {"saved.bin", 12, "saved (12).bin"},
      {".bashrc", 1, ".bashrc (1)"},
      {"archive", 2, "archive (2)"},
      // The whole extension stays together; a lone final dot is no extension.
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"ARCHIVE.TAR.XZ", 2, "ARCHIVE (2).TAR.XZ"},
      {"notes.v2.txt", 1, "notes.v2 (1).txt"},
      {"report.", 1, "report (1)"},
      {".tar.gz", 1, ".tar (1).gz"},
      {std::string(300, 'a') + ".tar.gz", 0, std::string(248, 'a') + ".tar.gz"},
      {std::string(300, 'a') + ".pdf", 0, std::string(251, 'a') + ".pdf"},
      {std::string(300, 'a') + ".pdf", 3, std::string(247, 'a') + " (3).pdf"},
      // 250 ASCII bytes, then two-byte characters: a character is never cut in two.
      {std::string(250, 'a') + e_acute + e_acute + e_acute + ".txt", 0,
       std::string(250, 'a') + ".txt"},
      {std::string(249, 'a') + e_acute + e_acute + e_acute + ".txt", 0,
       std::string(249, 'a') + e_acute + ".txt"},
      // An "extension" of more than half the length is part of the name.
      {"a." + std::string(300, 'x'), 0, "a." + std::string(253, 'x')},
      {std::string(255, 'a'), 0, std::string(255, 'a')},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name.substr(0, 20) + "… #" + std::to_string(one.number));
    const std::string named = free_file_name(one.name, one.number);
    EXPECT_EQ(named, one.expected);
    EXPECT_LE(named.size(), kFileNameMaxBytes);
  }
}

// The file to move is the engine's, in the private folder: a link there is not followed.
TEST(PlaceFile, RefusesALinkAsTheFileToMove) {
  TempDir scratch;
  write(scratch.path() / "elsewhere", "not the download");
  fs::create_symlink(scratch.path() / "elsewhere", scratch.path() / "download");

  auto placed = place_file(scratch.path() / "download", scratch.path() / "chosen.txt", {});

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
        auto placed = place_file(source, scratch.path() / "chosen.txt", {});
        std::fprintf(stderr, "%s\n", placed ? "placed" : placed.error().c_str());
        std::_Exit(placed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "writing the download: the system took none of the 12 bytes left to write");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
}  // namespace vorlan::webview::gtk
