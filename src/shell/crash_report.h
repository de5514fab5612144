#pragma once

// The crash report hook: every panic, on any thread, is reported on standard error and, once the
// setup hook has set its path, in the crash report file, replacing the report that was there.
// Then the hook that was installed before it reports the panic in its own way.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "panic/panic.h"

namespace vorlan::shell {

inline constexpr std::string_view kCrashReportHeader = "C++ panic in the VORLAN native library";

// A process-wide slot for one value that can be set only once: the first value stays, later ones
// are dropped. Any thread may read it at any time and sees either nothing or the whole value. The
// value is never destroyed, so a thread that reads it while the exit handlers run (a job of the
// run time that panics then) still finds it: a slot is meant to live as long as the process.
template <class T>
class OnceSlot {
 public:
  constexpr OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;

  // True when this call set the value.
  bool set(T value) {
    bool taken = false;
    std::call_once(once_, [&] {
      ::new (static_cast<void*>(storage_)) T(std::move(value));
      ready_.store(true, std::memory_order_release);
      taken = true;
    });
    return taken;
  }
  // The value, or nullptr while it is not set.
  const T* get() const {
    return ready_.load(std::memory_order_acquire)
               ? std::launder(reinterpret_cast<const T*>(storage_))
               : nullptr;
  }

 private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  // Raw storage, so that the slot has nothing to destroy and no exit handler ever runs for it.
  alignas(T) std::byte storage_[sizeof(T)]{};
};

// Where crash reports go: the application data directory, "crash", "last-crash.txt". Set by the
// setup hook; empty when the application data directory is unknown.
inline constinit OnceSlot<std::filesystem::path> CRASH_REPORT_PATH;

// The crash report: the header, " at <file>:<line>:<column>" when the location is known, two line
// feeds, the message ("(no message)" for a payload that is not a text) and a line feed.
std::string crash_report_text(const PanicInfo& info);

// Replaces the file at `path` with `text`: creates the missing directories above it, writes the
// text to a file of its own beside `path` ("<path>.<process id>-<thread id>[-<n>].partial", locked
// while it is written: system/owner_lock.h) and renames that over `path`. Threads that report at
// the same moment therefore leave exactly one whole report, the last one renamed. Something at
// `path` that is not a regular file (a pipe, a directory, a link) is left alone. A failure is
// dropped: the panic it reports goes on regardless. Async-signal-safe: it allocates nothing and
// takes no lock of the process's.
void write_crash_report_file(const std::filesystem::path& path, std::string_view text) noexcept;

// Removes the files "<path>.*.partial" that processes which ended while writing a report left
// beside `path`, each one whose lock no process holds; a report being written now, by any process,
// is left alone, and so is what is not a regular file. Failures are dropped. Any thread.
void remove_abandoned_crash_report_parts(const std::filesystem::path& path);

// The body of the crash report hook: writes "VORLAN: ", the report and a line feed to standard
// error in one write, then the report file when CRASH_REPORT_PATH is set. Never raises.
void write_crash_report(const PanicInfo& info);

// Installs the crash report hook in front of the hook installed before it, which it runs after
// its own report. Once per process, before anything else the program does.
void install_crash_report_hook();

// A crash that ends the process without a panic: a fatal signal, or a fatal error that a library
// logs before it ends the process. Its report has the form of a panic's, with a header of its own.
inline constexpr std::string_view kFatalSignalReportHeader =
    "Fatal signal in the VORLAN native library";
inline constexpr std::string_view kFatalErrorReportHeader =
    "Fatal error in the VORLAN native library";

struct FatalCrash {
  std::string_view header;
  std::string_view location;  // " at <file>:<line>", or empty when it is unknown
  std::string_view message;   // cut to what fits in 16 KiB with the rest of the report
};

// The report of a crash that ends the process: "<header><location>\n\n<message>\n", written as a
// panic's is (write_crash_report), to standard error in one write without its lock, and to the
// file when CRASH_REPORT_PATH is set. One per process: the first crash is reported, and the process
// ends on it. A later call on the same thread does nothing (the fatal error reported, then the
// signal that ends the process); on another thread it waits up to 5 s for that end, then does
// nothing. Async-signal-safe: for signal handlers, and for code that runs while the process dies.
void write_fatal_crash_report(const FatalCrash& crash) noexcept;

}  // namespace vorlan::shell
