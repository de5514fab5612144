#pragma once

// The application context: everything the shell knows before it reads its one run-time setting,
// gathered in one record for the web-view shell's build step. Building it reads no file, no
// environment variable and no clock.

#include <optional>

#include "context/built_in_pages.h"
#include "webview/config.h"

namespace vorlan::context {

// The body of the context thread: fills a slot through `generated_app_context` and gives the
// record. The record owns its strings, rules and the box around `pages`; the icon, the package
// description and name, and the pages' data are program data.
webview::AppContext build_app_context(BuiltInPages pages);

// Fills `slot` with the complete record: the configuration, the package information (the version
// read from the configuration's version text), no application icon, the window icon, the access
// rules (with the three plugins' manifests), `pages` as the page provider, no global API scripts.
void generated_app_context(std::optional<webview::AppContext>& slot, BuiltInPages pages);

}  // namespace vorlan::context
