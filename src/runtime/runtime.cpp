#include "runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "panic/panic.h"

namespace vorlan::runtime {
namespace detail {

struct TaskRecord {
  // Who may touch the coroutine: the worker whose turn it is (running), or nobody.
  enum class State {
    scheduled,  // in the ready queue
    running,    // a worker is resuming it
    woken,      // running, and woken meanwhile: it goes back to the ready queue
    suspended,  // waiting for a job
    ended,      // finished or discarded; the coroutine is gone
  };

  TaskRecord(std::coroutine_handle<> frame, std::weak_ptr<Core> core)
      : frame(frame), core(std::move(core)) {}

  std::coroutine_handle<> frame;
  const std::weak_ptr<Core> core;
  State state = State::scheduled;  // guarded by Core::mutex_
};

class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(RuntimeOptions options) : options_(options) {}

  // False once shutdown has begun: the caller then destroys the task itself.
  bool admit(const std::shared_ptr<TaskRecord>& task) {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return false;
    live_tasks_.insert(task);
    ready_.push_back(task);
    task_ready_.notify_one();
    return true;
  }

  void wake(const std::shared_ptr<TaskRecord>& task) {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    if (task->state == TaskRecord::State::suspended) {
      task->state = TaskRecord::State::scheduled;
      ready_.push_back(task);
      task_ready_.notify_one();
    } else if (task->state == TaskRecord::State::running) {
      task->state = TaskRecord::State::woken;
    }
  }

  void run_worker() {
    current_worker_of = this;
    current_core_of = this;
    std::unique_lock lock(mutex_);
    for (;;) {
      task_ready_.wait(lock, [&] { return shutting_down_ || !ready_.empty(); });
      if (shutting_down_) return;
      std::shared_ptr<TaskRecord> task = std::move(ready_.front());
      ready_.pop_front();
      task->state = TaskRecord::State::running;
      lock.unlock();
      task->frame.resume();
      lock.lock();
      // No one else resumes the coroutine while it is ours, so it is safe to look at it here.
      if (task->frame.done()) {
        std::coroutine_handle<> frame = std::exchange(task->frame, {});
        task->state = TaskRecord::State::ended;
        live_tasks_.erase(task);
        lock.unlock();
        frame.destroy();  // its destructors may spawn tasks or hand over jobs
        task.reset();
        lock.lock();
      } else if (task->state == TaskRecord::State::woken) {
        task->state = TaskRecord::State::scheduled;
        ready_.push_back(std::move(task));
      } else {
        task->state = TaskRecord::State::suspended;
      }
    }
  }

  std::expected<void, std::string> hand_over(std::shared_ptr<JobBase> job) {
    std::unique_lock lock(mutex_);
    if (shutting_down_) {
      lock.unlock();
      job->cancel();
      return {};
    }
    const bool thread_free = idle_blocking_threads_ > queued_jobs_.size();
    queued_jobs_.push_back(std::move(job));
    if (thread_free) {
      job_ready_.notify_one();
      return {};
    }
    if (blocking_threads_ >= options_.max_blocking_threads) return {};
    // Started under the lock, so no thread can take the job before we know whether it stays.
    auto started = spawn_thread("vorlan-blocking", options_.blocking_stack_size,
                                [core = shared_from_this()] { core->run_blocking_thread(); });
    if (!started) {
      std::shared_ptr<JobBase> refused = std::move(queued_jobs_.back());
      queued_jobs_.pop_back();
      lock.unlock();
      return std::unexpected("no thread could be started for the blocking job: " + started.error());
    }
    ++blocking_threads_;
    return {};  // the handle is dropped: the thread runs on by itself
  }

  void run_blocking_thread() {
    current_core_of = this;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!queued_jobs_.empty()) {
        std::shared_ptr<JobBase> job = std::move(queued_jobs_.front());
        queued_jobs_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
        continue;
      }
      if (shutting_down_) break;
      ++idle_blocking_threads_;
      const bool woken = job_ready_.wait_for(lock, options_.blocking_keep_alive, [&] {
        return shutting_down_ || !queued_jobs_.empty();
      });
      --idle_blocking_threads_;
      if (!woken) break;
    }
    --blocking_threads_;
  }

  // What begin_shutdown hands back, for the caller to deal with outside the lock.
  struct Stopped {
    std::deque<std::shared_ptr<JobBase>> unstarted_jobs;
    std::map<std::uint64_t, std::function<void()>> watchers;
  };

  // First half of shutdown: from here on nothing runs that has not started. Gives the jobs that
  // never started, to cancel, and the shutdown watchers, to run.
  Stopped begin_shutdown() {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return {};
    shutting_down_ = true;
    task_ready_.notify_all();
    job_ready_.notify_all();
    return {std::exchange(queued_jobs_, {}), std::exchange(watchers_, {})};
  }

  // Takes `on_shutdown` for begin_shutdown and gives its number; nothing when shutdown has begun
  // already, and `on_shutdown` is left to the caller to run.
  std::optional<std::uint64_t> add_watcher(std::function<void()>& on_shutdown) {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return std::nullopt;
    const std::uint64_t id = ++last_watcher_;
    watchers_.emplace(id, std::move(on_shutdown));
    return id;
  }

  void remove_watcher(std::uint64_t id) {
    std::function<void()> removed;  // released after the lock
    std::lock_guard lock(mutex_);
    if (auto found = watchers_.find(id); found != watchers_.end()) {
      removed = std::move(found->second);
      watchers_.erase(found);
    }
  }

  // The run time whose worker or blocking thread the caller is, or null.
  static Core* of_current_thread() { return current_core_of; }

  // Takes a started worker, for shutdown to join.
  void adopt_worker(JoinHandle<void> worker) {
    std::lock_guard serial(shutdown_mutex_);
    workers_.push_back(std::move(worker));
  }

  // The whole shutdown. Calls run one after another: a call that comes while another runs waits
  // for it, and then finds nothing left to do.
  void shutdown() {
    std::lock_guard serial(shutdown_mutex_);
    Stopped stopped = begin_shutdown();
    // First the watchers, so that no worker is left waiting for this thread while it is joined.
    for (auto& [id, on_shutdown] : stopped.watchers) on_shutdown();
    stopped.watchers.clear();
    for (auto& job : stopped.unstarted_jobs) job->cancel();
    for (JoinHandle<void>& worker : workers_) (void)worker.join();
    workers_.clear();
    discard_tasks();
  }

  // Whether shutdown has begun.
  bool shutting_down() const {
    std::lock_guard lock(mutex_);
    return shutting_down_;
  }

  bool is_current_worker() const { return current_worker_of == this; }

 private:
  // Last half, once the workers have stopped: discards every task that has not finished.
  void discard_tasks() {
    std::unordered_set<std::shared_ptr<TaskRecord>> discarded;
    std::vector<std::coroutine_handle<>> frames;
    {
      std::lock_guard lock(mutex_);
      ready_.clear();
      discarded.swap(live_tasks_);
      for (const auto& task : discarded) {
        task->state = TaskRecord::State::ended;
        frames.push_back(std::exchange(task->frame, {}));
      }
    }
    for (std::coroutine_handle<> frame : frames) frame.destroy();
  }

  static thread_local const Core* current_worker_of;
  static thread_local Core* current_core_of;  // for workers and blocking threads alike

  const RuntimeOptions options_;
  mutable std::mutex mutex_;
  bool shutting_down_ = false;
  // Tasks.
  std::condition_variable task_ready_;
  std::deque<std::shared_ptr<TaskRecord>> ready_;
  std::unordered_set<std::shared_ptr<TaskRecord>> live_tasks_;  // spawned and not finished
  // The blocking pool.
  std::condition_variable job_ready_;
  std::deque<std::shared_ptr<JobBase>> queued_jobs_;
  std::size_t blocking_threads_ = 0;
  std::size_t idle_blocking_threads_ = 0;
  // Shutdown watchers, by number.
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t last_watcher_ = 0;
  // Held for a whole shutdown, so that two never overlap; guards the workers.
  std::mutex shutdown_mutex_;
  std::vector<JoinHandle<void>> workers_;
};

thread_local const Core* Core::current_worker_of = nullptr;
thread_local Core* Core::current_core_of = nullptr;

void Waker::wake() const {
  if (!task_) return;
  if (std::shared_ptr<Core> core = task_->core.lock()) core->wake(task_);
}

}  // namespace detail

std::expected<Runtime, std::string> Runtime::start(RuntimeOptions options) {
  auto core = std::make_shared<detail::Core>(options);
  for (std::size_t i = 0; i < std::max<std::size_t>(options.worker_threads, 1); ++i) {
    auto worker =
        spawn_thread("vorlan-worker", options.worker_stack_size, [core] { core->run_worker(); });
    if (!worker) {
      core->shutdown();  // stops the workers started so far
      return std::unexpected("the async run time could not start a worker: " + worker.error());
    }
    core->adopt_worker(std::move(*worker));
  }
  return Runtime(std::move(core));
}

Runtime::Runtime(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

Runtime::~Runtime() { shutdown(); }

TaskId Runtime::spawn(Task task) {
  std::coroutine_handle<Task::promise_type> frame = task.release();
  const TaskId id = next_task_id();
  auto record = std::make_shared<detail::TaskRecord>(frame, core_);
  frame.promise().record = record;
  if (!core_->admit(record)) {
    record->state = detail::TaskRecord::State::ended;
    record->frame = {};
    frame.destroy();
  }
  return id;
}

std::expected<void, std::string> Runtime::hand_over(std::shared_ptr<detail::JobBase> job) {
  return core_->hand_over(std::move(job));
}

void Runtime::shutdown() {
  if (!core_) return;
  if (core_->is_current_worker()) panic("a run time cannot be shut down from one of its own tasks");
  core_->shutdown();
}

bool Runtime::shutting_down() const { return core_->shutting_down(); }

ShutdownWatch::ShutdownWatch(ShutdownWatch&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}

ShutdownWatch& ShutdownWatch::operator=(ShutdownWatch&& other) noexcept {
  if (this != &other) {
    ShutdownWatch withdrawn(std::move(*this));
    core_ = std::move(other.core_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ShutdownWatch::~ShutdownWatch() {
  if (id_ == 0) return;
  if (std::shared_ptr<detail::Core> core = core_.lock()) core->remove_watcher(id_);
}

ShutdownWatch watch_shutdown(std::function<void()> on_shutdown) {
  ShutdownWatch watch;
  detail::Core* core = detail::Core::of_current_thread();
  if (core == nullptr) return watch;
  if (auto id = core->add_watcher(on_shutdown)) {
    watch.core_ = core->weak_from_this();
    watch.id_ = *id;
  } else {
    on_shutdown();
  }
  return watch;
}

Runtime& global_runtime() {
  static Runtime* const runtime = [] {
    RuntimeOptions options;
    options.worker_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
    auto started = Runtime::start(options);
    if (!started) panic(std::move(started.error()));
    return new Runtime(std::move(*started));
  }();
  return *runtime;
}

}  // namespace vorlan::runtime
