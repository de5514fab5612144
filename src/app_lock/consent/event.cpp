/*
 * Lets threads block until some thread calls set; the flag is not cleared again, so a set that
 * comes before the wait is not lost.
 */
#include "app_lock/consent/event.h"

#include <condition_variable>
#include <mutex>

namespace vorlan::app_lock::consent {
namespace {

class ManualResetEvent final : public Event {
 public:
  void set() override {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }

  void wait() override {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up does
    // not end the wait.
    changed_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace

std::shared_ptr<Event> make_manual_reset_event() { return std::make_shared<ManualResetEvent>(); }

}  // namespace vorlan::app_lock::consent
