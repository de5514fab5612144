/*
 * Builds the "not available" status and writes any status as JSON by appending to one string, with
 * method and reason going through the JSON writer.
 */
#include "app_lock/status.h"

#include <utility>

#include "json/writer.h"

namespace vorlan::app_lock {

AppLockStatus unavailable(std::string reason) {
  return AppLockStatus{.available = false, .method = kMethodNone, .reason = std::move(reason)};
}

std::string app_lock_status_json(const AppLockStatus& status) {
  std::string out;
  out.reserve(128);
  out += "{\"available\":";
  out += status.available ? "true" : "false";
  out += ",\"method\":";
  json::append_string(out, status.method);
  out += ",\"reason\":";
  // Presence decides, not content: an empty reason is written as an empty string, not as null.
  if (status.reason) {
    json::append_string(out, *status.reason);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

}  // namespace vorlan::app_lock
