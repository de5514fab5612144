#pragma once

// Crash reports of the crashes that are not panics: a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP), and a fatal error that a library logs through GLib before GLib ends
// the process (the web engine's among them). Each is reported as a panic is, on standard error and
// in the crash report file (crash_report.h), and the process then ends as it would have.

#include <signal.h>
#include <sys/types.h>

#include <string_view>

#include "system/fixed_text.h"

namespace vorlan::shell {

using FatalSignalMessage = system::FixedText<256>;

// What the report of a fatal signal says: the signal's name and the system's description of it,
// the thread it reached ("the main thread", or the thread by the system's name `thread_name`), and
// where it came from: ", at address 0x10" for a fault of an instruction, ", sent by process 4242"
// or ", raised by the program itself" for a signal that a process sent. Async-signal-safe.
void fatal_signal_message(FatalSignalMessage& text, const siginfo_t& signal, pid_t process,
                          pid_t thread, std::string_view thread_name) noexcept;

// Reports each fatal signal and each fatal GLib error of this process from now on, with
// write_fatal_crash_report, in the crash report file once the setup hook has set its path. Once per
// process, on the main thread, right after the crash report hook is installed and before GTK or
// the web engine starts.
void install_fatal_crash_reports();

}  // namespace vorlan::shell
