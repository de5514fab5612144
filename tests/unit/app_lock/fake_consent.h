/*
 * Answers a consent job from a Script and logs the whole exchange in a Record. A job asks
 * FakeConsentSystem for a factory, the factory forwards its request to call(), and call() returns
 * a FakeOperation with its own copy of the Script. The job then reads the status through FakeInfo,
 * registers a handler and takes the results, while the Script's Completion decides when the
 * handler runs and on which thread. Record and the two object counters are held by shared
 * pointers, so an operation can still use them after the system object is gone. Set the script
 * before the job starts, and call join_threads() before reading counts or dropping the system.
 */
#pragma once

// A consent verifier whose every answer is scripted, and which records what it was asked.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_lock/consent/event.h"
#include "app_lock/consent/interfaces.h"
#include "panic/panic.h"

namespace vorlan::app_lock::testing {

using consent::AsyncStatus;
using consent::Failure;
using consent::Guid;
using consent::HResult;
using consent::Outcome;

// What get_results() returns before completion, so a job that takes its results without waiting
// gets a failure rather than a value.
inline constexpr HResult kIllegalMethodCall = static_cast<HResult>(0x8000000E);

// When an operation completes, relative to the waiting job.
enum class Completion {
  // Set in FakeOperation's constructor. A job that registers a handler anyway has it run at once,
  // on its own thread.
  before_status,        // already completed when the job reads its status
  // The first status read answers started and then marks the operation completed, so
  // put_completed() runs the handler itself.
  after_status,         // between the status read (which said started) and the registration
  // put_completed() joins that thread before it returns, so the handler has finished on a foreign
  // thread by then.
  during_registration,  // another thread invokes the handler before put_completed returns
  // The thread goes into Record::threads and has to be joined through join_threads().
  later_from_thread,    // another thread completes it after a delay
  // Until then a job that waits for the handler stays blocked, so complete_pending() has to come
  // from another thread.
  manual,               // when the test calls complete_pending()
};

// A default Script is a plain success: completed at the first status read, with value 0. Tests
// fill it with designated initializers, which must follow the declaration order, so moving a field
// can break them. Where a step has both a failure and a "gives nothing" switch, the failure is
// looked at first.
struct Script {
  std::optional<Failure> activation_failure{};
  bool activation_gives_nothing = false;
  std::optional<Failure> call_failure{};  // CheckAvailabilityAsync or either verification call
  bool call_gives_nothing = false;
  std::optional<Failure> info_failure{};
  bool info_gives_nothing = false;
  std::optional<Failure> status_failure{};
  // A bare error number rather than a Failure, because create_event() reports its errors that way.
  std::optional<std::uint32_t> event_error{};
  std::optional<Failure> registration_failure{};
  std::optional<Failure> results_failure{};
  // Takes effect only once the operation has completed, and comes before results_failure.
  std::optional<std::string> results_panic{};  // GetResults panics with this text
  Completion completion = Completion::before_status;
  // Given by status() after completion and passed to the handler. get_results() does not look at
  // it, so a canceled operation needs results_failure too, or it still yields its value.
  AsyncStatus final_status = AsyncStatus::completed;
  std::int32_t value = 0;
  // Results by prompt text (UTF-16), for verifications; others get `value`.
  std::map<std::u16string, std::int32_t> value_for_message{};
  // A code without an entry gives an empty text.
  std::map<HResult, std::u16string> messages{};  // the system's own texts
};

// What one call to the verifier was asked.
struct Request {
  // Which of the three factory calls was made: the availability check, a verification without a
  // window, or one with a window.
  enum class Road { availability, statics, window } road;
  std::u16string message{};
  // Stays 0 unless the road is window.
  consent::WindowHandle window = 0;
  // Filled only on the window road, the one call that receives an interface id from the job.
  Guid operation_iid{};
};

class FakeConsentSystem;

// Counts the fake's live objects, so that a test sees each released.
class Counted {
 public:
  // Copying is deleted, which also rules out moving, so one object is one count. Sharing ownership
  // of the counter keeps the decrement in the destructor valid whatever is destroyed first.
  explicit Counted(std::shared_ptr<std::atomic<int>> live) : live_(std::move(live)) { ++*live_; }
  Counted(const Counted&) = delete;
  ~Counted() { --*live_; }

 private:
  std::shared_ptr<std::atomic<int>> live_;
};

// The mutex guards the other fields, since the job, the completion threads and the test all reach
// them. A test may read fields without it once the job has returned and join_threads() has run.
struct Record {
  std::mutex mutex;
  int joins = 0;
  std::vector<std::u16string> class_names;
  std::vector<Guid> activations;
  std::vector<Request> requests;
  int events = 0;
  // One entry for each put_completed() call, refused registrations included.
  std::vector<Guid> handler_iids;
  std::vector<std::thread::id> handler_threads;
  // An entry of 0 shows that the job had let go of its factory before it read the status. A
  // scripted status failure adds no entry.
  std::vector<int> factories_alive_at_status;  // live factories when each status was read
  // Destroying a std::thread that is still joinable terminates the process, so these must be
  // joined before the Record goes away.
  std::vector<std::thread> threads;            // completion threads, joined by the test
  // Each closure owns its operation, so an entry that is not completed keeps the live count above
  // zero.
  std::vector<std::function<void()>> pending;  // manual completions
};

// Must be created through std::make_shared, as call() does: put_completed() and async_info() use
// shared_from_this() to keep the operation alive in threads, closures and FakeInfo.
class FakeOperation final : public consent::AsyncOperation,
                            public std::enable_shared_from_this<FakeOperation> {
 public:
  // live is copied into live_ and then moved into counted_. That is right only while live_ is
  // declared before counted_, because members are initialised in declaration order.
  FakeOperation(Script script, std::int32_t value, std::shared_ptr<Record> record,
                std::shared_ptr<std::atomic<int>> live, std::shared_ptr<std::atomic<int>> factories)
      : script_(std::move(script)),
        value_(value),
        record_(std::move(record)),
        factories_(std::move(factories)),
        live_(live),
        counted_(std::move(live)) {
    completed_ = script_.completion == Completion::before_status;
  }

  // Defined further down, since it creates a FakeInfo, which itself needs the complete
  // FakeOperation.
  Outcome<std::shared_ptr<consent::AsyncInfo>> async_info() override;

  // Under mutex_ it either finds the operation completed and runs the handler itself, or stores
  // the handler for complete() to pick up. Whichever side comes second runs it, so a completion
  // racing with the registration neither loses the handler nor runs it twice.
  Outcome<void> put_completed(std::shared_ptr<consent::CompletionHandler> handler) override {
    {
      std::lock_guard lock(record_->mutex);
      record_->handler_iids.push_back(handler->iid());
    }
    // Leaves before the handler is stored or a completion is scheduled, so a refused registration
    // has nothing pending.
    if (script_.registration_failure) return std::unexpected(*script_.registration_failure);
    bool run_now = false;
    {
      std::lock_guard lock(mutex_);
      if (completed_) {
        run_now = true;
      } else {
        handler_ = handler;
      }
    }
    // Called with mutex_ released, because a handler that calls get_results() would lock the same
    // non-recursive mutex again and deadlock.
    if (run_now) invoke(handler);
    // Keeps the operation alive for the completion thread or closure even if the job has dropped
    // it.
    auto self = shared_from_this();
    switch (script_.completion) {
      case Completion::during_registration:
        // The handler was stored above, so complete() finds it on the new thread; the join holds
        // this call back until it has run.
        std::thread([self] { self->complete(); }).join();
        break;
      case Completion::later_from_thread: {
        std::lock_guard lock(record_->mutex);
        record_->threads.emplace_back([self] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          self->complete();
        });
        break;
      }
      case Completion::manual: {
        std::lock_guard lock(record_->mutex);
        record_->pending.push_back([self] { self->complete(); });
        break;
      }
      // Nothing to schedule for before_status, nor for after_status once the status was read:
      // completed_ was already true and the handler ran above.
      default:
        break;
    }
    return {};
  }

  Outcome<std::int32_t> get_results() override {
    {
      // As the system does, an operation that has not completed has no results yet.
      std::lock_guard lock(mutex_);
      if (!completed_) return std::unexpected(Failure{kIllegalMethodCall});
    }
    // Comes after the completion check, so a job that asks too early gets kIllegalMethodCall and
    // no panic.
    if (script_.results_panic) panic(*script_.results_panic);
    if (script_.results_failure) return std::unexpected(*script_.results_failure);
    return value_;
  }

  // FakeInfo forwards here. Not a pure read: with Completion::after_status, the first call returns
  // started and a second one would return final_status.
  Outcome<AsyncStatus> status() {
    if (script_.status_failure) return std::unexpected(*script_.status_failure);
    {
      std::lock_guard lock(record_->mutex);
      record_->factories_alive_at_status.push_back(factories_->load());
    }
    std::lock_guard lock(mutex_);
    // Taken before completed_ changes below, so the answer is still the old state.
    const AsyncStatus now = completed_ ? script_.final_status : AsyncStatus::started;
    // Completes right after answering, before the job can register its handler.
    if (script_.completion == Completion::after_status) completed_ = true;
    return now;
  }

  // Runs the handler at most once: the swap empties handler_, so another call finds nothing to
  // invoke. If no handler is registered yet, completed_ stays set and put_completed() runs it on
  // arrival.
  void complete() {
    std::shared_ptr<consent::CompletionHandler> handler;
    {
      std::lock_guard lock(mutex_);
      completed_ = true;
      handler.swap(handler_);
    }
    if (handler) invoke(handler);
  }

 private:
  // Callers hold neither mutex here. The thread id is logged before the handler runs, so it is
  // already there when the handler wakes the job.
  void invoke(const std::shared_ptr<consent::CompletionHandler>& handler) {
    {
      std::lock_guard lock(record_->mutex);
      record_->handler_threads.push_back(std::this_thread::get_id());
    }
    (void)handler->invoke(script_.final_status);
  }

  // A copy fixed at creation: changing the system's script later leaves running operations alone,
  // and completion threads can read it without a lock.
  const Script script_;
  const std::int32_t value_;
  std::shared_ptr<Record> record_;
  std::shared_ptr<std::atomic<int>> factories_;
  // Kept beside counted_ so that async_info() can pass the counter on to each FakeInfo.
  std::shared_ptr<std::atomic<int>> live_;
  Counted counted_;
  // Guards completed_ and handler_. No code here holds it together with the Record's mutex, so the
  // two need no locking order.
  std::mutex mutex_;
  bool completed_ = false;
  std::shared_ptr<consent::CompletionHandler> handler_;
};

// Shares ownership of its operation and is counted separately, so a job that keeps only the info
// object still shows as a leak of both.
class FakeInfo final : public consent::AsyncInfo {
 public:
  FakeInfo(std::shared_ptr<FakeOperation> operation, std::shared_ptr<std::atomic<int>> live)
      : operation_(std::move(operation)), counted_(std::move(live)) {}
  Outcome<AsyncStatus> status() override { return operation_->status(); }

 private:
  std::shared_ptr<FakeOperation> operation_;
  Counted counted_;
};

class FakeConsentSystem final : public consent::ConsentSystem {
 public:
  Script script;
  std::shared_ptr<Record> record = std::make_shared<Record>();
  // Counts factories, operations and info objects together; 0 after a job means that all were
  // released.
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
  // Counts factories alone. They are in live as well, but this one lets status() tell whether a
  // factory is still held.
  std::shared_ptr<std::atomic<int>> factories = std::make_shared<std::atomic<int>>(0);

  void join_multithreaded_apartment() override {
    std::lock_guard lock(record->mutex);
    ++record->joins;
  }

  Outcome<std::shared_ptr<consent::ActivationFactory>> activation_factory(
      std::u16string_view class_name, const Guid& iid) override;

  // Counts the attempt even when it is scripted to fail. On success it hands out a real event, so
  // the job's wait truly blocks until it is set.
  std::expected<std::shared_ptr<consent::Event>, std::uint32_t> create_event() override {
    {
      std::lock_guard lock(record->mutex);
      ++record->events;
    }
    if (script.event_error) return std::unexpected(*script.event_error);
    return consent::make_manual_reset_event();
  }

  std::u16string system_message(HResult code) const override {
    const auto found = script.messages.find(code);
    return found == script.messages.end() ? std::u16string() : found->second;
  }

  // Asks the verifier through `request`, as the scripted call answers.
  Outcome<std::shared_ptr<consent::AsyncOperation>> call(Request request) {
    // The lookup by prompt has to come before the request is moved into the Record below.
    std::int32_t value = script.value;
    if (const auto found = script.value_for_message.find(request.message);
        found != script.value_for_message.end()) {
      value = found->second;
    }
    {
      std::lock_guard lock(record->mutex);
      // Logged before the failure checks, so refused calls show up in requests too.
      record->requests.push_back(std::move(request));
    }
    if (script.call_failure) return std::unexpected(*script.call_failure);
    // A success that holds a null pointer, which the job has to tell apart from a failure.
    if (script.call_gives_nothing) return nullptr;
    return std::make_shared<FakeOperation>(script, value, record, live, factories);
  }

  // Completes the operations waiting for complete_pending (Completion::manual); gives how many.
  std::size_t complete_pending() {
    std::vector<std::function<void()>> pending;
    {
      std::lock_guard lock(record->mutex);
      // Swapped out and run without the lock, because completing an operation locks the Record's
      // mutex again in invoke(). The local list keeps its entries, so its size is the number
      // completed.
      pending.swap(record->pending);
    }
    for (auto& complete : pending) complete();
    return pending.size();
  }

  std::size_t pending_count() {
    std::lock_guard lock(record->mutex);
    return record->pending.size();
  }

  // The threads are taken out first and joined without the lock: each needs the Record's mutex to
  // log its handler call, so joining under it would deadlock. With no threads it does nothing.
  void join_threads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(record->mutex);
      threads.swap(record->threads);
    }
    for (auto& thread : threads) thread.join();
  }

  // Returns a copy made under the lock, so the caller can index it freely.
  std::vector<Request> requests() {
    std::lock_guard lock(record->mutex);
    return record->requests;
  }
};

inline Outcome<std::shared_ptr<consent::AsyncInfo>> FakeOperation::async_info() {
  if (script_.info_failure) return std::unexpected(*script_.info_failure);
  if (script_.info_gives_nothing) return nullptr;
  return std::make_shared<FakeInfo>(shared_from_this(), live_);
}

// Counted twice, in live and in factories. It refers to the system without owning it, so the
// system must outlive it.
class FakeStatics final : public consent::UserConsentVerifierStatics {
 public:
  explicit FakeStatics(FakeConsentSystem& system)
      : system_(system), counted_(system.live), factory_(system.factories) {}
  Outcome<std::shared_ptr<consent::AsyncOperation>> check_availability_async() override {
    return system_.call(Request{.road = Request::Road::availability});
  }
  Outcome<std::shared_ptr<consent::AsyncOperation>> request_verification_async(
      std::u16string_view message) override {
    // The view is copied into a string because the Record keeps the request after the caller's
    // text may be gone.
    return system_.call(
        Request{.road = Request::Road::statics, .message = std::u16string(message)});
  }

 private:
  FakeConsentSystem& system_;
  Counted counted_;
  Counted factory_;
};

// Passes window and interface id on unchanged, so that a test can compare them with what the job
// was given.
class FakeInterop final : public consent::UserConsentVerifierInterop {
 public:
  explicit FakeInterop(FakeConsentSystem& system)
      : system_(system), counted_(system.live), factory_(system.factories) {}
  Outcome<std::shared_ptr<consent::AsyncOperation>> request_verification_for_window_async(
      consent::WindowHandle window, std::u16string_view message, const Guid& iid) override {
    return system_.call(Request{.road = Request::Road::window,
                                .message = std::u16string(message),
                                .window = window,
                                .operation_iid = iid});
  }

 private:
  FakeConsentSystem& system_;
  Counted counted_;
  Counted factory_;
};

// The class name and id are logged even if activation is then refused. Any id other than the
// interop one gets a FakeStatics, so a test has to check the logged activations to know what was
// asked for.
inline Outcome<std::shared_ptr<consent::ActivationFactory>> FakeConsentSystem::activation_factory(
    std::u16string_view class_name, const Guid& iid) {
  {
    std::lock_guard lock(record->mutex);
    record->class_names.emplace_back(class_name);
    record->activations.push_back(iid);
  }
  if (script.activation_failure) return std::unexpected(*script.activation_failure);
  if (script.activation_gives_nothing) return nullptr;
  if (iid == consent::kIidUserConsentVerifierInterop) return std::make_shared<FakeInterop>(*this);
  return std::make_shared<FakeStatics>(*this);
}

}  // namespace vorlan::app_lock::testing
