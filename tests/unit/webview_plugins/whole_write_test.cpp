// A whole write by a user who is not root, in folders and over files set up by root: the chosen
// file is replaced by a new one where that keeps it as it was (owner, group, mode, extended
// attributes), written in place where it does not or where the folder takes no new file, and
// refused where neither is safe.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_outcome.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "webview/backend.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/file_resources.h"

namespace vorlan::webview::plugins {
namespace {

namespace fs = std::filesystem;

using testing_support::file_text;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;  // user and group "nobody"/"nogroup"

// Runs `act` in a child process as user and group `id`, without supplementary groups, and answers
// what it returned (or why it could not run).
std::string as_user(uid_t id, const std::function<std::string()>& act) {
  return testing_support::outcome_in_child([&] {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
                         ::setresuid(id, id, id) == 0;
    return dropped ? act() : "cannot become user " + std::to_string(id);
  });
}

std::map<std::string, std::string> xattrs_of(const fs::path& path) {
  std::map<std::string, std::string> all;
  std::vector<char> names(::llistxattr(path.c_str(), nullptr, 0) + 1);
  const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < length; at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    std::string value(::lgetxattr(path.c_str(), name, nullptr, 0), '\0');
    value.resize(std::max<ssize_t>(0, ::lgetxattr(path.c_str(), name, value.data(), value.size())));
    all[name] = value;
  }
  return all;
}

// What a folder holds, as root sees it: each name with its content, or its link's target.
std::map<std::string, std::string> folder_as_it_is(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    all[entry.path().filename()] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry).string() : file_text(entry.path());
  }
  return all;
}

// A file's metadata as a whole write must keep it.
struct Kept {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::map<std::string, std::string> xattrs;
  bool operator==(const Kept&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Kept& kept) {
    out << "owner " << kept.owner << ", group " << kept.group << ", mode " << std::oct << kept.mode
        << std::dec << ", attributes";
    for (const auto& [name, value] : kept.xattrs) out << " " << name << " (" << value.size() << ")";
    return out;
  }
};

Kept kept_of(const fs::path& path, ino_t& inode) {
  struct stat now {};
  EXPECT_EQ(::lstat(path.c_str(), &now), 0) << path;
  inode = now.st_ino;
  return {now.st_uid, now.st_gid, now.st_mode & 07777, xattrs_of(path)};
}

// An access control list as the kernel keeps it (system.posix_acl_access): user::rw-,
// user:1234:rw-, group::r--, mask::rw-, other::---.
std::string acl_granting_user_1234() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  const Entry entries[] = {
      {0x01, 6, kNoId}, {0x02, 6, 1234}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId},
  };
  const std::uint32_t version = 2;
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

void set_xattr(const fs::path& path, const char* name, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << name << ": " << std::strerror(errno);
}

bool file_system_takes(const fs::path& folder, const char* name, const std::string& value) {
  const fs::path probe = folder / "xattr-probe";
  std::ofstream(probe) << "probe";
  const bool takes = ::setxattr(probe.c_str(), name, value.data(), value.size(), 0) == 0;
  fs::remove(probe);
  return takes;
}

enum class Outcome { kReplaced, kWrittenInPlace, kRefused };

struct Case {
  std::string name;
  uid_t folder_owner;
  mode_t folder_mode;
  uid_t file_owner;
  gid_t file_group;
  mode_t file_mode;
  std::function<void(const fs::path& file)> plant;  // more, done by root before the write
  Outcome outcome;
  std::string refusal = {};           // the whole refusal, PATH standing for the quoted path
  const char* needs_xattr = nullptr;  // skipped where the file system takes no such attribute
};

constexpr std::string_view kOld = "the report as it was";

class WholeWriteAsAUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up other users' files";
    fs::permissions(scratch_.path(), fs::perms(0755));
  }

  // A folder of the scratch folder with report.csv in it holding kOld, both as given.
  fs::path report_in_folder(const std::string& name, uid_t folder_owner, mode_t folder_mode,
                            uid_t file_owner, gid_t file_group, mode_t file_mode,
                            const std::function<void(const fs::path& file)>& plant = {}) {
    const fs::path folder = scratch_.path() / name;
    fs::create_directory(folder);
    const fs::path file = folder / "report.csv";
    std::ofstream(file) << kOld;
    EXPECT_EQ(::chown(file.c_str(), file_owner, file_group), 0);
    EXPECT_EQ(::chmod(file.c_str(), file_mode), 0);
    if (plant) plant(file);
    EXPECT_EQ(::chown(folder.c_str(), folder_owner, folder_owner), 0);
    EXPECT_EQ(::chmod(folder.c_str(), folder_mode), 0);
    return file;
  }

  // `file`, chosen in a save dialog, written whole with `bytes` by user nobody in a child process
  // once `prepare` has run there: "written", the refusal, or why `prepare` failed.
  std::string write_as_nobody(const fs::path& file, std::string_view bytes,
                              const std::function<std::string()>& prepare = {}) {
    auto scope = std::make_shared<ChosenPaths>();
    auto window = std::make_shared<Window>("main", nullptr);
    EXPECT_TRUE(scope->add(window, file.string()).has_value());
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return as_user(kNobody, [&] {
      if (std::string failed = prepare ? prepare() : ""; !failed.empty()) return failed;
      FileResources files(scope);
      auto written = files.write_file(window, file.string(), data);
      return written ? std::string("written") : written.error();
    });
  }

  testing_support::TempDir scratch_;
};

TEST_F(WholeWriteAsAUser, KeepsTheFileAsItWasOrWritesInPlaceOrRefuses) {
  const std::string kNew = "the new report";
  const auto hard_link = [](const fs::path& file) {
    fs::create_hard_link(file, file.parent_path() / "second-name.csv");
  };
  const auto symbolic_link = [](const fs::path& file) {
    const fs::path victim = file.parent_path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
    fs::permissions(victim, fs::perms(0666));
    fs::remove(file);
    fs::create_symlink("victim.txt", file);
  };
  const std::vector<Case> cases{
      {"a writable file in a read-only folder", kRoot, 0555, kNobody, kNobody, 0644, nullptr,
       Outcome::kWrittenInPlace},
      {"the user's own file in a sticky folder", kRoot, 01777, kNobody, kNobody, 0644, nullptr,
       Outcome::kReplaced},
      {"another user's file that the user may write, in a sticky folder", kRoot, 01777, kRoot,
       kRoot, 0666, nullptr, Outcome::kWrittenInPlace},
      {"another user's file that the user may write, in the user's folder", kNobody, 0755, kRoot,
       kRoot, 0666, nullptr, Outcome::kWrittenInPlace},
      {"the user's file of a group the user is not in", kNobody, 0755, kNobody, kRoot, 0664,
       nullptr, Outcome::kWrittenInPlace},
      {"a file with an extended attribute", kNobody, 0755, kNobody, kNobody, 0644,
       [](const fs::path& file) { set_xattr(file, "user.origin", "unit 7"); }, Outcome::kReplaced,
       "", "user.origin"},
      {"a file with an access control list", kNobody, 0755, kNobody, kNobody, 0640,
       [](const fs::path& file) {
         set_xattr(file, "system.posix_acl_access", acl_granting_user_1234());
       },
       Outcome::kReplaced, "", "system.posix_acl_access"},
      {"a file without the access control list that its folder gives new files", kNobody, 0755,
       kNobody, kNobody, 0644,
       [](const fs::path& file) {
         set_xattr(file.parent_path(), "system.posix_acl_default", acl_granting_user_1234());
       },
       Outcome::kReplaced, "", "system.posix_acl_access"},
      {"an extended attribute that the user cannot read", kNobody, 0755, kNobody, kNobody, 0200,
       [](const fs::path& file) { set_xattr(file, "user.origin", "unit 7"); },
       Outcome::kWrittenInPlace, "", "user.origin"},
      {"a planted hard link in a read-only folder", kRoot, 0555, kNobody, kNobody, 0644, hard_link,
       Outcome::kRefused,
       "PATH is one of 2 names of the same file (hard links), and writing it would change what the "
       "others hold; nothing was written"},
      {"a planted symbolic link in a read-only folder", kRoot, 0555, kNobody, kNobody, 0644,
       symbolic_link, Outcome::kRefused,
       "PATH is a symbolic link, which is not followed; nothing was written"},
      {"a new file in a read-only folder", kRoot, 0555, kNobody, kNobody, 0644,
       [](const fs::path& file) { fs::remove(file); }, Outcome::kRefused,
       "cannot create a file beside PATH: Permission denied (os error 13)"},
      {"a file the user may not write, in the user's folder", kNobody, 0755, kRoot, kRoot, 0644,
       nullptr, Outcome::kRefused, "cannot open PATH: Permission denied (os error 13)"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& one = cases[i];
    SCOPED_TRACE(one.name);
    if (one.needs_xattr &&
        !file_system_takes(scratch_.path(), one.needs_xattr, acl_granting_user_1234())) {
      std::printf("skipped \"%s\": the file system takes no %s\n", one.name.c_str(),
                  one.needs_xattr);
      continue;
    }
    const fs::path file =
        report_in_folder(std::to_string(i), one.folder_owner, one.folder_mode, one.file_owner,
                         one.file_group, one.file_mode, one.plant);
    const fs::path folder = file.parent_path();
    const auto before = folder_as_it_is(folder);
    ino_t inode_before = 0;
    const Kept kept_before = fs::exists(file) ? kept_of(file, inode_before) : Kept{};
    const std::string outcome = write_as_nobody(file, kNew);

    auto expected = before;
    if (one.outcome == Outcome::kRefused) {
      std::string refusal = one.refusal;
      refusal.replace(refusal.find("PATH"), 4, "\"" + file.string() + "\"");
      EXPECT_EQ(outcome, refusal);
    } else {
      EXPECT_EQ(outcome, "written");
      expected["report.csv"] = kNew;
      ino_t inode_after = 0;
      EXPECT_EQ(kept_of(file, inode_after), kept_before);
      if (one.outcome == Outcome::kReplaced) {
        EXPECT_NE(inode_after, inode_before) << "written in place, where a new file keeps all";
      } else {
        EXPECT_EQ(inode_after, inode_before) << "replaced by a file that does not keep all";
      }
    }
    EXPECT_EQ(folder_as_it_is(folder), expected);
  }
}

// What a write in place that fails leaves behind (the README says so): the start of the new
// content, the rest lost with the old.
TEST_F(WholeWriteAsAUser, AFailedWriteInPlaceLeavesTheFileCutShort) {
  const fs::path file = report_in_folder("read-only", kRoot, 0555, kNobody, kNobody, 0644);
  const std::string outcome = write_as_nobody(file, std::string(4096, 'x'), [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{1024, 1024};
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? "" : "no file size limit";
  });
  EXPECT_EQ(outcome, "cannot write \"" + file.string() + "\": File too large (os error 27)");
  EXPECT_EQ(file_text(file), std::string(1024, 'x'));
}

// Only a folder that refuses the writer leads to a write in place. Where the new file cannot be
// made for another reason (here no descriptor is left for it; a full disk alike), the old one is
// left as it was.
TEST_F(WholeWriteAsAUser, ANewFileThatCannotBeMadeForOtherReasonsLeavesTheOldOneAsItWas) {
  const fs::path file = report_in_folder("own", kNobody, 0755, kNobody, kNobody, 0644);
  const std::string outcome = write_as_nobody(file, "the new report", [] {
    // Room for two more descriptors, the folder's and the file's: up to the second free one.
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(first);
    ::close(second);
    if (first < 0 || second < 0) return "no two free descriptors";
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(second) + 1;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "no descriptor limit";
  });
  EXPECT_EQ(outcome, "cannot create a file beside \"" + file.string() +
                         "\": Too many open files (os error 24)");
  EXPECT_EQ(file_text(file), kOld);
  EXPECT_EQ(folder_as_it_is(file.parent_path()).size(), 1u);
}

}  // namespace
}  // namespace vorlan::webview::plugins
