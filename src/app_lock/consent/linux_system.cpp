/*
 * Plays the consent verifier with operations that are finished from the start. activation_factory
 * picks a factory by interface identifier, the factory's methods wrap kDeviceNotPresent in a
 * CompletedOperation, and a waiter that reads its status goes straight on to get_results. The
 * objects hold nothing that changes after construction, so calls from several threads need no
 * lock.
 */
#include "app_lock/consent/linux_system.h"

#include <utility>

#include "app_lock/consent/event.h"

namespace vorlan::app_lock::consent {
namespace {

class CompletedInfo final : public AsyncInfo {
 public:
  // Being anything but `started`, this lets wait_for_operation skip the event and the handler.
  Outcome<AsyncStatus> status() override { return AsyncStatus::completed; }
};

// An operation that completed before anyone asked about it.
class CompletedOperation final : public AsyncOperation {
 public:
  explicit CompletedOperation(std::int32_t result) : result_(result) {}

  Outcome<std::shared_ptr<AsyncInfo>> async_info() override {
    return std::make_shared<CompletedInfo>();
  }
  // Runs the handler on the calling thread before returning; without that, a caller that registers
  // and then waits would block for good. `handler` must not be null, and this reference to it is
  // dropped on return.
  Outcome<void> put_completed(std::shared_ptr<CompletionHandler> handler) override {
    (void)handler->invoke(AsyncStatus::completed);
    return {};
  }
  Outcome<std::int32_t> get_results() override { return result_; }

  static std::shared_ptr<AsyncOperation> make(std::int32_t result) {
    return std::make_shared<CompletedOperation>(result);
  }

 private:
  std::int32_t result_;
};

class NoDeviceStatics final : public UserConsentVerifierStatics {
 public:
  Outcome<std::shared_ptr<AsyncOperation>> check_availability_async() override {
    // The availability check ends with 1, which status_for_availability turns into the sentence
    // about a missing Windows Hello device.
    return CompletedOperation::make(kDeviceNotPresent);
  }
  Outcome<std::shared_ptr<AsyncOperation>> request_verification_async(
      std::u16string_view) override {
    return CompletedOperation::make(kDeviceNotPresent);
  }
};

class NoDeviceInterop final : public UserConsentVerifierInterop {
 public:
  Outcome<std::shared_ptr<AsyncOperation>> request_verification_for_window_async(
      WindowHandle, std::u16string_view, const Guid&) override {
    return CompletedOperation::make(kDeviceNotPresent);
  }
};

class LinuxConsentSystem final : public ConsentSystem {
 public:
  void join_multithreaded_apartment() override {}  // no apartments here

  // The identifier alone decides. The object must really derive from the interface it names, since
  // activate casts it dynamically and reports a mismatch as kNoInterface.
  Outcome<std::shared_ptr<ActivationFactory>> activation_factory(std::u16string_view,
                                                                 const Guid& iid) override {
    if (iid == kIidUserConsentVerifierInterop) return std::make_shared<NoDeviceInterop>();
    if (iid == kIidUserConsentVerifierStatics) return std::make_shared<NoDeviceStatics>();
    return std::unexpected(Failure{kNoInterface});
  }

  std::expected<std::shared_ptr<Event>, std::uint32_t> create_event() override {
    return make_manual_reset_event();
  }

  // The few codes that the app lock itself can give a failure.
  std::u16string system_message(HResult code) const override {
    switch (code) {
      // A Failure can carry kOk as well: require_object gives it to a call that succeeded without
      // an object.
      case kOk:
        return u"The operation completed successfully.";
      case kNoInterface:
        return u"No such interface supported";
      case kInvalidPointer:
        return u"Invalid pointer";
      default:
        // An empty message makes failure_text show the code alone.
        return {};
    }
  }
};

}  // namespace

std::shared_ptr<ConsentSystem> make_linux_consent_system() {
  return std::make_shared<LinuxConsentSystem>();
}

}  // namespace vorlan::app_lock::consent
