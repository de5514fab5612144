#pragma once

// Keeps child frames off the bridge, inside the engine, unless their document lies on the one
// origin that their web view admits.
//
// The engine hands the body of a bridge request whole to the shell's process before the scheme
// handler sees the request, so a request the handler refuses (a keyless one, say) has cost the
// shell a copy of its body already. A content rule is checked in the web process, before a
// request leaves it: this one blocks every request to the bridge's scheme made by a child frame,
// by a worker of one, or by a child frame's own navigation, unless the frame's document URL lies
// on the web view's bridge frame origin (WindowSpec::bridge_frame_origin). The page sees a network
// error and the shell never sees the request.
//
// The engine tests the frame's document URL, not its origin. So it blocks frames whose URL is
// about:blank, about:srcdoc, blob: or data: (what a page writes or makes itself, sandboxed or not),
// and their workers, whatever their origin; a frame of another origin is kept out by the
// navigation policy. It lets through a frame whose URL lies on the admitted origin, sandboxed or
// not: that document is the server's own, and the shell's access check still refuses a sandboxed
// one, whose Origin is "null". An about:blank frame into which its parent called document.open()
// takes its parent's URL and passes too; it shares its parent's origin, and so its bridge.
//
// The top document and its workers stay unrestricted: the page there holds the bridge and may
// send any body through it, so the limit on them is the handler's (see schemes.cpp).

#include <webkit2/webkit2.h>

#include <string>

namespace vorlan::webview::gtk {

// Puts the rule for `bridge_frame_origin` (a serialised tuple origin such as "https://app.example"
// or "http://[::1]:8080"; empty: no child frame may reach the bridge) into the user content manager
// of `view`, then loads `uri` in it: at once when that rule is ready, else when its compilation
// (started by the first web view that needs it, once per web context and origin) ends, unless the
// web view has been destroyed by then. When the rule could not be compiled the web view loads
// without it, and the reason has been written to standard error. Main thread.
void load_behind_child_frame_rule(WebKitWebView* view, std::string uri,
                                  const std::string& bridge_frame_origin);

}  // namespace vorlan::webview::gtk
