#pragma once

// The consent verifier of this build on Linux. There is no platform verifier to ask here, so this
// one answers every question with "no device": activation succeeds, and an availability check and
// a verification both give an operation that has already completed with DeviceNotPresent (1).
// Nothing is ever shown to the user.

#include <memory>

#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock::consent {

// The value both operations complete with: DeviceNotPresent in each of the two enumerations.
inline constexpr std::int32_t kDeviceNotPresent = 1;

std::shared_ptr<ConsentSystem> make_linux_consent_system();

}  // namespace vorlan::app_lock::consent
