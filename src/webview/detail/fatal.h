#pragma once

#include <string>

namespace vorlan::webview::detail {

// A fatal error of the shell: a panic with `message`.
[[noreturn]] void fatal(std::string message);

}  // namespace vorlan::webview::detail
