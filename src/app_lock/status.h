#pragma once

// AppLockStatus: the reply of app_lock_status, and its JSON form.

#include <optional>
#include <string>
#include <string_view>

namespace vorlan::app_lock {

inline constexpr std::string_view kMethodWindowsHello = "windows-hello";
inline constexpr std::string_view kMethodNone = "none";

struct AppLockStatus {
  bool available = false;                 // true only when the user can be verified now
  std::string_view method = kMethodNone;  // always one of the two texts above, never allocated
  std::optional<std::string> reason{};    // absent when available; else one sentence for the user
};

// A status that says the lock is not available, and why.
AppLockStatus unavailable(std::string reason);

// {"available":…,"method":"…","reason":…} without blanks, keys in that order; the reason is null
// when absent. Strings take the JSON writer's standard escaping; non-ASCII stays UTF-8. The buffer
// starts with room for 128 bytes.
std::string app_lock_status_json(const AppLockStatus& status);

}  // namespace vorlan::app_lock
