#pragma once

// Tasks: coroutines that run detached on the run time's workers (runtime.h).
//
//   runtime::Task check_and_answer(Reply reply) {
//     auto job = runtime::global_runtime().spawn_blocking([] { return slow_check(); });
//     if (!job) co_return reply.reject(job.error());
//     auto outcome = co_await std::move(*job);  // suspends; holds no worker while the job runs
//     ...
//   }
//   runtime::global_runtime().spawn(check_and_answer(std::move(reply)));
//
// Write a task as a function that takes its inputs by value: the coroutine keeps copies of its
// parameters, but not of what a lambda captures or what a reference refers to.

#include <coroutine>
#include <memory>
#include <utility>

#include "panic/panic.h"

namespace vorlan::runtime {
namespace detail {
struct TaskRecord;
}

class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::weak_ptr<detail::TaskRecord> record;  // set when the task is spawned

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    // Nothing runs before the run time has the task.
    std::suspend_always initial_suspend() noexcept { return {}; }
    // The run time destroys the finished coroutine.
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // A panic ends the task (its hooks ran where it was raised); any other C++ exception is
    // reported as a panic here. The worker goes on either way.
    void unhandled_exception() noexcept { (void)panic_from_exception(std::current_exception()); }
  };

  Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  Task& operator=(Task&&) = delete;
  // A task that was never spawned releases what it holds without running.
  ~Task() {
    if (frame_) frame_.destroy();
  }

 private:
  friend class Runtime;
  explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}
  std::coroutine_handle<promise_type> release() { return std::exchange(frame_, {}); }

  std::coroutine_handle<promise_type> frame_;
};

}  // namespace vorlan::runtime
