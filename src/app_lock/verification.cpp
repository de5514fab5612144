/*
 * Runs one verification from start to finish on the calling thread: join the apartment, turn the
 * prompt into UTF-16, start the asynchronous request by one of two roads, wait for its answer and
 * compare that with the one code that counts as verified. The steps inside hand a failure up
 * unchanged as an Outcome; the outermost function alone turns it into text.
 */
#include "app_lock/verification.h"

#include <memory>
#include <utility>

#include "app_lock/consent/activation.h"
#include "app_lock/consent/utf16.h"
#include "app_lock/consent/wait.h"
#include "app_lock/not_asked.h"

namespace vorlan::app_lock {
namespace {

using consent::AsyncOperation;
using consent::Outcome;

constexpr std::int32_t kVerified = 0;

// The window road: the interop factory lives only for its one call.
Outcome<std::shared_ptr<AsyncOperation>> ask_over_window(consent::ConsentSystem& system,
                                                         consent::WindowHandle window,
                                                         std::u16string_view message) {
  auto interop = consent::activate<consent::UserConsentVerifierInterop>(system);
  if (!interop) return std::unexpected(std::move(interop.error()));
  return consent::require_object((*interop)->request_verification_for_window_async(
      window, message, consent::kIidVerificationOperation));
}

// The statics road: no factory is kept for the process, so this one too serves one call.
Outcome<std::shared_ptr<AsyncOperation>> ask_without_window(consent::ConsentSystem& system,
                                                            std::u16string_view message) {
  auto statics = consent::activate<consent::UserConsentVerifierStatics>(system);
  if (!statics) return std::unexpected(std::move(statics.error()));
  return consent::require_object((*statics)->request_verification_async(message));
}

Outcome<std::int32_t> ask(consent::ConsentSystem& system,
                          std::optional<consent::WindowHandle> window,
                          const std::string& prompt_message) {
  // Both roads take a view of this text, so it is held in a local that lives until the wait is
  // over.
  const std::u16string message = consent::utf8_to_utf16(prompt_message);
  Outcome<std::shared_ptr<AsyncOperation>> operation =
      window ? ask_over_window(system, *window, message) : ask_without_window(system, message);
  if (!operation) return std::unexpected(std::move(operation.error()));
  // The first star opens the Outcome, the second the shared pointer; `operation` keeps the object
  // alive while the wait runs.
  return consent::wait_for_operation(system, **operation,
                                     consent::kIidVerificationCompletedHandler);
}

}  // namespace

std::expected<bool, std::string> request_hello_verification(
    consent::ConsentSystem& system, std::optional<consent::WindowHandle> window,
    std::string prompt_message) {
  // Must come before ask: activating a Windows Runtime factory needs an apartment to have been
  // joined.
  system.join_multithreaded_apartment();
  Outcome<std::int32_t> result = ask(system, window, prompt_message);
  if (!result) return std::unexpected(not_asked_text(system, result.error()));
  // An answer such as 1 is still a completed request, so it gives false and not an error.
  return *result == kVerified;
}

}  // namespace vorlan::app_lock
