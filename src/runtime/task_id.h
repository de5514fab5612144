#pragma once

#include <cstdint>

namespace vorlan::runtime {

// The number of a task or a job, unique in the process.
using TaskId = std::uint64_t;

// Draws the next number from the one process-wide counter, which starts at 1 and advances for
// every task and every job; any thread may call it.
TaskId next_task_id();

}  // namespace vorlan::runtime
