// The crash report: its text, its file, the once-set path, and the hook chain in a real process.

#include "shell/crash_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/context_thread.h"
#include "shell_fixture.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/holding_child.h"
#include "system/owner_lock.h"

namespace vorlan::shell {
namespace {

namespace fs = std::filesystem;
using testing_support::run_child;

using testing_support::file_text;
using testing_support::HoldingChild;

TEST(CrashReportText, HeaderLocationMessage) {
  const auto here = std::source_location::current();
  const PanicInfo info(std::string("the queue broke"), here);
  EXPECT_EQ(crash_report_text(info), "C++ panic in the VORLAN native library at " +
                                         std::string(here.file_name()) + ":" +
                                         std::to_string(here.line()) + ":" +
                                         std::to_string(here.column()) + "\n\nthe queue broke\n");
}

TEST(CrashReportText, WithoutLocationOrText) {
  EXPECT_EQ(crash_report_text(PanicInfo(std::string("plain"), std::nullopt)),
            "C++ panic in the VORLAN native library\n\nplain\n");
  EXPECT_EQ(crash_report_text(PanicInfo(42, std::nullopt)),
            "C++ panic in the VORLAN native library\n\n(no message)\n");
  EXPECT_EQ(crash_report_text(PanicInfo(std::string(), std::nullopt)),
            "C++ panic in the VORLAN native library\n\n\n");
}

TEST(CrashReportFile, CreatesMissingDirectoriesAndReplacesTheLastReport) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "data" / "app" / "crash" / "last-crash.txt";
  write_crash_report_file(path, "a long first report\nwith two lines\n");
  EXPECT_EQ(file_text(path), "a long first report\nwith two lines\n");
  write_crash_report_file(path, "second\n");
  EXPECT_EQ(file_text(path), "second\n");
}

TEST(CrashReportFile, LeavesWhatIsNotARegularFileAlone) {
  testing::TempDir dir;
  // A pipe with no reader would hold the panicking thread for ever if it were opened to write.
  const fs::path fifo = dir.path() / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_crash_report_file(fifo, "report\n");
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path directory = dir.path() / "dir.txt";
  fs::create_directory(directory);
  write_crash_report_file(directory, "report\n");
  EXPECT_TRUE(fs::is_directory(directory));

  // A link is not written through: neither it nor the file it leads to changes.
  const fs::path elsewhere = dir.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "not a report";
  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink(elsewhere, link);
  write_crash_report_file(link, "report\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_text(elsewhere), "not a report");

  // A file where the crash directory should be: nothing is written, nothing raised.
  std::ofstream(dir.path() / "crash") << "in the way";
  write_crash_report_file(dir.path() / "crash" / "last-crash.txt", "report\n");
  EXPECT_EQ(file_text(dir.path() / "crash"), "in the way");
}

// A piece of a report that another process is writing, holding its lock; killed, it is what a
// process that died while writing leaves.
std::string piece_being_written(const fs::path& piece) {
  const int fd = ::open(piece.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || !system::take_owner_lock(fd)) return "";
  return piece.string();  // the descriptor stays open, with its lock, until the child is killed
}

// The pieces that ended processes left beside the report go; those being written, the report
// itself and whatever is not such a piece stay, and no link is followed nor pipe waited for.
TEST(CrashReportFile, TheSweepRemovesOnlyPiecesLeftByEndedProcesses) {
  testing::TempDir dir;
  const fs::path crash = dir.path() / "crash";
  const fs::path report = crash / "last-crash.txt";
  fs::create_directories(crash);
  std::ofstream(report) << "the last report";
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep me";

  HoldingChild writing([&] { return piece_being_written(crash / "last-crash.txt.11-11.partial"); });
  HoldingChild died([&] { return piece_being_written(crash / "last-crash.txt.12-12.partial"); });
  died.kill();
  std::ofstream(crash / "last-crash.txt.13-13-2.partial") << "never locked";
  std::ofstream(crash / "other.txt.14-14.partial") << "another file's";
  std::ofstream(crash / "last-crash.txt.15-15.partial.bak") << "a copy";
  ASSERT_EQ(::mkfifo((crash / "last-crash.txt.16-16.partial").c_str(), 0600), 0);
  fs::create_symlink(victim, crash / "last-crash.txt.17-17.partial");
  fs::create_directory(crash / "last-crash.txt.18-18.partial");

  struct Case {
    std::string what;
    fs::path path;
    bool kept;
  };
  const Case cases[] = {
      {"being written by a live process", writing.text(), true},
      {"left by a process that died writing it", died.text(), false},
      {"left unlocked, by a process of an older version", crash / "last-crash.txt.13-13-2.partial",
       false},
      {"the report", report, true},
      {"another file's piece", crash / "other.txt.14-14.partial", true},
      {"not ending in .partial", crash / "last-crash.txt.15-15.partial.bak", true},
      {"a pipe", crash / "last-crash.txt.16-16.partial", true},
      {"a link", crash / "last-crash.txt.17-17.partial", true},
      {"a folder", crash / "last-crash.txt.18-18.partial", true},
  };
  for (const Case& one : cases) ASSERT_FALSE(one.path.empty()) << one.what;

  remove_abandoned_crash_report_parts(report);

  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    EXPECT_EQ(fs::exists(fs::symlink_status(one.path)), one.kept);
  }
  EXPECT_EQ(file_text(report), "the last report");
  EXPECT_EQ(file_text(victim), "keep me");
}

// A start that sweeps while reports are written never takes a piece from its writer: each report
// reaches its file, and nothing is left beside it. Two writers, each of its own report, and a
// sweeper of both.
TEST(CrashReportFile, ASweepWhileReportsAreWrittenLeavesThemToTheirWriters) {
  testing::TempDir dir;
  const fs::path reports[] = {dir.path() / "crash" / "a.txt", dir.path() / "crash" / "b.txt"};
  std::atomic<bool> writing{true};
  std::thread sweeper([&] {
    while (writing) {
      for (const fs::path& report : reports) remove_abandoned_crash_report_parts(report);
    }
  });
  std::atomic<int> lost{0};
  std::vector<std::thread> writers;
  for (const fs::path& report : reports) {
    writers.emplace_back([&lost, report] {
      for (int round = 0; round < 500; ++round) {
        const std::string text = "report " + std::to_string(round) + "\n";
        write_crash_report_file(report, text);
        if (file_text(report) != text) ++lost;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  sweeper.join();
  EXPECT_EQ(lost, 0);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path() / "crash")) {
    left.push_back(entry.path());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<fs::path>(std::begin(reports), std::end(reports)));
}

TEST(OnceSlot, FirstValueStaysAcrossThreads) {
  OnceSlot<int> slot;
  EXPECT_EQ(slot.get(), nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> taken = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (slot.set(i)) ++taken;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken, 1);
  ASSERT_NE(slot.get(), nullptr);
  const int first = *slot.get();
  EXPECT_FALSE(slot.set(100));
  EXPECT_EQ(*slot.get(), first);
}

// The first report on standard error, as the hook writes it, with the probe's own source as its
// location: "VORLAN: <header> at <path>crash_probe.cpp:<line>:<column>\n\n<message>\n\n". Empty
// when standard error does not begin with one.
struct HookReport {
  std::string whole;
  std::string message;
};

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `location` is "<path>crash_probe.cpp:<line>:<column>".
bool is_probe_location(std::string_view location) {
  const auto column_colon = location.rfind(':');
  if (column_colon == std::string_view::npos || column_colon == 0) return false;
  const auto line_colon = location.rfind(':', column_colon - 1);
  return line_colon != std::string_view::npos &&
         location.substr(0, line_colon).ends_with("crash_probe.cpp") &&
         all_digits(location.substr(line_colon + 1, column_colon - line_colon - 1)) &&
         all_digits(location.substr(column_colon + 1));
}

std::optional<HookReport> first_report(const std::string& err) {
  const std::string head = "VORLAN: C++ panic in the VORLAN native library at ";
  if (!err.starts_with(head)) return std::nullopt;
  const auto line_end = err.find('\n');
  if (line_end == std::string::npos || err.compare(line_end, 2, "\n\n") != 0) return std::nullopt;
  if (!is_probe_location(std::string_view(err).substr(head.size(), line_end - head.size()))) {
    return std::nullopt;
  }
  const auto message_end = err.find("\n\n", line_end + 2);
  if (message_end == std::string::npos) return std::nullopt;
  return HookReport{err.substr(0, message_end + 2),
                    err.substr(line_end + 2, message_end - line_end - 2)};
}

// The message of `file` when it is exactly one whole report of a panic in the probe, a message of
// one line; nothing otherwise.
std::optional<std::string> whole_report_message(std::string_view file) {
  const std::string_view head = "C++ panic in the VORLAN native library at ";
  const auto line_end = file.find('\n');
  if (!file.starts_with(head) || line_end == std::string_view::npos ||
      !is_probe_location(file.substr(head.size(), line_end - head.size())) ||
      file.compare(line_end, 2, "\n\n") != 0 || !file.ends_with('\n')) {
    return std::nullopt;
  }
  const std::string_view message = file.substr(line_end + 2, file.size() - line_end - 3);
  if (message.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(message);
}

TEST(CrashReportHook, ReportsOnStandardErrorThenThePreviousHook) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "crash" / "last-crash.txt";
  const auto outcome = run_child(CRASH_PROBE, {"main", path.string()});
  EXPECT_EQ(outcome.exit_code, 101);
  const auto report = first_report(outcome.standard_error);
  ASSERT_TRUE(report) << outcome.standard_error;
  EXPECT_EQ(report->message, "the shell failed on purpose");
  // Then the default hook, straight after the empty line.
  EXPECT_EQ(outcome.standard_error.find("thread 'main' panicked at "), report->whole.size());
  // The file: the same text without "VORLAN: " and the last line feed.
  const std::string& written = report->whole;
  EXPECT_EQ(file_text(path), written.substr(8, written.size() - 9));
}

TEST(CrashReportHook, APanicBeforeThePathIsSetWritesNoFile) {
  const auto outcome = run_child(CRASH_PROBE, {"early"});
  EXPECT_EQ(outcome.exit_code, 101);
  const auto report = first_report(outcome.standard_error);
  ASSERT_TRUE(report) << outcome.standard_error;
  EXPECT_EQ(report->message, "the shell failed on purpose");
}

TEST(CrashReportHook, APayloadThatIsNotATextAndASecondPanic) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "last-crash.txt";
  auto outcome = run_child(CRASH_PROBE, {"foreign", path.string()});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_TRUE(file_text(path).ends_with("\n\n(no message)\n")) << file_text(path);

  outcome = run_child(CRASH_PROBE, {"twice", path.string()});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_NE(outcome.standard_error.find("\n\nfirst panic, on a worker\n\n"), std::string::npos);
  EXPECT_NE(outcome.standard_error.find("thread 'worker' panicked"), std::string::npos);
  const std::string last = file_text(path);
  EXPECT_TRUE(last.starts_with("C++ panic in the VORLAN native library at ")) << last;
  EXPECT_TRUE(last.ends_with("\n\nsecond panic\n")) << last;
  EXPECT_EQ(last.find("first"), std::string::npos);
}

// Threads that panic at the same moment leave one whole report, never pieces of several: each
// round, the file holds the report of exactly one of that round's threads, whose messages differ in
// length. The probe prints the file after each round.
TEST(CrashReportHook, ThreadsPanickingAtOnceLeaveOneWholeReport) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "crash" / "last-crash.txt";
  constexpr int kRounds = 150;
  const auto outcome = run_child(CRASH_PROBE, {"together", path.string(), std::to_string(kRounds)});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error.substr(0, 2000);
  std::vector<std::string> files;
  std::istringstream rounds(outcome.standard_output);
  for (std::string file; std::getline(rounds, file, '\0');) files.push_back(file);
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kRounds));
  int spliced = 0;
  std::string first_spliced;
  for (int round = 0; round < kRounds; ++round) {
    const std::string prefix = "round " + std::to_string(round) + " thread ";
    const auto message = whole_report_message(files[round]);
    bool whole = false;
    for (int thread = 0; message && thread < 4; ++thread) {
      whole = whole || *message == prefix + std::to_string(thread) + " " +
                                       std::string(static_cast<std::size_t>(thread) * 700,
                                                   static_cast<char>('a' + thread));
    }
    if (!whole && spliced++ == 0) first_spliced = files[round];
  }
  EXPECT_EQ(spliced, 0) << "first: " << first_spliced;
  // The threads' own files were all renamed into place: nothing else is left in the folder.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{path});
}

// The report path stays readable while the process exits: jobs of the run time panic over and over
// while main calls std::exit, and go on after the exit handlers have destroyed every static; then
// the probe reads the path back. A path destroyed with the statics ends the probe with the
// sanitizer's report of a use after free (or with 3, when its bytes changed).
TEST(CrashReportHook, APanicWhileTheProcessExitsStillFindsThePath) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "crash" / "last-crash.txt";
  for (int run = 0; run < 3; ++run) {
    const auto outcome = run_child(CRASH_PROBE, {"exit", path.string()});
    const std::string& err = outcome.standard_error;
    const auto report = err.find("ERROR: AddressSanitizer");
    ASSERT_EQ(outcome.exit_code, 0)
        << "run " << run << ": " << err.substr(report == std::string::npos ? 0 : report, 3000);
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err.substr(0, 3000);
  }
  EXPECT_TRUE(file_text(path).ends_with("\n\nwhile the process exits\n")) << file_text(path);
}

TEST(CrashReportHook, ASetupHookThatFailsLeavesTheReportInTheFile) {
  testing::ScratchDataHome home;
  const auto outcome = run_child(CRASH_PROBE, {"setup-fails"});
  EXPECT_EQ(outcome.exit_code, 101);
  const std::string err = outcome.standard_error;
  const std::string head = "VORLAN: C++ panic in the VORLAN native library at ";
  ASSERT_TRUE(err.starts_with(head)) << err;
  const auto end = err.find("\n\nthread 'main' panicked at ");
  ASSERT_NE(end, std::string::npos) << err;
  const std::string text = err.substr(8, end + 1 - 8);
  EXPECT_TRUE(text.ends_with("\n\nthe setup hook failed: no display\n")) << err;
  EXPECT_EQ(file_text(home.path() / "dev.vorlan.crashprobe" / "crash" / "last-crash.txt"), text);
}

TEST(ContextThread, APanicEndsTheProcessWithTheFixedLine) {
  const auto outcome = run_child(CRASH_PROBE, {"context"});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.standard_output, "");
  const std::string& err = outcome.standard_error;
  const auto report = err.find("VORLAN: C++ panic in the VORLAN native library at ");
  const auto thread_report = err.find("thread 'create-app-context' panicked at ");
  ASSERT_NE(report, std::string::npos) << err;
  ASSERT_NE(thread_report, std::string::npos) << err;
  EXPECT_LT(report, thread_report);
  EXPECT_TRUE(
      err.ends_with("the context could not be built\n" + std::string(kContextThreadPanickedLine)))
      << err;
}

}  // namespace
}  // namespace vorlan::shell
