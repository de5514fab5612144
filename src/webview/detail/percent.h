#pragma once

#include <string>
#include <string_view>

namespace vorlan::webview::detail {

// Percent-decodes as the URL Standard does: "%" and two hex digits give that byte; any other "%"
// stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vorlan::webview::detail
