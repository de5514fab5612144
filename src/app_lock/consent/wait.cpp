#include "app_lock/consent/wait.h"

#include <utility>

namespace vorlan::app_lock::consent {
namespace {

// Sets its event when the operation completes, whatever it is told. It keeps the event alive; the
// waiting job lets go of its own reference once its wait is over.
class EventSetter final : public CompletionHandler {
 public:
  EventSetter(const Guid& iid, std::shared_ptr<Event> event)
      : iid_(iid), event_(std::move(event)) {}
  const Guid& iid() const override { return iid_; }
  HResult invoke(AsyncStatus) noexcept override {
    event_->set();
    return kOk;
  }

 private:
  const Guid& iid_;
  std::shared_ptr<Event> event_;
};

Outcome<AsyncStatus> read_status(AsyncOperation& operation) {
  Outcome<std::shared_ptr<AsyncInfo>> info = operation.async_info();
  if (!info) return std::unexpected(std::move(info.error()));
  if (!*info) return std::unexpected(Failure{kInvalidPointer});
  return (*info)->status();
}

}  // namespace

Outcome<std::int32_t> wait_for_operation(ConsentSystem& system, AsyncOperation& operation,
                                         const Guid& handler_iid) {
  Outcome<AsyncStatus> status = read_status(operation);
  if (!status) return std::unexpected(std::move(status.error()));

  if (*status == AsyncStatus::started) {
    auto event = system.create_event();
    if (!event) return std::unexpected(Failure{hresult_from_win32(event.error())});
    // The operation holds the only reference to the handler from here on.
    Outcome<void> registered =
        operation.put_completed(std::make_shared<EventSetter>(handler_iid, *event));
    if (!registered) return std::unexpected(std::move(registered.error()));
    // A handler that ran before the registration returned has set the event already.
    (*event)->wait();
  }
  return operation.get_results();
}

}  // namespace vorlan::app_lock::consent
