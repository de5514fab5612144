#pragma once

// The event of this build: a flag under a mutex, with a condition variable for its waiters.

#include <memory>

#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock::consent {

// A new event with manual reset, not set. Making it cannot fail.
std::shared_ptr<Event> make_manual_reset_event();

}  // namespace vorlan::app_lock::consent
