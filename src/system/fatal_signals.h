#pragma once

// The signals that end a process for a fault of its own, or as if it had one (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP): a report of each before the process ends the way it would
// have without it.

#include <signal.h>

namespace vorlan::system {

inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Runs in a fatal signal's handler, on the thread that the signal reached, with every fatal signal
// blocked: it may make async-signal-safe calls only.
using FatalSignalReport = void (*)(const siginfo_t& signal) noexcept;

// Installs, for each fatal signal, a handler that calls `report` and then ends the process as the
// action in place before would have:
// - the default action ends it by the same signal, with a core dump where the system makes one: a
//   fault returns to the instruction that caused it, which faults again; a signal that was sent,
//   raised or trapped is raised again, and taken as the handler returns;
// - a handler installed before (a sanitizer's) is put back and called with the same signal, and
//   reports it in its own way;
// - a signal ignored before is left ignored, and is not reported.
// The calling thread gets an alternate signal stack when it has none, so that a stack overflow on
// it is reported too. Once per process, on the main thread, before any other code installs a
// handler for these signals: such handlers (the web engine's) run first and hand on what they do
// not handle themselves. Only the process that installed the handlers reports: a child forked
// without a new program ends by the default action at once.
void report_fatal_signals(FatalSignalReport report);

}  // namespace vorlan::system
