#pragma once

// Closures handed to the main thread from any thread, run by the GLib main loop in the order they
// were posted.

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace vorlan::webview::gtk {

class MainQueue {
 public:
  MainQueue() = default;
  // Main thread; detaches the source that would run the queue.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. Queues `task` to run once on the main loop's thread; false once the queue is
  // closed, and the task is then destroyed unrun (on the calling thread).
  bool post(std::function<void()> task);

  // Main thread, when the loop has ended: refuses every later post and destroys the tasks still
  // queued, unrun. Their owners learn it from what the destroyed closures held.
  void close();

 private:
  static gboolean run_queued(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;  // the idle source that will run the queue, while one is attached
  bool closed_ = false;
};

}  // namespace vorlan::webview::gtk
