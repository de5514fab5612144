// The reports of crashes that are not panics: fatal signals and GLib's fatal errors, in processes
// of their own (crash_probe's "fatal" mode) that end as they would have without the reports.

#include "shell/fatal_crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/crash_report.h"
#include "shell_fixture.h"
#include "support/child_process.h"
#include "support/file_text.h"

namespace vorlan::shell {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOutcome;
using testing_support::file_text;

constexpr pid_t kProcess = 4000;

siginfo_t signal_info(int number, int code, pid_t sender = 0, std::uintptr_t address = 0) {
  siginfo_t info{};
  info.si_signo = number;
  info.si_code = code;
  if (code <= 0) info.si_pid = sender;
  if (code > 0) info.si_addr = reinterpret_cast<void*>(address);
  return info;
}

TEST(FatalSignalMessage, SaysWhichSignalWhereAndFromWhom) {
  struct Case {
    siginfo_t signal;
    pid_t thread;
    const char* message;
  };
  const Case cases[] = {
      {signal_info(SIGSEGV, SEGV_MAPERR, 0, 0x10), kProcess,
       "SIGSEGV (Segmentation fault) on the main thread, at address 0x10"},
      {signal_info(SIGBUS, BUS_ADRERR, 0, 0x7f00aa55), kProcess + 3,
       "SIGBUS (Bus error) on the thread 'pool-spawner', at address 0x7f00aa55"},
      {signal_info(SIGILL, ILL_ILLOPN, 0, 0x401000), kProcess,
       "SIGILL (Illegal instruction) on the main thread, at address 0x401000"},
      {signal_info(SIGFPE, FPE_INTDIV, 0, 0x401002), kProcess,
       "SIGFPE (Floating point exception) on the main thread, at address 0x401002"},
      // A fault that the kernel reports without an address of its own, and a breakpoint.
      {signal_info(SIGSEGV, SI_KERNEL), kProcess,
       "SIGSEGV (Segmentation fault) on the main thread"},
      {signal_info(SIGTRAP, SI_KERNEL), kProcess,
       "SIGTRAP (Trace/breakpoint trap) on the main thread"},
      {signal_info(SIGTRAP, TRAP_BRKPT, 0, 0x401004), kProcess,
       "SIGTRAP (Trace/breakpoint trap) on the main thread"},
      // Sent: by kill, by tgkill (raise, abort), by sigqueue; by another process or by this one.
      {signal_info(SIGSEGV, SI_USER, 777), kProcess,
       "SIGSEGV (Segmentation fault) on the main thread, sent by process 777"},
      {signal_info(SIGABRT, SI_TKILL, kProcess), kProcess + 3,
       "SIGABRT (Aborted) on the thread 'pool-spawner', raised by the program itself"},
      {signal_info(SIGILL, SI_QUEUE, 1), kProcess,
       "SIGILL (Illegal instruction) on the main thread, sent by process 1"},
      // A timer names no sender.
      {signal_info(SIGABRT, SI_TIMER), kProcess, "SIGABRT (Aborted) on the main thread"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.message);
    FatalSignalMessage text;
    fatal_signal_message(text, one.signal, kProcess, one.thread, "pool-spawner");
    EXPECT_EQ(text.view(), one.message);
  }
}

// A run of the probe that crashes as `how` says, its report going to `report` ("-": none set).
ChildOutcome crash(const std::string& how, const std::string& report,
                   const std::vector<std::string>& environment) {
  return testing_support::run_child(CRASH_PROBE, {"fatal", report, how}, environment);
}

// What the program's users run has no sanitizer; these options take a sanitizer build's handlers
// away so that the probe ends as that program does.
const std::vector<std::string> kWithoutSanitizerHandlers = {
    "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};

std::string signal_report(const std::string& message) {
  return std::string(kFatalSignalReportHeader) + "\n\n" + message + "\n";
}

// Each crash leaves its report, whole, on standard error and in the file, and the process ends by
// the same signal as it would have without the report (so that a core is dumped as before).
TEST(FatalCrashReport, EachCrashLeavesItsReportAndEndsByItsSignal) {
  struct Case {
    const char* how;
    int signal;
    std::string report_start;  // the whole report, but for an address that differs between runs
    bool whole;
  };
  const std::string fault = "on the main thread, at address 0x";
  const Case cases[] = {
      {"segv", SIGSEGV,
       signal_report("SIGSEGV (Segmentation fault) on the main thread, at address 0x10"), true},
      {"thread", SIGSEGV,
       signal_report("SIGSEGV (Segmentation fault) on the thread 'worker', at address 0x10"), true},
      // Reported from the handler's own stack.
      {"overflow", SIGSEGV, signal_report("SIGSEGV (Segmentation fault) " + fault).substr(0, 80),
       false},
      {"bus", SIGBUS, signal_report("SIGBUS (Bus error) " + fault).substr(0, 80), false},
      {"ill", SIGILL, signal_report("SIGILL (Illegal instruction) " + fault).substr(0, 80), false},
      {"trap", SIGTRAP, signal_report("SIGTRAP (Trace/breakpoint trap) on the main thread"), true},
      {"abort", SIGABRT,
       signal_report("SIGABRT (Aborted) on the main thread, raised by the program itself"), true},
      {"fpe", SIGFPE,
       signal_report(
           "SIGFPE (Floating point exception) on the main thread, raised by the program itself"),
       true},
      {"glib-error", SIGTRAP,
       std::string(kFatalErrorReportHeader) + "\n\nvorlan-probe: the probe failed on purpose\n",
       true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.how);
    testing::TempDir dir;
    const fs::path report = dir.path() / "data" / "crash" / "last-crash.txt";
    const ChildOutcome outcome = crash(one.how, report, kWithoutSanitizerHandlers);
    EXPECT_EQ(outcome.signal, one.signal) << outcome.standard_error;
    const std::string text = file_text(report);
    if (one.whole) {
      EXPECT_EQ(text, one.report_start);
    } else {
      EXPECT_TRUE(text.starts_with(one.report_start) && text.ends_with("\n")) << text;
    }
    // On standard error as a panic's report is: "VORLAN: ", the report and an empty line.
    EXPECT_NE(outcome.standard_error.find("VORLAN: " + text + "\n"), std::string::npos)
        << outcome.standard_error;
    // Only the report remains in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(report.parent_path()), {}), 1);
  }
}

// GLib's own line of the error goes to standard error as well, after the report.
TEST(FatalCrashReport, AFatalGLibErrorIsWrittenAsGLibWritesIt) {
  testing::TempDir dir;
  const ChildOutcome outcome =
      crash("glib-error", dir.path() / "last-crash.txt", kWithoutSanitizerHandlers);
  const std::size_t report = outcome.standard_error.find("VORLAN: Fatal error");
  const std::size_t glib = outcome.standard_error.find("ERROR **");
  ASSERT_NE(glib, std::string::npos) << outcome.standard_error;
  EXPECT_LT(report, glib) << outcome.standard_error;
  EXPECT_NE(outcome.standard_error.find("the probe failed on purpose", glib), std::string::npos);
}

// A signal that another process sends is reported with the sender.
TEST(FatalCrashReport, ASignalSentNamesItsSender) {
  testing::TempDir dir;
  const fs::path report = dir.path() / "last-crash.txt";
  const ChildOutcome outcome = crash("sent", report, kWithoutSanitizerHandlers);
  EXPECT_EQ(outcome.signal, SIGSEGV);
  const std::string sender = outcome.standard_output.substr(0, outcome.standard_output.find('\n'));
  ASSERT_FALSE(sender.empty());
  EXPECT_EQ(
      file_text(report),
      signal_report("SIGSEGV (Segmentation fault) on the main thread, sent by process " + sender));
}

// Two threads that crash at once leave one whole report: the first one's. The other waits for the
// end that the first brings.
TEST(FatalCrashReport, TwoThreadsCrashingAtOnceLeaveOneWholeReport) {
  for (int round = 0; round < 5; ++round) {
    testing::TempDir dir;
    const fs::path report = dir.path() / "last-crash.txt";
    const ChildOutcome outcome = crash("together", report, kWithoutSanitizerHandlers);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const std::string text = file_text(report);
    EXPECT_TRUE(text == signal_report("SIGSEGV (Segmentation fault) on the main thread, at "
                                      "address 0x10") ||
                text ==
                    signal_report("SIGSEGV (Segmentation fault) on the thread 'shell_crash_pro', "
                                  "at address 0x10"))
        << text;
    std::size_t reports = 0;
    for (std::size_t at = outcome.standard_error.find("VORLAN: "); at != std::string::npos;
         at = outcome.standard_error.find("VORLAN: ", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 1u) << outcome.standard_error;
  }
}

// Before the setup hook has set the path, a crash is reported on standard error only, and an
// earlier report stays, as with a panic.
TEST(FatalCrashReport, BeforeThePathIsSetOnlyStandardErrorHasTheReport) {
  const ChildOutcome outcome = crash("abort", "-", kWithoutSanitizerHandlers);
  EXPECT_EQ(outcome.signal, SIGABRT);
  EXPECT_NE(
      outcome.standard_error.find(
          "VORLAN: " +
          signal_report("SIGABRT (Aborted) on the main thread, raised by the program itself") +
          "\n"),
      std::string::npos)
      << outcome.standard_error;
}

// In a sanitizer build, the sanitizer's handlers of SIGSEGV, SIGBUS and SIGFPE were in place
// before the reports: they still run after the report, and end the process in their own way, on
// the stack that the sanitizer gave for its handlers when the stack overflows.
TEST(FatalCrashReport, ASanitizersHandlerStillRunsAfterTheReport) {
#if defined(__SANITIZE_ADDRESS__)
  for (const char* how : {"segv", "bus", "fpe", "overflow"}) {
    SCOPED_TRACE(how);
    testing::TempDir dir;
    const fs::path report = dir.path() / "last-crash.txt";
    const ChildOutcome outcome = crash(how, report, {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(outcome.exit_code, 1) << outcome.standard_error;
    const std::string text = file_text(report);
    EXPECT_TRUE(text.starts_with(std::string(kFatalSignalReportHeader))) << text;
    const std::size_t ours = outcome.standard_error.find("VORLAN: " + text + "\n");
    const std::size_t sanitizer = outcome.standard_error.find("AddressSanitizer:DEADLYSIGNAL");
    ASSERT_NE(ours, std::string::npos) << outcome.standard_error;
    ASSERT_NE(sanitizer, std::string::npos) << outcome.standard_error;
    EXPECT_LT(ours, sanitizer);
  }
#else
  GTEST_SKIP() << "not a sanitizer build";
#endif
}

}  // namespace
}  // namespace vorlan::shell
