#pragma once

// Named threads with a chosen stack size, whose owner learns how their body ended.

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "panic/panic.h"

namespace vorlan::runtime {
namespace detail {

// Starts a system thread named `name` (see set_current_thread_name) whose stack is `stack_size`
// bytes, running `body`. The stack is address space set aside for the thread; its pages are backed
// by memory only as the thread touches them. Gives the system's error text when the thread cannot
// be started.
std::expected<pthread_t, std::string> start_thread(std::string name, std::size_t stack_size,
                                                   std::move_only_function<void()> body);
void join_thread(pthread_t thread);
void detach_thread(pthread_t thread);

}  // namespace detail

// The owner's side of a started thread. Dropping it without joining lets the thread run on by
// itself. Not thread-safe: one owner joins, once.
template <class T>
class [[nodiscard]] JoinHandle {
 public:
  using Outcome = std::expected<T, PanicInfo>;

  JoinHandle(pthread_t thread, std::shared_ptr<std::optional<Outcome>> outcome)
      : thread_(thread), outcome_(std::move(outcome)) {}
  JoinHandle(JoinHandle&& other) noexcept
      : thread_(other.thread_), outcome_(std::move(other.outcome_)) {}
  JoinHandle& operator=(JoinHandle&&) = delete;
  ~JoinHandle() {
    if (outcome_) detail::detach_thread(thread_);
  }

  // Waits, without a time limit, for the thread to end. Gives what its body returned, or the panic
  // that ended it (the hook chain has reported it on that thread already).
  Outcome join() {
    detail::join_thread(thread_);
    Outcome outcome = std::move(**outcome_);
    outcome_.reset();
    return outcome;
  }

 private:
  pthread_t thread_;
  std::shared_ptr<std::optional<Outcome>> outcome_;  // null once joined or moved from
};

// Starts a thread named `name` with a stack of `stack_size` bytes that runs `body` (moved into the
// thread, which owns it). A panic or C++ exception that leaves `body` ends only that thread and
// comes back from join(). Gives the system's error text ("<strerror> (os error N)") when the thread
// cannot be started; `body` is then dropped without running.
template <class F>
auto spawn_thread(std::string name, std::size_t stack_size, F&& body)
    -> std::expected<JoinHandle<std::invoke_result_t<std::decay_t<F>>>, std::string> {
  using T = std::invoke_result_t<std::decay_t<F>>;
  auto outcome = std::make_shared<std::optional<typename JoinHandle<T>::Outcome>>();
  auto started =
      detail::start_thread(std::move(name), stack_size,
                           [outcome, body = std::decay_t<F>(std::forward<F>(body))]() mutable {
                             outcome->emplace(catch_panic(std::move(body)));
                           });
  if (!started) return std::unexpected(std::move(started.error()));
  return JoinHandle<T>(*started, std::move(outcome));
}

}  // namespace vorlan::runtime
