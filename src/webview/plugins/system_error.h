#pragma once

// The system's error text after a failed action: "{action}: {strerror} (os error N)".

#include <string>
#include <string_view>

namespace vorlan::webview::plugins {

std::string system_error(std::string_view action, int error_number);

}  // namespace vorlan::webview::plugins
