#pragma once

// A GTK window holding one WebKitGTK web view, made from a WindowSpec.

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "webview/backend.h"

namespace vorlan::webview::gtk {

// Called on the main thread when the window has been destroyed (closed by the user or released by
// the core), with its label.
using WindowGone = std::function<void(const std::string& label)>;

// Makes the window and its web view in `context`, loads `spec.url` and shows the window. Main
// thread, after GTK is initialised. Fails with a message when no display is open.
std::expected<std::unique_ptr<BackendWindow>, std::string> make_gtk_window(
    WindowSpec spec, WebKitWebContext* context, WindowGone on_gone);

}  // namespace vorlan::webview::gtk
