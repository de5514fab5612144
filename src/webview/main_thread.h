#pragma once

// The main thread as the core's parts reach it, without the rest of the application: whether the
// caller is on it, and a way to hand it work.

#include <functional>

namespace vorlan::webview {

class MainThread {
 public:
  virtual ~MainThread() = default;

  // Whether the caller is on the main thread (the one that built the application). Any thread.
  virtual bool is_current() const = 0;

  // Runs `task` on the main thread, through the event loop; false when the loop has ended and the
  // task was dropped unrun. Any thread.
  virtual bool post(std::function<void()> task) const = 0;
};

}  // namespace vorlan::webview
