/*
 * Tasks gather under the mutex and one idle source takes them out as a batch, which runs with the
 * lock released.
 */
#include "webview/gtk/main_queue.h"

#include <utility>

#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {

MainQueue::~MainQueue() {
  if (source_ != 0) g_source_remove(source_);
}

bool MainQueue::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    // Emptied after the unlock: a destructor in the closure that posts again would otherwise
    // deadlock on the mutex.
    task = nullptr;
    return false;
  }
  tasks_.push_back(std::move(task));
  if (source_ == 0) {
    // One idle source runs everything queued so far; the order of the deque is the order posted.
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::run_queued, this, nullptr);
  }
  return true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    unrun.swap(tasks_);
  }
}

gboolean MainQueue::run_queued(gpointer self) {
  auto& queue = *static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue.mutex_);
    // Cleared with the swap, so a task that posts while the batch runs attaches a new source
    // instead of counting on this one, which is removed.
    queue.source_ = 0;
    batch.swap(queue.tasks_);
  }
  for (auto& task : batch) {
    guard_callback([&] { std::exchange(task, nullptr)(); });
  }
  return G_SOURCE_REMOVE;
}

}  // namespace vorlan::webview::gtk
