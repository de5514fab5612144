#pragma once

// Whether the engine's profile keeps a service-worker registration for the site of an address: a
// copy of the site's pages may then be kept on this device.
//
// The engine lists its website data by site, each record named after the registrable domain or
// the host ("example.com" for app.example.com, "127.0.0.1", "localhost"), never with a port, and
// lists none under a host that is an IPv6 address. So an answer covers every origin of the site,
// and a registration for an IPv6 host cannot be seen: it counts as kept. Both err on the side of
// "kept", where a caller says nothing that could be false.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "url/host.h"
#include "url/url.h"

namespace vorlan::webview::gtk {

// Whether a website data record named one of `names` covers `host` (always for an IPv6 address).
// Pure; any thread.
bool names_site_of(const std::vector<std::string>& names, const url::Host& host);

// Asks the website data of `view`'s profile whether it keeps a service-worker registration for
// the site of `address`, and calls `done` with the answer on the main thread, later (true when the
// data could not be read). `view` is held until then. Main thread.
void ask_service_worker_kept(WebKitWebView* view, const url::Url& address,
                             std::function<void(bool kept)> done);

}  // namespace vorlan::webview::gtk
