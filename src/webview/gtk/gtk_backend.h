#pragma once

// The GTK 3 + WebKitGTK 4.1 backend of the web-view shell.
//
// Every window is a GtkWindow holding one WebKitWebView of the program's web context, whose stores
// are persistent in <data home>/<program name> and its cache in <cache home>/<program name>, the
// folders being the application's user folders (paths.h) and the program name the configuration's
// executable name; without a data folder, nothing is kept on disk. Own pages are served on the
// "vorlan" scheme and the bridge on the "ipc" scheme (protocol.h), which child frames cannot reach
// (child_frame_rule.h); a download asks the user where to save it (downloads.h). The event loop is
// GTK's main loop on the main thread; when the last window is destroyed the process ends with exit
// code 0, and a panic that reaches a callback ends it with the panic exit code.

#include <memory>

#include "webview/backend.h"

namespace vorlan::webview::gtk {

// A backend for Builder::build. Nothing touches GTK until `init` (called by the build), which fails
// with a message when no display can be opened.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace vorlan::webview::gtk
