#pragma once

// The navigation handler of a web view.

#include <functional>

#include "url/url.h"

namespace vorlan::webview {

// Asked on the main thread before each navigation (and each new-window request) of a web view,
// with the target already parsed; false cancels it and nothing else happens. A target that does
// not parse is cancelled without asking.
using NavigationHandler = std::function<bool(const url::Url& target)>;

}  // namespace vorlan::webview
