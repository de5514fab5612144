#pragma once

// The name of the calling thread, as panic reports show it.

#include <string>
#include <string_view>

namespace vorlan {

// Names the calling thread. The whole name is kept for panic reports; the system's thread name
// (what debuggers and `ps` show) gets its first 15 bytes, the most Linux keeps, except on the
// process's main thread, whose system name is the process's own name and is left as it is.
void set_current_thread_name(std::string name);

// The calling thread's name, or empty when it was never named.
std::string_view current_thread_name();

}  // namespace vorlan
