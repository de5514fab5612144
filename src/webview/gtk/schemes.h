#pragma once

// The shell's two URI schemes on the engine: its own pages and the command bridge (protocol.h).

#include <webkit2/webkit2.h>

#include "webview/backend_handle.h"

namespace vorlan::webview::gtk {

// Registers, on `context` and its security manager, the own-page scheme (secure), answered by
// BackendHandle::serve_page, and the bridge scheme (secure and CORS-enabled), answered by
// BackendHandle::handle_ipc. Main thread, before the first web view of `context` is made. `app` is
// read by every request from then on and must outlive `context`.
void register_schemes(WebKitWebContext* context, const BackendHandle* app);

}  // namespace vorlan::webview::gtk
