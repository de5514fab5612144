#pragma once

// The navigation handler of a web view.

#include <functional>

#include "url/url.h"

namespace vorlan::webview {

// Asked on the main thread before each navigation (and each new-window request) of a web view,
// with the target already parsed; false cancels it and nothing else happens. A target that does
// not parse is cancelled without asking.
//
// What the engine lets through: navigations within the same document. A change of the fragment
// (location.hash) is put to the handler, but the engine moves the address to it even when the
// answer is false; history.pushState and replaceState are never put to it. Neither loads anything
// nor leaves the document: the same page, with its script state, stays, and pushState can only
// name addresses of the page's own origin. Loading such an address afterwards (a reload, a link)
// is a navigation like any other and is asked about.
using NavigationHandler = std::function<bool(const url::Url& target)>;

}  // namespace vorlan::webview
