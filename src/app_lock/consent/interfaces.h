#pragma once

// The consent verifier, as the app lock talks to it: the shapes of the system calls it makes, one
// abstract class per interface. A backend implements them for one platform (linux_system.h on
// this build); tests implement them with scripted answers.
//
// Objects are reference counted with std::shared_ptr: dropping the last reference releases the
// object. Every call that can fail gives an Outcome whose failure carries the error information
// that the backend took right after the failing call. A call that gives an object may report
// success and give none (a null pointer); the caller decides what that means.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app_lock/consent/failure.h"
#include "app_lock/consent/identifiers.h"

namespace vorlan::app_lock::consent {

// A native window handle of the platform (an HWND on Windows), passed on unchanged.
using WindowHandle = std::uintptr_t;

// The state of an asynchronous operation (IAsyncInfo::Status).
enum class AsyncStatus : std::int32_t { started = 0, completed = 1, canceled = 2, error = 3 };

// IAsyncInfo of an operation.
class AsyncInfo {
 public:
  virtual ~AsyncInfo() = default;
  virtual Outcome<AsyncStatus> status() = 0;
};

// The completion delegate of an operation. The operation calls `invoke` once, on any thread of its
// choosing, also before put_completed has returned. It must not throw.
class CompletionHandler {
 public:
  virtual ~CompletionHandler() = default;
  // The delegate interface it implements (the handler IID of the operation's result type).
  virtual const Guid& iid() const = 0;
  virtual HResult invoke(AsyncStatus status) noexcept = 0;
};

// An asynchronous operation whose result is a 32-bit enumeration value.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // Its IAsyncInfo (a query of the operation for that interface).
  virtual Outcome<std::shared_ptr<AsyncInfo>> async_info() = 0;
  // Registers the one completion handler; the operation keeps the reference it is given. When the
  // operation has already completed, it invokes the handler at once.
  virtual Outcome<void> put_completed(std::shared_ptr<CompletionHandler> handler) = 0;
  // The result, or the failure of an operation that ended canceled or in error.
  virtual Outcome<std::int32_t> get_results() = 0;
};

// What activation gives: an object answering the interface that was asked for.
class ActivationFactory {
 public:
  virtual ~ActivationFactory() = default;
};

// IUserConsentVerifierStatics.
class UserConsentVerifierStatics : public ActivationFactory {
 public:
  static constexpr const Guid& kIid = kIidUserConsentVerifierStatics;
  // Gives an operation whose result is a UserConsentVerifierAvailability.
  virtual Outcome<std::shared_ptr<AsyncOperation>> check_availability_async() = 0;
  // Gives an operation whose result is a UserConsentVerificationResult. `message` is the whole
  // prompt text, NUL characters included.
  virtual Outcome<std::shared_ptr<AsyncOperation>> request_verification_async(
      std::u16string_view message) = 0;
};

// IUserConsentVerifierInterop.
class UserConsentVerifierInterop : public ActivationFactory {
 public:
  static constexpr const Guid& kIid = kIidUserConsentVerifierInterop;
  // The prompt over `window`; `operation_iid` names the interface the operation is asked for.
  virtual Outcome<std::shared_ptr<AsyncOperation>> request_verification_for_window_async(
      WindowHandle window, std::u16string_view message, const Guid& operation_iid) = 0;
};

// An unnamed event with manual reset. Any thread may set it or wait on it.
class Event {
 public:
  virtual ~Event() = default;
  virtual void set() = 0;
  // Returns once the event is set, at once when it is set already; no time limit.
  virtual void wait() = 0;
};

// The process's entry to the consent verifier. Its methods may be called from any thread, at the
// same time.
class ConsentSystem {
 public:
  virtual ~ConsentSystem() = default;

  // Joins the calling thread to the multithreaded apartment (CoInitializeEx). The answer is of no
  // interest to the app lock, so there is none.
  virtual void join_multithreaded_apartment() = 0;

  // The activation factory of `class_name` for the interface `iid` (RoGetActivationFactory).
  virtual Outcome<std::shared_ptr<ActivationFactory>> activation_factory(
      std::u16string_view class_name, const Guid& iid) = 0;

  // A new event, not set (CreateEventW), or the system error number of the failure.
  virtual std::expected<std::shared_ptr<Event>, std::uint32_t> create_event() = 0;

  // The system's own message text for `code` (FormatMessageW), empty when it has none.
  virtual std::u16string system_message(HResult code) const = 0;
};

}  // namespace vorlan::app_lock::consent
