#pragma once

// The availability check behind app_lock_status: can the consent verifier verify the user now?

#include <cstdint>

#include "app_lock/consent/interfaces.h"
#include "app_lock/status.h"

namespace vorlan::app_lock {

// The status for a UserConsentVerifierAvailability value: 0 available ("windows-hello", no
// reason); 1 to 4 not available, each with its sentence; any other value, read as a signed 32-bit
// number, "Windows Hello answered with an unknown state ({v})."
AppLockStatus status_for_availability(std::int32_t value);

// Joins the multithreaded apartment, activates the verifier's statics, asks CheckAvailabilityAsync
// and waits for its answer, with no time limit, then maps it as above. Every failure of the
// verifier becomes a status that is not available, with the reason "Windows Hello could not be
// asked: " and the failure text. Blocks the calling thread: run it as a job of the blocking pool.
// Nothing is kept between runs.
AppLockStatus check_hello_availability(consent::ConsentSystem& system);

}  // namespace vorlan::app_lock
