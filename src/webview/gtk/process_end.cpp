#include "webview/gtk/process_end.h"

#include <gdk/gdk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "panic/process_main.h"

namespace vorlan::webview::gtk {
namespace {

struct Holds {
  std::mutex mutex;
  std::condition_variable none_left;
  int count = 0;
};

// Never destroyed: the last hold may still be letting go on its thread while the process's exit
// handlers run.
Holds& holds() {
  static Holds* const instance = new Holds;
  return *instance;
}

}  // namespace

ProcessEndHold::ProcessEndHold() {
  const std::lock_guard lock(holds().mutex);
  ++holds().count;
}

ProcessEndHold::ProcessEndHold(ProcessEndHold&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

ProcessEndHold::~ProcessEndHold() {
  if (!held_) return;
  const std::lock_guard lock(holds().mutex);
  if (--holds().count == 0) holds().none_left.notify_all();
}

void end_process(int code) {
  // The user closed the window and sees it go now, even when the process has work left.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  {
    std::unique_lock lock(holds().mutex);
    holds().none_left.wait(lock, [] { return holds().count == 0; });
  }
  std::fflush(nullptr);
  std::exit(code);
}

void end_process_after_panic() { end_process(kPanicExitCode); }

}  // namespace vorlan::webview::gtk
