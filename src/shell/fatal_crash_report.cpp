/*
 * Feeds two sources of process-ending crashes, fatal signals and fatal library log messages, into
 * write_fatal_crash_report. Both handlers gather their text in fixed-size buffers, since a signal
 * handler must not allocate. When a reported log error is followed by a signal on the same thread,
 * the first report stands and the second is dropped.
 */
#include "shell/fatal_crash_report.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "shell/crash_report.h"
#include "system/fatal_signals.h"
#include "webview/gtk/fatal_log.h"

namespace vorlan::shell {
namespace {

bool is_fault_signal(int number) {
  return number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE;
}

void report_fatal_signal(const siginfo_t& signal) noexcept {
  char thread_name[16] = {};  // the most the system keeps, and a NUL
  (void)::prctl(PR_GET_NAME, thread_name);
  FatalSignalMessage message;
  fatal_signal_message(message, signal, ::getpid(), ::gettid(), thread_name);
  write_fatal_crash_report(
      {.header = kFatalSignalReportHeader, .location = {}, .message = message.view()});
}

void report_fatal_log_message(const webview::gtk::FatalLogMessage& fatal) noexcept {
  // Holds the longest location whole: 4 bytes for " at ", 1024 of file name, a colon and 20 of
  // line number make 1049.
  system::FixedText<1100> location;
  if (!fatal.file.empty()) {
    location.append(" at ").append(system::utf8_prefix(fatal.file, 1024));
    if (!fatal.line.empty()) location.append(":").append(system::utf8_prefix(fatal.line, 20));
  }
  system::FixedText<4096> message;
  if (!fatal.domain.empty()) message.append(fatal.domain).append(": ");
  message.append(fatal.message);
  write_fatal_crash_report(
      {.header = kFatalErrorReportHeader, .location = location.view(), .message = message.view()});
}

}  // namespace

void fatal_signal_message(FatalSignalMessage& text, const siginfo_t& signal, pid_t process,
                          pid_t thread, std::string_view thread_name) noexcept {
  const char* abbreviation = ::sigabbrev_np(signal.si_signo);
  const char* description = ::sigdescr_np(signal.si_signo);
  // The abbreviation comes without its prefix ("SEGV"), and is null for a number with no name,
  // such as a real-time signal, which is then reported by number.
  if (abbreviation != nullptr) {
    text.append("SIG").append(abbreviation);
  } else {
    text.append("signal ").append_decimal(signal.si_signo);
  }
  if (description != nullptr) text.append(" (").append(description).append(")");
  // On Linux the main thread's id equals the process id.
  if (thread == process) {
    text.append(" on the main thread");
  } else {
    text.append(" on the thread '").append(thread_name).append("'");
  }
  // The code decides which fields of `signal` mean anything: si_pid for a signal that a process
  // sent, si_addr for a fault. An abort() on the main thread thus ends in "on the main thread,
  // raised by the program itself".
  switch (signal.si_code) {
    case SI_USER:
    case SI_QUEUE:
    case SI_TKILL:
      if (signal.si_pid == process) {
        text.append(", raised by the program itself");
      } else {
        text.append(", sent by process ").append_decimal(signal.si_pid);
      }
      return;
    default:
      // A code of the kernel's own that is not a fault of an instruction gives no address.
      if (signal.si_code > 0 && signal.si_code != SI_KERNEL && is_fault_signal(signal.si_signo)) {
        text.append(", at address ").append_hex(reinterpret_cast<std::uintptr_t>(signal.si_addr));
      }
      return;
  }
}

void install_fatal_crash_reports() {
  system::report_fatal_signals(report_fatal_signal);
  webview::gtk::report_fatal_log_messages(report_fatal_log_message);
}

}  // namespace vorlan::shell
