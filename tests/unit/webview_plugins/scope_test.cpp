// The fs plugin's scope and its files: only paths chosen in a save dialog of the window, opened
// without following links, written whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/child_outcome.h"
#include "support/file_text.h"
#include "support/system_call_answer.h"
#include "support/temp_dir.h"
#include "webview/backend.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/file_resources.h"

namespace vorlan::webview::plugins {
namespace {

namespace fs = std::filesystem;

using testing_support::file_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Sorted, because a directory is listed in no particular order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test starts with window main_ and one path recorded for it, docs/report.csv in a temporary
// folder of its own. Only the folder exists at that point: a test that needs a file, a link or a
// pipe at chosen_ makes it itself.
class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes first, since add refuses a path whose folder does not exist.
    fs::create_directory(dir_ / "docs");
    chosen_ = (dir_ / "docs" / "report.csv").string();
    ASSERT_TRUE(scope_->add(main_, chosen_).has_value());
  }
  std::shared_ptr<Window> window(std::string label) {
    // Each call makes a new window object, so two calls with the same label give two different
    // windows to the scope.
    return std::make_shared<Window>(std::move(label), nullptr);
  }
  std::shared_ptr<Webview> webview_of(const std::shared_ptr<Window>& window) {
    return std::make_shared<Webview>(window->label(), window, nullptr);
  }

  testing_support::TempDir scratch_;
  // Taken from scratch_, so it has to stay declared after it: members are initialised in the order
  // of their declaration.
  const fs::path dir_ = scratch_.path();
  std::string chosen_;
  std::shared_ptr<Window> main_ = window("main");
  std::shared_ptr<ChosenPaths> scope_ = std::make_shared<ChosenPaths>();
};

TEST_F(Scope, OnlyTheExactPathChosenInThisWindowIsAccepted) {
  const std::string docs = (dir_ / "docs").string();
  struct Case {
    std::string path;
    std::string refusal;  // empty: accepted
  };
  // The path is compared as text, not by the file it leads to: docs//report.csv would reach the
  // same file and is refused all the same. In the last case a C string would end at the NUL and
  // look just like the chosen path.
  const std::vector<Case> cases{
      {chosen_, ""},
      {"", "the path is empty"},
      {"report.csv", "is relative"},
      {"docs/report.csv", "is relative"},
      {"./report.csv", "is relative"},
      {docs + "/../docs/report.csv", "has a \".\" or \"..\" part"},
      {docs + "/./report.csv", "has a \".\" or \"..\" part"},
      {docs + "/report.csv/..", "has a \".\" or \"..\" part"},
      {docs + "//report.csv", "was not chosen in a save dialog of this window"},
      {docs + "/REPORT.csv", "was not chosen in a save dialog of this window"},
      {docs + "/report.csv/", "was not chosen in a save dialog of this window"},
      {docs + "/report.csv.bak", "was not chosen in a save dialog of this window"},
      {docs, "was not chosen in a save dialog of this window"},
      {"/etc/passwd", "was not chosen in a save dialog of this window"},
      {chosen_ + std::string(1, '\0') + "x", "holds a NUL character"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.path);
    auto found = scope_->find(main_, one.path);
    if (one.refusal.empty()) {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_EQ(found->path, chosen_);
      EXPECT_EQ(found->folder, docs);
      EXPECT_EQ(found->name, "report.csv");
    } else {
      ASSERT_FALSE(found.has_value());
      EXPECT_NE(found.error().find(one.refusal), std::string::npos) << found.error();
      // Whatever the particular reason, each refusal also tells the caller which paths are
      // accepted.
      EXPECT_NE(found.error().find("only a path chosen in a save dialog"), std::string::npos);
    }
  }
}

TEST_F(Scope, APathChosenInOneWindowIsNotAcceptedInAnother) {
  // Another window, even one with the same label (the first closed and a new one opened).
  EXPECT_FALSE(scope_->find(window("other"), chosen_).has_value());
  EXPECT_FALSE(scope_->find(window("main"), chosen_).has_value());
  EXPECT_FALSE(scope_->find(nullptr, chosen_).has_value());
  // The refused lookups before this one left the record of the right window as it was.
  EXPECT_TRUE(scope_->find(main_, chosen_).has_value());
}

TEST_F(Scope, OnlyAbsoluteFilePathsInFoldersThatExistAreRecorded) {
  EXPECT_FALSE(scope_->add(main_, "relative.txt").has_value());
  // With a slash at the end the path names a folder and leaves no file name to record.
  EXPECT_FALSE(scope_->add(main_, (dir_ / "docs/").string()).has_value());
  auto missing = scope_->add(main_, (dir_ / "nowhere" / "x.txt").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file or directory (os error 2)"), std::string::npos)
      << missing.error();
}

TEST_F(Scope, WriteFileWritesExactlyTheBytesAndReplacesWhatWasThere) {
  FileResources files(scope_);
  // Each byte value once, NUL and line ends among them, so that any conversion of text or a stop
  // at a NUL would show.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(files.write_file(main_, chosen_, all).has_value());
  EXPECT_EQ(file_text(chosen_), std::string(all.begin(), all.end()));
  // Shorter than the 256 bytes before it: writing over them without replacing the file would leave
  // 251 old bytes after the new text.
  ASSERT_TRUE(files.write_file(main_, chosen_, bytes_of("short")).has_value());
  EXPECT_EQ(file_text(chosen_), "short");
  ASSERT_TRUE(files.write_file(main_, chosen_, {}).has_value());
  EXPECT_EQ(file_text(chosen_), "");
}

TEST_F(Scope, NothingOutsideTheScopeIsCreated) {
  FileResources files(scope_);
  // The chosen file was never made, so this count is 0 and has to stay so.
  const auto before = std::distance(fs::directory_iterator(dir_ / "docs"), {});
  for (const std::string& path :
       {(dir_ / "docs" / "other.csv").string(),
        (dir_ / "docs" / ".." / "docs" / "report2.csv").string(), std::string("report.csv")}) {
    EXPECT_FALSE(files.write_file(main_, path, bytes_of("x")).has_value()) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "docs"), {}), before);
  // A relative path would have ended up in the working directory of the test program, outside the
  // folder counted above.
  EXPECT_FALSE(fs::exists("report.csv"));
}

TEST_F(Scope, ALinkPlantedAtTheChosenPathIsRefusedAndItsTargetKept) {
  // The target lies outside docs, where a write through the link would reach a file nobody chose.
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, chosen_);
  FileResources files(scope_);
  auto written = files.write_file(main_, chosen_, bytes_of("overwritten"));
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("is a symbolic link"), std::string::npos) << written.error();
  EXPECT_FALSE(files.open(nullptr, main_, chosen_, {.append = true}).has_value());
  EXPECT_EQ(file_text(target), "keep me");
  // A dangling link is not followed into creating its target either.
  fs::remove(chosen_);
  fs::create_symlink(dir_ / "created-through-link.txt", chosen_);
  EXPECT_FALSE(files.write_file(main_, chosen_, bytes_of("x")).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "created-through-link.txt"));
}

TEST_F(Scope, AFolderSwappedAfterChoosingIsRefused) {
  // The path's text still matches the record after the swap. What gives it away is that docs now
  // leads to another folder than the one there when the path was chosen.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::rename(dir_ / "docs", dir_ / "docs-moved");
  fs::create_directory_symlink(elsewhere, dir_ / "docs");
  FileResources files(scope_);
  auto written = files.write_file(main_, chosen_, bytes_of("x"));
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("is no longer the one chosen"), std::string::npos)
      << written.error();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Looked at, not opened: a pipe without a reader would hold an ordinary open for ever, and opening
// a device can already do something.
TEST_F(Scope, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  FileResources files(scope_);
  auto webview = webview_of(main_);
  const std::string refusal = "\"" + chosen_ + "\" is not a regular file; nothing was written";
  // An ASSERT that fails in here leaves only the lambda; the test itself goes on.
  auto refused_both_ways = [&] {
    auto whole = files.write_file(main_, chosen_, bytes_of("x"));
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error(), refusal);
    auto opened = files.open(webview, main_, chosen_, {.write = true, .create = true});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), refusal);
  };
  ASSERT_EQ(::mkfifo(chosen_.c_str(), 0600), 0);
  refused_both_ways();
  // O_NONBLOCK lets the reading end open at once although nobody writes. With a reader present, an
  // open for writing would succeed straight away, so the second round shows that the refusal does
  // not depend on the pipe having no reader.
  const int reader = ::open(chosen_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  refused_both_ways();
  char byte;
  // End of file, not data: neither attempt put a byte into the pipe.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // no writer ever came
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(chosen_));
  fs::remove(chosen_);
  fs::create_directory(chosen_);
  refused_both_ways();
  EXPECT_TRUE(fs::is_directory(chosen_));
}

TEST_F(Scope, OpenWriteAndCloseAppendInSteps) {
  std::ofstream(chosen_) << "head;";
  FileResources files(scope_);
  auto webview = webview_of(main_);
  auto id = files.open(webview, main_, chosen_, {.append = true});
  ASSERT_TRUE(id.has_value()) << id.error();
  // value_or(0) turns a refused write into a count of 0, which then fails the comparison with the
  // 4 bytes of "one;".
  EXPECT_EQ(files.write(webview, *id, bytes_of("one;")).value_or(0), 4u);
  EXPECT_EQ(files.write(webview, *id, bytes_of("two")).value_or(0), 3u);
  ASSERT_TRUE(files.close(webview, *id).has_value());
  EXPECT_EQ(file_text(chosen_), "head;one;two");
  // Closed: the id is gone.
  auto again = files.write(webview, *id, bytes_of("x"));
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().find("no file is open under the resource id"), std::string::npos);
  EXPECT_FALSE(files.close(webview, *id).has_value());

  // Write with truncate starts over; without create a missing file is not made.
  auto fresh = files.open(webview, main_, chosen_, {.write = true, .truncate = true});
  ASSERT_TRUE(fresh.has_value());
  // The closed file's id is not given out again for the next one, so a late call with the old id
  // cannot reach the new file.
  EXPECT_NE(*fresh, *id);
  ASSERT_TRUE(files.write(webview, *fresh, bytes_of("new")).has_value());
  ASSERT_TRUE(files.close(webview, *fresh).has_value());
  EXPECT_EQ(file_text(chosen_), "new");
  fs::remove(chosen_);
  EXPECT_FALSE(files.open(webview, main_, chosen_, {.write = true}).has_value());
  EXPECT_FALSE(fs::exists(chosen_));
  ASSERT_TRUE(files.open(webview, main_, chosen_, {.write = true, .create = true}).has_value());
  EXPECT_TRUE(fs::exists(chosen_));
}

TEST_F(Scope, OpenOptionsMustMakeSense) {
  struct Case {
    OpenOptions options;
    bool accepted;
  };
  // Either write or append is required; create and truncate only modify them. Truncate needs
  // write, so truncate with append alone is refused, while create goes with either.
  const std::vector<Case> cases{
      {{}, false},
      {{.create = true}, false},
      {{.truncate = true}, false},
      {{.truncate = true, .append = true}, false},
      {{.write = true}, true},
      {{.append = true}, true},
      {{.write = true, .create = true, .truncate = true}, true},
      {{.create = true, .append = true}, true},
  };
  for (const Case& one : cases) {
    // A failure prints the options as four digits in the order write, create, truncate, append:
    // 0011 is truncate with append.
    EXPECT_EQ(check_open_options(one.options).has_value(), one.accepted)
        << one.options.write << one.options.create << one.options.truncate << one.options.append;
  }
}

TEST_F(Scope, OpenFilesBelongToTheirWebViewAndGoWithTheirWindow) {
  FileResources files(scope_);
  auto webview = webview_of(main_);
  auto other_window = window("other");
  auto stranger = webview_of(other_window);
  auto id = files.open(webview, main_, chosen_, {.write = true, .create = true});
  ASSERT_TRUE(id.has_value());
  // The stranger uses the right id and is still refused: knowing the number is not enough, the
  // file has to belong to the web view that asks.
  EXPECT_FALSE(files.write(stranger, *id, bytes_of("x")).has_value());
  EXPECT_FALSE(files.close(stranger, *id).has_value());
  EXPECT_FALSE(files.write(nullptr, *id, bytes_of("x")).has_value());
  EXPECT_EQ(files.open_count(), 1u);

  // Closing a window in which nothing was opened must leave the files of the others alone.
  files.close_window(other_window);
  EXPECT_EQ(files.open_count(), 1u);
  files.close_window(main_);
  EXPECT_EQ(files.open_count(), 0u);
  EXPECT_FALSE(files.write(webview, *id, bytes_of("x")).has_value());

  // A web view that has gone leaves nothing open once the next file is opened.
  auto short_lived = webview_of(main_);
  ASSERT_TRUE(files.open(short_lived, main_, chosen_, {.write = true}).has_value());
  short_lived.reset();
  ASSERT_TRUE(files.open(webview, main_, chosen_, {.write = true}).has_value());
  // Two files were opened since the count was 0. Only the second is left, because opening it
  // dropped the one whose web view was gone.
  EXPECT_EQ(files.open_count(), 1u);
}

TEST_F(Scope, AWebViewHoldsALimitedNumberOfOpenFiles) {
  FileResources files(scope_);
  auto webview = webview_of(main_);
  // The same path each time: the limit counts open files, not different paths. The first round
  // creates the file.
  for (std::size_t i = 0; i < FileResources::kMaxOpenFiles; ++i) {
    ASSERT_TRUE(files.open(webview, main_, chosen_, {.write = true, .create = true}).has_value());
  }
  auto refused = files.open(webview, main_, chosen_, {.write = true});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("close one first"), std::string::npos);
  // Another web view has its own allowance.
  auto other_window = window("other");
  // The path has to be recorded for this window too, or the open would be refused for the scope
  // and tell nothing about the limit.
  ASSERT_TRUE(scope_->add(other_window, chosen_).has_value());
  EXPECT_TRUE(files.open(webview_of(other_window), other_window, chosen_, {.write = true}));
}

// A write that the system cuts short is a rejection with the system's text, not a success.
TEST_F(Scope, AFailedWriteIsRejectedWithTheSystemsText) {
  FileResources files(scope_);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the size limit the system sends SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with EFBIG (27) instead, the error this test is about.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since a process without privileges could not raise the hard
  // one again. The old text (20 bytes) fits below 1024 bytes; the new one (4096) does not.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::ofstream(chosen_) << "the report as it was";
  // The limit and the signal are put back right after this call, before any ASSERT can leave the
  // test, because they hold for the whole process and would spoil later tests.
  auto written = files.write_file(main_, chosen_, std::vector<std::uint8_t>(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot write \"" + chosen_ + "\": File too large (os error 27)");
  // The file keeps what it held, and nothing is left beside it.
  EXPECT_EQ(file_text(chosen_), "the report as it was");
  // The listing would also show an unfinished new file left in the folder by the failed write.
  EXPECT_EQ(names_in(dir_ / "docs"), std::vector<std::string>{"report.csv"});
}

// A write that takes nothing without an error (some file systems and special files answer so) is
// a failure, not a reason to ask again for ever. In a child process, which a watchdog ends if it
// spins, the system is made to answer 0 to every write on the open file.
TEST_F(Scope, AWriteThatTakesNothingFailsInsteadOfSpinning) {
  // In this style the child runs the test program anew instead of going on from a bare fork, which
  // matters once the parent has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 0 for the expected failure, 1 for a write reported as
  // done, 2 when the setup did not work. A write that spins is ended by the alarm's signal after
  // 10 seconds, which is no exit code and so fails too. The message on stderr is matched as a
  // pattern; its 4 bytes are those of "lost".
  EXPECT_EXIT(
      {
        FileResources files(scope_);
        auto webview = webview_of(main_);
        auto id = files.open(webview, main_, chosen_, {.write = true, .create = true});
        if (!id ||
            !testing_support::make_writes_on_take_nothing(testing_support::descriptor_of(chosen_)))
          std::_Exit(2);
        ::alarm(10);
        auto written = files.write(webview, *id, bytes_of("lost"));
        std::fprintf(stderr, "%s\n", written ? "written" : written.error().c_str());
        std::_Exit(written ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "cannot write \".*report.csv\": the system took none of the 4 bytes left to write");
}

// Another name of the chosen file's content (a hard link, planted or old) keeps that content.
TEST_F(Scope, AWholeWriteReplacesTheChosenNameOnly) {
  std::ofstream(chosen_) << "shared content";
  const fs::path other_name = dir_ / "other-name.csv";
  fs::create_hard_link(chosen_, other_name);
  FileResources files(scope_);
  auto written = files.write_file(main_, chosen_, bytes_of("new report"));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(file_text(chosen_), "new report");
  EXPECT_EQ(file_text(other_name), "shared content");
  // Down from 2 names to 1: the chosen name now leads to a new file, and the old content was not
  // written in place.
  EXPECT_EQ(fs::hard_link_count(other_name), 1u);
  EXPECT_EQ(names_in(dir_ / "docs"), std::vector<std::string>{"report.csv"});
}

TEST_F(Scope, AWholeWriteKeepsThePermissionsOfTheFileItReplaces) {
  FileResources files(scope_);
  // None of these is 0644, which a new file gets under the common umask of 022, so a replacement
  // that did not take over the mode would show.
  for (const mode_t mode : {0600, 0640, 0755, 0660}) {
    fs::remove(chosen_);
    std::ofstream(chosen_) << "before";
    // Set by chmod and not at creation, where the umask would take bits away.
    ASSERT_EQ(::chmod(chosen_.c_str(), mode), 0);
    ASSERT_TRUE(files.write_file(main_, chosen_, bytes_of("after")).has_value());
    struct stat now {};
    ASSERT_EQ(::stat(chosen_.c_str(), &now), 0);
    // 07777 keeps the permission bits with set-id and sticky, and drops the file type that st_mode
    // also holds.
    EXPECT_EQ(now.st_mode & 07777, mode);
    EXPECT_EQ(file_text(chosen_), "after");
  }
  // A new file has the mode any new file gets here.
  fs::remove(chosen_);
  // The umask can be read only by setting it, so it is changed for a moment and put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(files.write_file(main_, chosen_, bytes_of("new")).has_value());
  struct stat created {};
  ASSERT_EQ(::stat(chosen_.c_str(), &created), 0);
  // With a umask of 022 this is 0644.
  EXPECT_EQ(created.st_mode & 07777, 0666 & ~mask);
}

// A file opened in steps is written in place, where every name of it would see the writes.
TEST_F(Scope, AFileWithOtherNamesIsNotOpenedForWriting) {
  std::ofstream(chosen_) << "shared content";
  const fs::path other_name = dir_ / "other-name.csv";
  fs::create_hard_link(chosen_, other_name);
  FileResources files(scope_);
  auto webview = webview_of(main_);
  // Truncation is among them because an open that truncated before counting the names would
  // already have emptied the other one. The contents compared after the loop show that the refusal
  // came first.
  for (const OpenOptions& options :
       {OpenOptions{.write = true}, OpenOptions{.write = true, .truncate = true},
        OpenOptions{.append = true}, OpenOptions{.create = true, .append = true}}) {
    auto opened = files.open(webview, main_, chosen_, options);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "\"" + chosen_ +
                                  "\" is one of 2 names of the same file (hard links), and "
                                  "writing it would change what the others hold; nothing was "
                                  "written");
  }
  EXPECT_EQ(files.open_count(), 0u);
  EXPECT_EQ(file_text(other_name), "shared content");
  EXPECT_EQ(file_text(chosen_), "shared content");
}

// Whatever the save dialog answered, the kernel's settings and devices are not written.
TEST_F(Scope, FilesOfTheKernelAreNotWritten) {
  // A setting of this very process: the 1000 that the test tries to write would make it the
  // kernel's first choice to end when memory runs out. Its value is read before and after to see
  // that no attempt got through.
  std::ifstream score_file("/proc/self/oom_score_adj");
  std::string score_before;
  score_file >> score_before;
  struct Case {
    std::string path;
    std::string refusal;
  };
  const std::string settings =
      " file system, whose files are settings of the system and not documents; nothing was "
      "written";
  // The second file does not exist, so its refusal has to come from the file system its folder is
  // on. /dev/null is refused for its type instead, as a device.
  const std::vector<Case> cases{
      {"/proc/self/oom_score_adj",
       "\"/proc/self/oom_score_adj\" is on the kernel's proc" + settings},
      {"/proc/self/a-new-file", "\"/proc/self/a-new-file\" is on the kernel's proc" + settings},
      {"/sys/devices/system/cpu/online",
       "\"/sys/devices/system/cpu/online\" is on the kernel's sysfs" + settings},
      {"/dev/null", "\"/dev/null\" is not a regular file; nothing was written"},
  };
  FileResources files(scope_);
  auto webview = webview_of(main_);
  for (const Case& one : cases) {
    SCOPED_TRACE(one.path);
    // Recording these paths succeeds, as it would after a save dialog; the refusal comes only when
    // they are to be written.
    ASSERT_TRUE(scope_->add(main_, one.path).has_value());
    auto whole = files.write_file(main_, one.path, bytes_of("1000"));
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error(), one.refusal);
    for (const OpenOptions& options :
         {OpenOptions{.write = true, .create = true}, OpenOptions{.append = true}}) {
      auto opened = files.open(webview, main_, one.path, options);
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), one.refusal);
    }
  }
  EXPECT_EQ(files.open_count(), 0u);
  std::string score_after;
  std::ifstream("/proc/self/oom_score_adj") >> score_after;
  EXPECT_EQ(score_after, score_before);
}

}  // namespace
}  // namespace vorlan::webview::plugins
