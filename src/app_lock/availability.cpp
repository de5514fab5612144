/*
 * Turns one question to the consent verifier into an AppLockStatus. check_hello_availability joins
 * the apartment before anything is activated, then ask_availability brings back either a number or
 * a Failure in one Outcome. A number is mapped by status_for_availability, a failure is worded by
 * not_asked_text, so the caller gets a status on both paths.
 */
#include "app_lock/availability.h"

#include <string>
#include <utility>

#include "app_lock/consent/activation.h"
#include "app_lock/consent/failure_text.h"
#include "app_lock/consent/wait.h"
#include "app_lock/not_asked.h"

namespace vorlan::app_lock {

AppLockStatus status_for_availability(std::int32_t value) {
  // Compared as unsigned, so that negative values fall to the unknown state.
  switch (static_cast<std::uint32_t>(value)) {
    case 0:
      return AppLockStatus{.available = true, .method = kMethodWindowsHello, .reason = {}};
    case 1:
      return unavailable(
          "This computer has no Windows Hello device (camera, fingerprint reader or PIN).");
    case 2:
      return unavailable(
          "Windows Hello is not set up. Set it up in Settings \u203A Accounts \u203A Sign-in "
          "options.");
    case 3:
      return unavailable(
          "Windows Hello is turned off for this account by the organisation's policy.");
    case 4:
      return unavailable("Windows Hello is busy with another app. Try again in a moment.");
    default:
      // The text shows the signed number although the switch compared it unsigned: -1 is matched
      // as 4294967295, fits no case and is printed as "(-1)".
      return unavailable("Windows Hello answered with an unknown state (" + std::to_string(value) +
                         ").");
  }
}

namespace {

consent::Outcome<std::int32_t> ask_availability(consent::ConsentSystem& system) {
  // Declared outside the block, because the operation has to outlive the factory that gave it: the
  // wait at the end still uses it.
  std::shared_ptr<consent::AsyncOperation> operation;
  {
    // No factory is kept for the process: this one goes as soon as the call has answered.
    auto statics = consent::activate<consent::UserConsentVerifierStatics>(system);
    if (!statics) return std::unexpected(std::move(statics.error()));
    // A call that succeeds with a null object becomes a failure here, which is what makes
    // dereferencing `operation` below valid.
    auto asked = consent::require_object((*statics)->check_availability_async());
    if (!asked) return std::unexpected(std::move(asked.error()));
    operation = std::move(*asked);
  }
  return consent::wait_for_operation(system, *operation, consent::kIidAvailabilityCompletedHandler);
}

}  // namespace

AppLockStatus check_hello_availability(consent::ConsentSystem& system) {
  system.join_multithreaded_apartment();
  consent::Outcome<std::int32_t> value = ask_availability(system);
  if (!value) return unavailable(not_asked_text(system, value.error()));
  return status_for_availability(*value);
}

}  // namespace vorlan::app_lock
