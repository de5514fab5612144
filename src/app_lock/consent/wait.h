#pragma once

// Waiting for an asynchronous operation of the consent verifier and taking its result.

#include <cstdint>

#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock::consent {

// Blocks the calling thread until `operation` has ended, with no time limit, then gives its result
// (GetResults). In order:
//  1. reads the status through the operation's IAsyncInfo, which is released at once; a failure
//     of either call ends the wait with it, and no IAsyncInfo ends it with E_POINTER;
//  2. only while the operation runs (started): creates an event (a failure ends the wait with the
//     code made from the system error number, without error information), registers a completion
//     handler of the delegate `handler_iid` that sets the event, keeping no reference to it, and
//     waits on the event; a failed registration ends the wait at once, without waiting;
//  3. takes the result, which is how an operation that ended canceled or in error fails.
// An operation that has already ended costs no event, no handler and no wait. The handler may run
// on any thread, also before the registration returns. Nothing is shared between two waits.
Outcome<std::int32_t> wait_for_operation(ConsentSystem& system, AsyncOperation& operation,
                                         const Guid& handler_iid);

}  // namespace vorlan::app_lock::consent
