#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panic/panic_hook.h"
#include "panic/thread_name.h"
#include "runtime/os_error.h"
#include "support/child_process.h"

namespace vorlan::runtime {
namespace {

using namespace std::chrono_literals;

// A safety net for tests that would otherwise hang when the run time is wrong; never a timing.
constexpr auto kPatience = 20s;

// A door that threads wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Lets callers through only once `count` of them have arrived: proves they ran at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : missing_(count) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--missing_ == 0) all_here_.notify_all();
    return all_here_.wait_for(lock, kPatience, [&] { return missing_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  int missing_;
};

// Stands for a command call's reply channel: records whether it was used before it went away.
struct Reply {
  explicit Reply(std::promise<std::string> sink) : sink(std::move(sink)) {}
  Reply(Reply&&) = default;
  ~Reply() {
    if (!answered && released) released->store(true);
  }
  void answer(std::string text) {
    answered = true;
    sink.set_value(std::move(text));
  }
  std::promise<std::string> sink;
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  bool answered = false;
};

template <class T>
Task await_job(JobHandle<T> job, std::promise<std::expected<T, JobError>> outcome) {
  outcome.set_value(co_await std::move(job));
}

template <class T>
std::expected<T, JobError> await_from_test(Runtime& runtime, JobHandle<T> job) {
  std::promise<std::expected<T, JobError>> outcome;
  auto future = outcome.get_future();
  runtime.spawn(await_job(std::move(job), std::move(outcome)));
  EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
  return future.get();
}

Runtime start_runtime(RuntimeOptions options = {}) {
  auto runtime = Runtime::start(options);
  if (!runtime) throw std::runtime_error(runtime.error());
  return std::move(*runtime);
}

// Records every panic instead of printing it; puts the previous hook back afterwards.
class RuntimePanicTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = take_panic_hook();
    set_panic_hook([this](const PanicInfo& info) {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::string(current_thread_name()) + ": " +
                         std::string(panic_message(info)));
    });
  }
  void TearDown() override { set_panic_hook(previous_); }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  PanicHook previous_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

Task value_then_thread_names(std::promise<std::string> out) {
  auto job = global_runtime().spawn_blocking(
      [] { return "job ran on " + std::string(current_thread_name()); });
  if (!job) co_return out.set_value(job.error());
  auto outcome = co_await std::move(*job);
  out.set_value(outcome.value_or("failed") + ", task went on on " +
                std::string(current_thread_name()));
}

TEST(RuntimeTest, GlobalRunTimeGivesTheJobsValueToTheTaskOnAWorker) {
  EXPECT_EQ(&global_runtime(), &global_runtime());
  std::promise<std::string> out;
  auto future = out.get_future();
  global_runtime().spawn(value_then_thread_names(std::move(out)));
  ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(future.get(), "job ran on vorlan-blocking, task went on on vorlan-worker");
}

TEST(RuntimeTest, OneCounterNumbersTasksAndJobsFromOne) {
  Runtime runtime = start_runtime();
  auto first_job = runtime.spawn_blocking([] { return 1; });
  TaskId task = runtime.spawn([]() -> Task { co_return; }());
  auto second_job = runtime.spawn_blocking([] { return 2; });
  ASSERT_TRUE(first_job && second_job);
  EXPECT_EQ(task, first_job->id() + 1);
  EXPECT_EQ(second_job->id(), task + 1);
  const TaskId last = second_job->id();
  (void)await_from_test(runtime, std::move(*second_job));  // awaiting draws no number
  EXPECT_EQ(runtime.spawn_blocking([] {})->id(), last + 2);

  auto fresh = testing_support::run_child(RUNTIME_COUNTER_PROBE, {});
  EXPECT_EQ(fresh.exit_code, 0);
  EXPECT_EQ(fresh.standard_output, "1 2 3\n");
}

// The process's run time is never stopped, so its threads may panic while the exit handlers run;
// the hook chain must still be there. Several runs, since the overlap is a matter of timing.
TEST(GlobalRuntimeTest, AJobPanickingWhileMainReturnsEndsCleanly) {
  for (int run = 0; run < 5; ++run) {
    auto outcome = testing_support::run_child(RUNTIME_EXIT_PROBE, {});
    EXPECT_EQ(outcome.exit_code, 0) << "run " << run << ":\n" << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, "") << "run " << run;
  }
}

TEST_F(RuntimePanicTest, APanickingJobFailsBesideAHealthyOneAndTheProcessGoesOn) {
  struct Case {
    const char* name;
    std::function<int()> work;
    std::string text_after_id;
    std::string report;
  };
  const Case cases[] = {
      {"panic with a text", []() -> int { panic("verifier \"gone\"\tnow"); },
       R"( panicked with message "verifier \"gone\"\tnow")",
       "vorlan-blocking: verifier \"gone\"\tnow"},
      {"escaping C++ exception", []() -> int { throw std::runtime_error("bad state"); },
       R"( panicked with message "bad state")", "vorlan-blocking: bad state"},
      {"panic with another payload", []() -> int { panic_with_payload(404); }, " panicked",
       "vorlan-blocking: (no message)"},
  };
  Runtime runtime = start_runtime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto failing = runtime.spawn_blocking(c.work);
    auto healthy = runtime.spawn_blocking([] { return 7; });
    ASSERT_TRUE(failing && healthy);
    const TaskId id = failing->id();
    auto failed = await_from_test(runtime, std::move(*failing));
    auto fine = await_from_test(runtime, std::move(*healthy));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, JobError::Kind::panicked);
    EXPECT_EQ(failed_job_text(failed.error()), "task " + std::to_string(id) + c.text_after_id);
    EXPECT_EQ(fine, 7);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back(), c.report);  // the hook ran on the job's thread
  }
  EXPECT_EQ(reports().size(), std::size(cases));
}

TEST_F(RuntimePanicTest, APanickingTaskEndsAloneAndTheWorkerGoesOn) {
  Runtime runtime = start_runtime({.worker_threads = 1});
  runtime.spawn([]() -> Task {
    panic("task broke");
    co_return;
  }());
  auto job = runtime.spawn_blocking([] { return 5; });
  ASSERT_TRUE(job);
  EXPECT_EQ(await_from_test(runtime, std::move(*job)), 5);
  EXPECT_EQ(reports(), std::vector<std::string>{"vorlan-worker: task broke"});
}

TEST(RuntimeTest, ManyConcurrentJobsEachGiveTheirOwnValue) {
  constexpr int kJobs = 100;
  Runtime runtime = start_runtime();
  Rendezvous all_running(kJobs);
  std::vector<std::future<std::expected<int, JobError>>> outcomes;
  for (int i = 0; i < kJobs; ++i) {
    auto job = runtime.spawn_blocking(
        [i, &all_running] { return all_running.arrive_and_wait() ? i * i : -1; });
    ASSERT_TRUE(job) << job.error();
    std::promise<std::expected<int, JobError>> outcome;
    outcomes.push_back(outcome.get_future());
    runtime.spawn(await_job(std::move(*job), std::move(outcome)));
  }
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(outcomes[i].wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(outcomes[i].get(), i * i);
  }
}

TEST(RuntimeTest, JobsBeyondTheThreadLimitWaitForAThread) {
  constexpr int kJobs = 12;
  Runtime runtime = start_runtime({.max_blocking_threads = 2});
  std::atomic<int> running = 0;
  std::atomic<int> most_at_once = 0;
  std::vector<std::future<std::expected<int, JobError>>> outcomes;
  for (int i = 0; i < kJobs; ++i) {
    auto job = runtime.spawn_blocking([i, &running, &most_at_once] {
      int now = ++running;
      for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(2ms);
      --running;
      return i;
    });
    ASSERT_TRUE(job);
    std::promise<std::expected<int, JobError>> outcome;
    outcomes.push_back(outcome.get_future());
    runtime.spawn(await_job(std::move(*job), std::move(outcome)));
  }
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(outcomes[i].wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(outcomes[i].get(), i);
  }
  EXPECT_LE(most_at_once.load(), 2);
}

Task start_and_await(Runtime& runtime, Rendezvous& jobs_running, std::promise<bool> out) {
  auto job = runtime.spawn_blocking([&jobs_running] { return jobs_running.arrive_and_wait(); });
  if (!job) co_return out.set_value(false);
  auto outcome = co_await std::move(*job);
  out.set_value(outcome.value_or(false));
}

TEST(RuntimeTest, AwaitingTasksHoldNoWorker) {
  // One worker, eight tasks: each job returns only once all eight run, which needs every task to
  // have started its job while the earlier ones wait.
  constexpr int kTasks = 8;
  Runtime runtime = start_runtime({.worker_threads = 1});
  Rendezvous jobs_running(kTasks);
  std::vector<std::future<bool>> outcomes;
  for (int i = 0; i < kTasks; ++i) {
    std::promise<bool> out;
    outcomes.push_back(out.get_future());
    runtime.spawn(start_and_await(runtime, jobs_running, std::move(out)));
  }
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(outcome.get());
  }
}

// Something a job owns that tells when it is released.
class ReleaseSignal {
 public:
  explicit ReleaseSignal(std::promise<void> released) : released_(std::move(released)) {}
  ReleaseSignal(ReleaseSignal&& other) noexcept
      : released_(std::move(other.released_)), owner_(std::exchange(other.owner_, false)) {}
  ~ReleaseSignal() {
    if (owner_) released_.set_value();
  }

 private:
  std::promise<void> released_;
  bool owner_ = true;
};

TEST(RuntimeTest, ReleasingTheHandleNeverStopsTheJob) {
  Runtime runtime = start_runtime();
  Gate gate;
  std::atomic<bool> ran_to_its_end = false;
  std::promise<void> released;
  auto inputs_released = released.get_future();
  {
    auto job = runtime.spawn_blocking(
        [&gate, &ran_to_its_end, inputs = ReleaseSignal(std::move(released))] {
          ran_to_its_end = gate.wait();
          return 1;
        });
    ASSERT_TRUE(job);
  }  // released before the job could end
  gate.open();
  ASSERT_EQ(inputs_released.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(ran_to_its_end);
}

TEST(RuntimeTest, NoThreadForTheJobIsARefusalWithTheSystemsError) {
  Runtime runtime = start_runtime({.blocking_stack_size = std::size_t{1} << 46});
  bool ran = false;
  auto inputs = std::make_shared<int>(1);
  auto job = runtime.spawn_blocking([&ran, inputs] { ran = true; });
  ASSERT_FALSE(job.has_value());
  EXPECT_TRUE(job.error().starts_with("no thread could be started for the blocking job: "))
      << job.error();
  EXPECT_TRUE(job.error().ends_with(os_error_text(EAGAIN))) << job.error();
  EXPECT_FALSE(ran);
  EXPECT_EQ(inputs.use_count(), 1);
}

Task hand_over_during_shutdown(Runtime& runtime, Gate& task_running, Gate& shutdown_begun,
                               std::promise<std::string> out, std::promise<TaskId> job_id) {
  task_running.open();
  shutdown_begun.wait();  // holds this worker, so the shutdown waits for the task to go on
  bool ran = false;
  auto job = runtime.spawn_blocking([&ran] { ran = true; });
  if (!job) co_return out.set_value(job.error());
  job_id.set_value(job->id());
  auto outcome = co_await std::move(*job);
  out.set_value(outcome ? "value" : failed_job_text(outcome.error()) + (ran ? ", ran" : ""));
}

TEST(RuntimeShutdownTest, AJobHandedOverWhileShuttingDownIsCancelledAndStillGivesAnOutcome) {
  Runtime runtime = start_runtime({.worker_threads = 1});
  Gate task_running;
  Gate shutdown_begun;
  std::promise<std::string> out;
  std::promise<TaskId> job_id;
  auto text = out.get_future();
  auto id = job_id.get_future();
  runtime.spawn(hand_over_during_shutdown(runtime, task_running, shutdown_begun, std::move(out),
                                          std::move(job_id)));
  ASSERT_TRUE(task_running.wait());
  std::thread shutting_down([&] { runtime.shutdown(); });
  while (!runtime.shutting_down()) std::this_thread::yield();
  shutdown_begun.open();
  shutting_down.join();
  ASSERT_EQ(text.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(text.get(), "task " + std::to_string(id.get()) + " was cancelled");
}

Task await_with_reply(JobHandle<int> job, Reply reply) {
  auto outcome = co_await std::move(job);
  reply.answer(outcome ? std::to_string(*outcome) : failed_job_text(outcome.error()));
}

Task open_when_run(Gate& gate) {
  gate.open();
  co_return;
}

TEST(RuntimeShutdownTest, WaitingTasksAreDiscardedUnansweredAndQueuedJobsCancelled) {
  Runtime runtime = start_runtime({.worker_threads = 1, .max_blocking_threads = 1});
  Gate job_started;
  Gate gate;
  std::promise<void> finished;
  auto job_finished = finished.get_future();
  auto running =
      runtime.spawn_blocking([&job_started, &gate, finished = std::move(finished)]() mutable {
        job_started.open();
        const int value = gate.wait() ? 1 : 0;
        finished.set_value();
        return value;
      });
  bool queued_ran = false;
  auto queued_inputs = std::make_shared<int>(2);
  auto queued = runtime.spawn_blocking([&queued_ran, queued_inputs] {
    queued_ran = true;
    return 2;
  });
  ASSERT_TRUE(running && queued);
  ASSERT_TRUE(job_started.wait());
  std::promise<std::string> first_sink;
  std::promise<std::string> second_sink;
  Reply first(std::move(first_sink));
  Reply second(std::move(second_sink));
  auto first_released = first.released;
  auto second_released = second.released;
  runtime.spawn(await_with_reply(std::move(*running), std::move(first)));
  runtime.spawn(await_with_reply(std::move(*queued), std::move(second)));
  // The one worker takes tasks in order: once this one runs, both above wait for their jobs.
  Gate both_waiting;
  runtime.spawn(open_when_run(both_waiting));
  ASSERT_TRUE(both_waiting.wait());

  runtime.shutdown();  // returns without waiting for the running job
  EXPECT_TRUE(first_released->load());
  EXPECT_TRUE(second_released->load());
  EXPECT_EQ(queued_inputs.use_count(), 1);  // cancelled: its work is gone without running
  EXPECT_FALSE(queued_ran);

  gate.open();  // the running job goes on to its end; its outcome goes nowhere
  ASSERT_EQ(job_finished.wait_for(kPatience), std::future_status::ready);
}

TEST(RuntimeShutdownTest, ATaskSpawnedAfterShutdownIsDiscardedWithoutRunning) {
  Runtime runtime = start_runtime();
  runtime.shutdown();
  std::promise<std::string> sink;
  Reply reply(std::move(sink));
  auto released = reply.released;
  auto job = runtime.spawn_blocking([] { return 3; });
  ASSERT_TRUE(job);
  runtime.spawn(await_with_reply(std::move(*job), std::move(reply)));
  EXPECT_TRUE(released->load());
}

// Holds its worker until `release` opens, then records that it returned.
Task hold_worker(Gate& running, Gate& release, std::atomic<bool>& returned) {
  running.open();
  (void)release.wait();
  returned = true;
  co_return;
}

// A job and the owner shut down at the same moment, many times over. Neither call may join a
// worker twice or touch the worker list while the other changes it (which hangs, crashes or shows
// under the sanitizers), and the call that comes second waits for the first: when it returns, the
// task that held a worker through the shutdown has returned too.
TEST(RuntimeShutdownTest, OverlappingCallsFromAJobAndTheOwnerRunOneAfterTheOther) {
  for (int round = 0; round < 200; ++round) {
    Runtime runtime = start_runtime({.worker_threads = 3});
    Gate running;
    Gate release;
    std::atomic<bool> task_returned = false;
    runtime.spawn(hold_worker(running, release, task_returned));
    ASSERT_TRUE(running.wait());
    std::atomic<bool> job_started = false;
    std::atomic<bool> go = false;
    std::promise<bool> job_saw_task_returned;
    auto job_outcome = job_saw_task_returned.get_future();
    auto job = runtime.spawn_blocking([&, out = std::move(job_saw_task_returned)]() mutable {
      job_started = true;
      while (!go) std::this_thread::yield();
      runtime.shutdown();
      out.set_value(task_returned.load());
    });
    ASSERT_TRUE(job);
    while (!job_started) std::this_thread::yield();
    go = true;
    // Whichever call comes first waits for the held worker; the task is released only once both
    // calls are under way, so each call's return shows whether it waited for the other.
    std::thread releaser([&] {
      while (!runtime.shutting_down()) std::this_thread::yield();
      std::this_thread::sleep_for(1ms);
      release.open();
    });
    runtime.shutdown();
    EXPECT_TRUE(task_returned);
    ASSERT_EQ(job_outcome.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(job_outcome.get()) << "round " << round;
    releaser.join();
  }
}

// Waits on its worker for the test thread, which shuts the run time down instead: the watch ends
// the wait, on the shutting-down thread, before the worker is joined. Without it shutdown would
// never return; a watchdog then opens the gate so that the test fails instead of hanging.
Task wait_for_the_test(Gate& waiting, Gate& answer, std::promise<std::string> out) {
  std::thread::id watcher;
  const ShutdownWatch watch = watch_shutdown([&] {
    watcher = std::this_thread::get_id();
    answer.open();
  });
  waiting.open();
  (void)answer.wait();
  out.set_value(watcher == std::thread::id() ? "answered by the test" : "ended by shutdown");
  co_return;
}

TEST(RuntimeShutdownTest, AWatchEndsAWorkersWaitForTheThreadThatShutsDown) {
  Runtime runtime = start_runtime({.worker_threads = 1});
  Gate waiting;
  Gate answer;
  std::promise<std::string> out;
  auto text = out.get_future();
  runtime.spawn(wait_for_the_test(waiting, answer, std::move(out)));
  ASSERT_TRUE(waiting.wait());
  std::atomic<bool> returned = false;
  std::thread watchdog([&] {
    for (int waited = 0; waited < 2000 && !returned; ++waited) std::this_thread::sleep_for(10ms);
    answer.open();
  });
  runtime.shutdown();
  returned = true;
  watchdog.join();
  ASSERT_EQ(text.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(text.get(), "ended by shutdown");
}

TEST(RuntimeShutdownTest, AWatchRunsOnceAndOnlyForItsOwnRunTimesThreads) {
  Runtime runtime = start_runtime({.worker_threads = 1});
  int outside_calls = 0;
  std::atomic<int> withdrawn_calls = 0;
  std::atomic<int> kept_calls = 0;
  ShutdownWatch outside = watch_shutdown([&] { ++outside_calls; });  // the test's thread
  Gate job_watching;
  Gate shut_down;
  std::atomic<int> late_calls = 0;
  std::atomic<bool> late_ran_at_once = false;
  Gate job_done;
  auto job = runtime.spawn_blocking([&] {
    {
      const ShutdownWatch withdrawn = watch_shutdown([&] { ++withdrawn_calls; });
    }
    ShutdownWatch kept = watch_shutdown([&] { ++kept_calls; });
    ShutdownWatch moved = std::move(kept);
    job_watching.open();
    (void)shut_down.wait();
    // Shutdown has begun: a watch made now runs at once, here.
    const ShutdownWatch late = watch_shutdown([&] { ++late_calls; });
    late_ran_at_once = late_calls == 1;
    job_done.open();
  });
  ASSERT_TRUE(job);
  ASSERT_TRUE(job_watching.wait());
  runtime.shutdown();
  runtime.shutdown();
  EXPECT_EQ(kept_calls, 1);
  EXPECT_EQ(withdrawn_calls, 0);
  EXPECT_EQ(outside_calls, 0);
  shut_down.open();
  ASSERT_TRUE(job_done.wait());
  EXPECT_TRUE(late_ran_at_once);
  EXPECT_EQ(late_calls, 1);
}

}  // namespace
}  // namespace vorlan::runtime
