#pragma once

// The shell's diagnostics on standard error.

#include <string_view>

namespace vorlan::shell {

// Writes "VORLAN: ", `message` and a line feed to standard error in one write, holding the
// standard-error lock, so that lines of several threads never interleave. Any thread.
void write_diagnostic(std::string_view message);

}  // namespace vorlan::shell
