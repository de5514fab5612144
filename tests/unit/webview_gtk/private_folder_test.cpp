/*
 * Calls private_folder on real folders and checks which path it gives back and what then stands on
 * disk. One test makes a folder, changes something at its name and calls again with the first
 * result, which is then either kept or replaced by a new folder. The other calls once, with the
 * user's own folder in varying states, and looks at whether the result lands there, in the shared
 * folder or nowhere. Both run a table of cases, each in a temporary folder of its own, and leave
 * out those that need another user's files when not run as root.
 */
#include "webview/gtk/private_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorlan::webview::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "vorlan-chooser-";
// Serves as both user id and group id in give_away. The cases that call it run as root, whose id
// is 0, so this id is never the caller's own.
constexpr uid_t kOtherUser = 65534;

// Gives `path` (not what a link there leads to) to another user; only root may.
void give_away(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
}

// A new folder of this user's own as private_folder makes it: empty, mode 0700, a folder itself,
// under a new name in `parent`.
void expect_made_in(const fs::path& made, const fs::path& parent) {
  EXPECT_EQ(made.parent_path(), parent);
  EXPECT_TRUE(made.filename().string().starts_with(kPrefix)) << made;
  // symlink_status does not follow a link, so a link to a proper folder fails here, while the
  // status below would look through it.
  EXPECT_EQ(fs::symlink_status(made).type(), fs::file_type::directory) << made;
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  EXPECT_TRUE(fs::is_empty(made)) << made;
}

// What may have happened at the folder's name since it was made: another user can make a name in
// the shared temporary folder once a cleaner has removed the folder.
TEST(PrivateFolder, IsKeptWhileOnlyThisUserCanChangeItAndMadeAnewOtherwise) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder, const fs::path& scratch)> meanwhile;
    fs::file_type left_at_name;  // what stands at the name after the call: it is never touched
    bool kept;
    bool needs_root = false;  // to give a file to another user
  };
  const std::vector<Case> cases{
      {"left as it was", [](const fs::path&, const fs::path&) {}, fs::file_type::directory, true},
      {"removed by a cleaner", [](const fs::path& folder, const fs::path&) { fs::remove(folder); },
       fs::file_type::not_found, false},
      {"removed, and a link to a folder of this user's put at its name",
       [](const fs::path& folder, const fs::path& scratch) {
         fs::remove(folder);
         fs::create_directory(scratch / "elsewhere");
         // With mode 0700 and this user as owner the target would pass by itself, so the refusal
         // has to come from the link.
         fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scratch / "elsewhere", folder);
       },
       fs::file_type::symlink, false},
      {"removed, and a file put at its name",
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder);
         std::ofstream(folder) << "not a folder";
       },
       fs::file_type::regular, false},
      {"made writable by its group",
       [](const fs::path& folder, const fs::path&) {
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
       },
       fs::file_type::directory, false},
      {"made writable by everyone, with the sticky bit",
       [](const fs::path& folder, const fs::path&) {
         // Gives mode 01777. The sticky bit keeps others from removing what is not theirs, but
         // they can still make names in the folder, so it is not kept.
         fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
       },
       fs::file_type::directory, false},
      {"removed, and a folder of another user's put at its name",
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder);
         fs::create_directory(folder);
         // The mode is set to what private_folder gives, so that the owner alone sets this folder
         // apart from one that is kept.
         fs::permissions(folder, fs::perms::owner_all);
         give_away(folder);
       },
       fs::file_type::directory, false, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    if (one.needs_root && ::geteuid() != 0) {
      std::cerr << "not run without root: " << one.name << "\n";
      continue;
    }
    testing_support::TempDir scratch;
    const fs::path own = scratch.path() / "run";
    const fs::path shared = scratch.path() / "tmp";
    fs::create_directory(own);
    // create_directory leaves the mode to the umask. Were everyone able to write here,
    // private_folder would turn to the shared folder, as the next test shows, and the checks
    // against own below would fail.
    fs::permissions(own, fs::perms::owner_all);
    fs::create_directory(shared);

    const fs::path folder = private_folder({}, own, shared, kPrefix);
    expect_made_in(folder, own);
    one.meanwhile(folder, scratch.path());
    const fs::path again = private_folder(folder, own, shared, kPrefix);

    if (one.kept) {
      EXPECT_EQ(again, folder);
    } else {
      // A new name is wanted even where the old one is free again, as after the cleaner: the last
      // check of the loop then finds nothing at the old name.
      EXPECT_NE(again, folder);
      expect_made_in(again, own);
    }
    EXPECT_EQ(fs::symlink_status(folder).type(), one.left_at_name);
  }
}

// The user's runtime folder is used only where no one else can make a name in it.
TEST(PrivateFolder, IsMadeInTheUsersOwnFolderOnlyWhileThatIsPrivate) {
  enum class Made { in_own, in_shared, nowhere };
  struct Case {
    std::string name;
    std::function<void(const fs::path& own, const fs::path& scratch)> make_own;
    Made made;
    bool shared_exists = true;
    bool needs_root = false;
  };
  const auto folder_of_mode = [](fs::perms mode) {
    // The mode is captured by value, as the parameter is gone by the time the case runs.
    return [mode](const fs::path& own, const fs::path&) {
      fs::create_directory(own);
      fs::permissions(own, mode);
    };
  };
  const std::vector<Case> cases{
      {"a runtime folder of mode 0700", folder_of_mode(fs::perms::owner_all), Made::in_own},
      {"a runtime folder that others may read but not write",
       folder_of_mode(fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read),
       Made::in_own},
      {"no runtime folder", [](const fs::path&, const fs::path&) {}, Made::in_shared},
      {"a runtime folder that everyone may write", folder_of_mode(fs::perms::all), Made::in_shared},
      {"a link to a folder of mode 0700",
       [](const fs::path& own, const fs::path& scratch) {
         fs::create_directory(scratch / "elsewhere");
         fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scratch / "elsewhere", own);
       },
       Made::in_shared},
      {"a runtime folder of another user's",
       [](const fs::path& own, const fs::path&) {
         fs::create_directory(own);
         fs::permissions(own, fs::perms::owner_all);
         // Root could make a folder here all the same, so falling back to the shared one has to
         // come from looking at the owner.
         give_away(own);
       },
       Made::in_shared, true, true},
      {"neither folder", [](const fs::path&, const fs::path&) {}, Made::nowhere, false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    if (one.needs_root && ::geteuid() != 0) {
      std::cerr << "not run without root: " << one.name << "\n";
      continue;
    }
    testing_support::TempDir scratch;
    const fs::path own = scratch.path() / "run";
    const fs::path shared = scratch.path() / "tmp";
    one.make_own(own, scratch.path());
    if (one.shared_exists) fs::create_directory(shared);

    const fs::path made = private_folder({}, own, shared, kPrefix);

    switch (one.made) {
      case Made::in_own:
        expect_made_in(made, own);
        break;
      case Made::in_shared:
        expect_made_in(made, shared);
        break;
      case Made::nowhere:
        // With neither folder there, the answer is an empty path rather than an exception.
        EXPECT_EQ(made, fs::path()) << "made " << made;
        break;
    }
  }
}

}  // namespace
}  // namespace vorlan::webview::gtk
