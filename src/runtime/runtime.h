#pragma once

// The async run time: detached tasks (task.h) on a small pool of worker threads, and a blocking
// pool whose threads run jobs (job.h) that may block for as long as they need.
//
// Tasks and jobs draw their numbers from one process-wide counter (task_id.h). A worker runs a task
// until it finishes or suspends in `co_await` on a job; the job's thread makes it runnable again,
// and a worker, possibly another one, resumes it. The blocking pool starts a thread whenever a job
// finds none idle, up to a limit beyond which jobs queue; a thread idle for a while ends.
//
// Shutting down: the workers finish what they run at that moment and stop; every task that has not
// finished is then discarded, which releases what its coroutine holds (nothing it would have sent
// is sent). Jobs that have not started are cancelled, and so is every job handed over from then on;
// their handles still give an outcome. A job that is running is never stopped: its thread finishes
// it, drops its outcome and ends.
//
// What shutdown waits for: only the workers, each until the task it runs at that moment returns
// or suspends. A task that blocks its worker waiting for another thread (the main thread, say)
// must make that wait end when shutdown begins, since the thread that shuts down may be the very
// one it waits for: it watches for shutdown with `watch_shutdown`. The window's native-handle
// request (webview/window.h) does so.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/job.h"
#include "runtime/task.h"
#include "runtime/task_id.h"
#include "runtime/thread.h"

namespace vorlan::runtime {
namespace detail {
class Core;
}

struct RuntimeOptions {
  std::size_t worker_threads = 2;                         // at least 1
  std::size_t max_blocking_threads = 512;                 // jobs beyond this many wait for a thread
  std::size_t worker_stack_size = 2 << 20;                // bytes
  std::size_t blocking_stack_size = 2 << 20;              // bytes
  std::chrono::milliseconds blocking_keep_alive{10'000};  // an idle blocking thread ends after it
};

class Runtime {
 public:
  // Starts the workers. Gives the system's error text when one of them cannot be started.
  static std::expected<Runtime, std::string> start(RuntimeOptions options = {});

  Runtime(Runtime&& other) noexcept = default;
  Runtime& operator=(Runtime&&) = delete;
  // Shuts down (see shutdown).
  ~Runtime();

  // Hands `task` to the workers and gives its number; the task runs detached and nothing waits for
  // it. Once shutdown has begun the task is discarded at once. Any thread may call it, a task too.
  TaskId spawn(Task task);

  // Hands `work` (moved into the job, which owns it and releases it when it ends) to the blocking
  // pool. Gives the handle to await, or, when no thread is idle and none can be started for the
  // job, a refusal that carries the system's error text; `work` is then dropped without running.
  // Once shutdown has begun the job is cancelled at once and its handle gives that outcome. A
  // panic in `work` runs the hook chain on the job's thread and becomes the job's failure; the
  // process goes on. Any thread may call it.
  template <class F>
  auto spawn_blocking(F&& work)
      -> std::expected<JobHandle<std::invoke_result_t<std::decay_t<F>>>, std::string> {
    using T = std::invoke_result_t<std::decay_t<F>>;
    static_assert(std::is_void_v<T> || std::is_object_v<T>, "a job gives a value, not a reference");
    auto job =
        std::make_shared<detail::Job<T, std::decay_t<F>>>(next_task_id(), std::forward<F>(work));
    if (auto handed_over = hand_over(job); !handed_over) {
      return std::unexpected(std::move(handed_over.error()));
    }
    return JobHandle<T>(std::move(job));
  }

  // Shuts down as the file comment says and waits for the workers, not for running jobs. Call it
  // from outside the run time's tasks (a task that tries panics): from the owner, or from a job.
  // Calls never overlap: one made while another runs (a job's and the owner's, say) waits until
  // that one has finished, and then does nothing more. So whichever call returns, the workers have
  // stopped and the unfinished tasks are gone. Once the Runtime is destroyed, no call may be made.
  void shutdown();

  // Whether shutdown has begun.
  bool shutting_down() const;

 private:
  explicit Runtime(std::shared_ptr<detail::Core> core);
  std::expected<void, std::string> hand_over(std::shared_ptr<detail::JobBase> job);

  std::shared_ptr<detail::Core> core_;  // null once moved from; holds the workers
};

// Runs a callback once when the run time of the calling thread begins to shut down, for a thread
// of the run time that waits for another thread: the callback ends the wait. Move-only; destroying
// the watch withdraws the callback, which then never runs (a moved-from watch holds none).
class ShutdownWatch {
 public:
  ShutdownWatch() = default;
  ShutdownWatch(ShutdownWatch&& other) noexcept;
  ShutdownWatch& operator=(ShutdownWatch&& other) noexcept;
  ~ShutdownWatch();

 private:
  friend ShutdownWatch watch_shutdown(std::function<void()> on_shutdown);
  std::weak_ptr<detail::Core> core_;
  std::uint64_t id_ = 0;
};

// Registers `on_shutdown` with the run time that the calling thread works for (as a worker or a
// thread of the blocking pool). It runs once, on the thread that calls `Runtime::shutdown`, as
// shutdown begins and before the workers are waited for; or at once, on the calling thread, when
// shutdown has begun already. On a thread of no run time it never runs, and the watch is empty.
// It must not block, nor call into the run time. Once shutdown has begun it may still be running
// when the watch is destroyed, so it owns (or shares) whatever it touches.
ShutdownWatch watch_shutdown(std::function<void()> on_shutdown);

// The process's run time, started with a few workers on first use (by whichever thread comes
// first) and never shut down or destroyed: the process ends without waiting for its tasks and jobs.
// Panics when its workers cannot be started.
Runtime& global_runtime();

}  // namespace vorlan::runtime
