#pragma once

// Jobs of the blocking pool and the handles through which tasks await them (runtime.h starts them).

#include <coroutine>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "panic/panic.h"
#include "runtime/job_error.h"
#include "runtime/task.h"
#include "runtime/task_id.h"
#include "runtime/waker.h"

namespace vorlan::runtime {
namespace detail {

// A job as the blocking pool sees it: run it on a pool thread, or cancel it when it never will be.
class JobBase {
 public:
  virtual ~JobBase() = default;
  virtual void run() = 0;
  virtual void cancel() = 0;
};

// Where a job's outcome meets the task that awaits it.
template <class T>
class JobSlot : public JobBase {
 public:
  using Outcome = std::expected<T, JobError>;

  explicit JobSlot(TaskId id) : id_(id) {}
  TaskId id() const { return id_; }

  bool has_outcome() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }
  // Keeps `waiter` to wake when the outcome arrives; false (and nothing kept) when it is there.
  bool wait_for_outcome(Waker waiter) {
    std::lock_guard lock(mutex_);
    if (outcome_) return false;
    waiter_.emplace(std::move(waiter));
    return true;
  }
  Outcome take_outcome() {
    std::lock_guard lock(mutex_);
    return std::move(*outcome_);
  }

 protected:
  void complete(Outcome outcome) {
    std::optional<Waker> waiter;
    {
      std::lock_guard lock(mutex_);
      outcome_.emplace(std::move(outcome));
      waiter.swap(waiter_);
    }
    if (waiter) waiter->wake();
  }

 private:
  const TaskId id_;
  std::mutex mutex_;
  std::optional<Outcome> outcome_;
  std::optional<Waker> waiter_;
};

template <class T, class F>
class Job final : public JobSlot<T> {
 public:
  Job(TaskId id, F work) : JobSlot<T>(id), work_(std::move(work)) {}

  void run() override {
    auto outcome = catch_panic(std::move(*work_));
    work_.reset();  // the job's inputs go as soon as it has ended
    if (outcome) {
      if constexpr (std::is_void_v<T>) {
        this->complete({});
      } else {
        this->complete(std::move(*outcome));
      }
    } else {
      this->complete(std::unexpected(
          JobError{JobError::Kind::panicked, this->id(), std::move(outcome.error().payload)}));
    }
  }

  void cancel() override {
    work_.reset();
    this->complete(std::unexpected(JobError{JobError::Kind::cancelled, this->id()}));
  }

 private:
  std::optional<F> work_;
};

}  // namespace detail

// A job that was handed to the blocking pool. Its only use is to be awaited, once, by a task:
//
//   std::expected<T, JobError> outcome = co_await std::move(handle);
//
// which suspends the task, without holding a worker, until the job has ended, then gives the job's
// value or its failure (see failed_job_text) and releases the handle. Dropping the handle instead
// never stops the job: it runs to its end and its outcome is dropped. The handle belongs to one
// task and is not thread-safe.
template <class T>
class [[nodiscard]] JobHandle {
 public:
  explicit JobHandle(std::shared_ptr<detail::JobSlot<T>> slot) : slot_(std::move(slot)) {}

  // The job's number; only until the handle has been awaited.
  TaskId id() const { return slot_->id(); }

  auto operator co_await() && { return Awaiter{std::move(slot_)}; }

 private:
  struct Awaiter {
    std::shared_ptr<detail::JobSlot<T>> slot;

    bool await_ready() { return slot->has_outcome(); }
    bool await_suspend(std::coroutine_handle<Task::promise_type> task) {
      return slot->wait_for_outcome(detail::Waker(task.promise().record.lock()));
    }
    std::expected<T, JobError> await_resume() {
      std::expected<T, JobError> outcome = slot->take_outcome();
      slot.reset();
      return outcome;
    }
  };

  std::shared_ptr<detail::JobSlot<T>> slot_;
};

}  // namespace vorlan::runtime
