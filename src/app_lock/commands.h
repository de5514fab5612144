#pragma once

// The two app-lock commands as detached tasks on a given run time and consent verifier. app_lock.h
// starts them with the process's own; tests start them with theirs.

#include <memory>

#include "app_lock/consent/interfaces.h"
#include "runtime/runtime.h"
#include "webview/bridge/command.h"

namespace vorlan::app_lock {

// What a task uses. Both must outlive the task; a job keeps its own reference to the verifier,
// since a job that nobody awaits any more runs to its end.
struct AppLockServices {
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<consent::ConsentSystem> system{};
};

// app_lock_status: takes the call's reply channel, the calling web view and the command name (the
// payload and access list are released here, unread) into a task spawned on the run time, and
// returns at once. The task runs check_hello_availability as one job of the blocking pool, awaits
// it without holding a worker, and resolves the call with the AppLockStatus as JSON. It never
// rejects: a job that panicked, was cancelled or was refused gives the status "not available"
// with the reason "The check could not run: " and the run time's text.
void start_app_lock_status(webview::CommandCall call, const AppLockServices& services);

// app_lock_authenticate: moves the whole call into a task spawned on the run time and returns at
// once. The task, in order: rejects a call whose window does not have its own single web view
// (the shell's message; `reason` is not looked at); reads the text argument `reason` (or rejects
// with the shell's argument message); makes the prompt text; asks the main thread for the
// window's native handle and blocks its worker until the answer (no parent window without a
// Win32 handle); runs request_hello_verification as one job of the blocking pool and awaits it
// without holding a worker; resolves true or false, or rejects with the job's message, or with
// "The prompt could not run: " and the run time's text for a job that panicked, was cancelled or
// was refused.
void start_app_lock_authenticate(webview::CommandCall call, const AppLockServices& services);

// Either task, discarded by a run time that shuts down before it has answered, sends nothing and
// releases what it holds once; a job it started runs to its end and its outcome is dropped.

}  // namespace vorlan::app_lock
