#pragma once

// How the event loop ends the process, and how a GLib callback keeps a panic from crossing C code.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "panic/panic.h"

namespace vorlan::webview::gtk {

// Keeps end_process from ending the process while it lives: work on another thread that must not
// be cut short, such as a file being put in place, holds one from the moment it is started until
// it is done. `what` says what that work is, as a person reads it ("saving the download to
// \"/home/ann/report.pdf\""). Movable, not copyable; made and let go on any thread.
class ProcessEndHold {
 public:
  explicit ProcessEndHold(std::string what);
  ProcessEndHold(ProcessEndHold&& other) noexcept;
  ProcessEndHold& operator=(ProcessEndHold&&) = delete;
  ProcessEndHold(const ProcessEndHold&) = delete;
  ~ProcessEndHold();

 private:
  std::uint64_t id_;  // 0 once moved from
};

// How long the process may go on after its last window has gone before it says why.
inline constexpr int kProcessEndNoticeSeconds = 10;

// Marks the moment the process began to end (its last window has gone): if ProcessEndHolds are
// still alive kProcessEndNoticeSeconds later, or the main thread's work (set_main_thread_work) is
// not done, standard error says once, in one line, what they are for. Only the first call counts.
// Main thread.
void begin_process_end();

// Names the work that the main thread still does once the last window has gone (receiving
// downloads), for the notice of begin_process_end, which says it before what the holds are for, in
// the same line; the notice waits for it as for a hold. Empty: none is left. Main thread.
void set_main_thread_work(std::string what);

// The words that tell the user why the program still runs after its window has gone, naming each
// piece of work it waits for (`whats`, as a ProcessEndHold names its own).
std::string process_end_notice(const std::vector<std::string>& whats);

// Takes the windows that have gone off the screen, waits until no ProcessEndHold is left (saying
// what for when that takes long, as begin_process_end does, if it has not been called), flushes
// standard output and standard error, then ends the process with `code`, or, for a `code` of 0
// once a signal has asked the program to end (end_signals.h), with 128 plus that signal's number.
// Main thread.
[[noreturn]] void end_process(int code);

// The process's end after a panic that reached the top of a callback: its hooks have reported it,
// so it only ends the process (end_process) with the panic exit code, as an uncaught panic on the
// main thread does. The work that holds the end back does not depend on the main thread, and it
// is still finished.
[[noreturn]] void end_process_after_panic();

// Runs `body` at the start of a GLib callback and gives its value. A panic, or any C++ exception,
// that leaves `body` ends the process (end_process_after_panic): it must not unwind through C.
template <class F>
auto guard_callback(F&& body) -> std::invoke_result_t<F> {
  auto outcome = catch_panic(std::forward<F>(body));
  if (!outcome) end_process_after_panic();
  if constexpr (!std::is_void_v<std::invoke_result_t<F>>) return std::move(*outcome);
}

}  // namespace vorlan::webview::gtk
