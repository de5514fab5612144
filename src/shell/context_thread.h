#pragma once

// The thread on which the application context is built during start-up.

#include <cstddef>
#include <functional>
#include <string_view>

#include "webview/config.h"

namespace vorlan::shell {

inline constexpr std::string_view kContextThreadName = "create-app-context";
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
// Written to standard error, after the panic's own reports, when that thread panicked.
inline constexpr std::string_view kContextThreadPanickedLine =
    "creating the VORLAN application context panicked; the shell cannot start\n";

// Runs `body` on a thread named kContextThreadName with an 8 MiB stack (address space, backed only
// as it is touched) and waits for it; the calling thread does nothing else meanwhile. A thread that
// cannot be started is a panic ("unable to create thread with 8MiB stack: <why>"). A body that
// panics ends the process at once: kContextThreadPanickedLine on standard error, exit code 101.
webview::AppContext build_context_on_thread(std::move_only_function<webview::AppContext()> body);

}  // namespace vorlan::shell
