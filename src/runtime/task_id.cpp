/*
 * Draws unique numbers from one atomic counter; relaxed order suffices for uniqueness.
 */
#include "runtime/task_id.h"

#include <atomic>

namespace vorlan::runtime {

TaskId next_task_id() {
  static std::atomic<TaskId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vorlan::runtime
