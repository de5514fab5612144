#pragma once

#include <memory>

namespace vorlan::runtime::detail {

struct TaskRecord;  // a spawned task as its run time keeps it (runtime.cpp)

// Makes a task that suspended itself runnable again, on one of its run time's workers. Does nothing
// once that run time shuts down or the task is gone. Any thread may call it.
class Waker {
 public:
  explicit Waker(std::shared_ptr<TaskRecord> task) : task_(std::move(task)) {}
  void wake() const;

 private:
  std::shared_ptr<TaskRecord> task_;
};

}  // namespace vorlan::runtime::detail
