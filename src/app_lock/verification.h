#pragma once

// The verification behind app_lock_authenticate: the consent verifier's prompt, once.

#include <expected>
#include <optional>
#include <string>

#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock {

// Joins the multithreaded apartment and asks the verifier to verify the user with
// `prompt_message` (every character of it, NUL included), then waits, with no time limit, until
// the user has answered. With `window` the prompt goes over that window through the interop
// factory, fetched for this run and released before the wait; without it, through the statics.
// There is no second try on the other road. Gives true for Verified (0), false for every other
// answer, or "Windows Hello could not be asked: " and the failure text of the call that failed.
// Blocks the calling thread for as long as the prompt is open: run it as a job of the blocking
// pool. Everything it made is released before it returns; nothing is kept between runs.
std::expected<bool, std::string> request_hello_verification(
    consent::ConsentSystem& system, std::optional<consent::WindowHandle> window,
    std::string prompt_message);

}  // namespace vorlan::app_lock
