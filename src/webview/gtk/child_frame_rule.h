#pragma once

// Keeps child frames off the bridge, inside the engine.
//
// The engine hands the body of a bridge request whole to the shell's process before the scheme
// handler sees the request, so a request the handler refuses (a keyless one, say) has cost the
// shell a copy of its body already. A content rule is checked in the web process, before a
// request leaves it: this one blocks every request to the bridge's scheme made by a child frame
// (sandboxed and opaque ones too), by a worker of one, or by a child frame's own navigation. The
// page sees a network error and the shell never sees the request. Calls come from a window's top
// document; a frame of the top document's origin calls through `parent.vorlanBridge`, which sends
// from the top document.
//
// The top document and its workers stay unrestricted: the page there holds the bridge and may
// send any body through it, so the limit on them is the handler's (see schemes.cpp).

#include <webkit2/webkit2.h>

#include <string>

namespace vorlan::webview::gtk {

// Starts compiling the rule for the web views of `context`. Main thread, once, before the first
// web view of `context` loads anything.
void fence_child_frames(WebKitWebContext* context);

// Puts the rule into the user content manager of `view` (made in a context given to
// fence_child_frames), then loads `uri` in it: at once when the rule is ready, else when its
// compilation ends, unless the web view has been destroyed by then. When the rule could not be
// compiled the web view loads without it, and the reason has been written to standard error.
// Main thread.
void load_behind_child_frame_rule(WebKitWebView* view, std::string uri);

}  // namespace vorlan::webview::gtk
