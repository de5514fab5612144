#pragma once

// The app lock's commands, as the command dispatch starts them. Each takes the whole command call,
// starts one detached task on the process's run time that answers it exactly once, and returns at
// once. What each task does is in commands.h; on this build the consent verifier is the one of
// consent/linux_system.h, which has no device, so the lock is never available and no prompt shows.

#include "webview/bridge/command.h"

namespace vorlan::app_lock {

// Resolves with the AppLockStatus as JSON; never rejects. The payload is not read.
void app_lock_status(webview::CommandCall call);

// Resolves with true or false, or rejects with a message; reads the calling window, then `reason`.
void app_lock_authenticate(webview::CommandCall call);

}  // namespace vorlan::app_lock
