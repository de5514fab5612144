#include "webview/gtk/process_end.h"

#include <gdk/gdk.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "panic/process_main.h"
#include "webview/gtk/end_signals.h"

namespace vorlan::webview::gtk {
namespace {

struct Holds {
  std::mutex mutex;
  std::condition_variable none_left;
  std::map<std::uint64_t, std::string> alive;  // what each hold keeps the process for
  std::string main_thread_work;                // set_main_thread_work
  std::uint64_t last_id = 0;
  bool ending = false;
};

// Never destroyed: the last hold may still be letting go on its thread while the process's exit
// handlers run.
Holds& holds() {
  static Holds* const instance = new Holds;
  return *instance;
}

// The window has gone and the user may wonder why the program still runs: a copy onto a slow
// device or a network share can take minutes.
void say_what_holds_the_end(std::chrono::steady_clock::time_point began) {
  std::unique_lock lock(holds().mutex);
  if (holds().none_left.wait_until(
          lock, began + std::chrono::seconds(kProcessEndNoticeSeconds),
          [] { return holds().alive.empty() && holds().main_thread_work.empty(); })) {
    return;
  }
  std::vector<std::string> whats;
  if (!holds().main_thread_work.empty()) whats.push_back(holds().main_thread_work);
  for (const auto& [id, what] : holds().alive) whats.push_back(what);
  std::fprintf(stderr, "VORLAN: %s\n", process_end_notice(whats).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string process_end_notice(const std::vector<std::string>& whats) {
  std::string line = "the window has closed; the program ends once it is done ";
  const char* separator = "";
  for (const std::string& what : whats) {
    line += separator + what;
    separator = ", and ";
  }
  return line;
}

ProcessEndHold::ProcessEndHold(std::string what) {
  const std::lock_guard lock(holds().mutex);
  id_ = ++holds().last_id;
  holds().alive.emplace(id_, std::move(what));
}

ProcessEndHold::ProcessEndHold(ProcessEndHold&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

ProcessEndHold::~ProcessEndHold() {
  if (id_ == 0) return;
  const std::lock_guard lock(holds().mutex);
  holds().alive.erase(id_);
  if (holds().alive.empty()) holds().none_left.notify_all();
}

void set_main_thread_work(std::string what) {
  const std::lock_guard lock(holds().mutex);
  if (holds().main_thread_work == what) return;
  holds().main_thread_work = std::move(what);
  if (holds().main_thread_work.empty()) holds().none_left.notify_all();
}

void begin_process_end() {
  {
    const std::lock_guard lock(holds().mutex);
    if (std::exchange(holds().ending, true)) return;
  }
  std::thread(say_what_holds_the_end, std::chrono::steady_clock::now()).detach();
}

void end_process(int code) {
  begin_process_end();
  // The user closed the window and sees it go now, even when the process has work left.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  {
    std::unique_lock lock(holds().mutex);
    holds().none_left.wait(lock, [] { return holds().alive.empty(); });
  }
  // Asked to end by a signal (end_signals.h): as a shell reports a program that the signal ended.
  if (code == 0 && end_signal() != 0) code = 128 + end_signal();
  std::fflush(nullptr);
  std::exit(code);
}

void end_process_after_panic() { end_process(kPanicExitCode); }

}  // namespace vorlan::webview::gtk
