#pragma once

// The default icon of every window: the product's mark, 32 x 32 pixels, RGBA, in program data.
// Drawn by tools/icon_gen, which also draws the packaging icons in icons/.

#include "webview/config.h"

namespace vorlan::context {

webview::Image window_icon();

}  // namespace vorlan::context
