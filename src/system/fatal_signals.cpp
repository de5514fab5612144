#include "system/fatal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace vorlan::system {
namespace {

std::atomic<FatalSignalReport> installed_report{nullptr};
std::atomic<pid_t> installing_process{0};
// The action of each fatal signal before report_fatal_signals, written before the handlers are.
struct sigaction before[NSIG];

bool is_default_or_ignore(const struct sigaction& action) {
  return action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN;
}

// A fault that the system raised for an instruction of the process, which faults again when it
// runs once more. si_code is positive only for signals that the kernel sends.
bool is_fault(int number, const siginfo_t& info) {
  return info.si_code > 0 && info.si_code != SI_KERNEL &&
         (number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE);
}

void end_as_before(int number, siginfo_t* info, void* context) {
  const struct sigaction& previous = before[number];
  ::sigaction(number, &previous, nullptr);
  if (!is_default_or_ignore(previous)) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(number, info, context);
    } else {
      previous.sa_handler(number);
    }
    return;
  }
  // Blocked until this handler returns, then taken by the default action.
  if (!is_fault(number, *info)) ::raise(number);
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const FatalSignalReport report = installed_report.load();
  if (report != nullptr && ::getpid() == installing_process.load()) report(*info);
  end_as_before(number, info, context);
  errno = saved_errno;
}

void give_alternate_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  // Kept for the life of the process, as the thread's stack is.
  const std::size_t size = std::max<long>(64 * 1024, ::sysconf(_SC_SIGSTKSZ));
  static std::byte* const memory = new std::byte[size];
  const stack_t alternate{.ss_sp = memory, .ss_flags = 0, .ss_size = size};
  (void)::sigaltstack(&alternate, nullptr);
}

}  // namespace

void report_fatal_signals(FatalSignalReport report) {
  installed_report = report;
  installing_process = ::getpid();
  give_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int number : kFatalSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kFatalSignals) {
    if (::sigaction(number, nullptr, &before[number]) != 0) continue;
    if (before[number].sa_handler == SIG_IGN) continue;
    (void)::sigaction(number, &action, nullptr);
  }
}

}  // namespace vorlan::system
