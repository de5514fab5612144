/*
 * Puts a fixed opening before failure_text's output, so even a failure without a message shows its
 * code.
 */
#include "app_lock/not_asked.h"

#include "app_lock/consent/failure_text.h"

namespace vorlan::app_lock {

std::string not_asked_text(const consent::ConsentSystem& system, const consent::Failure& failure) {
  return "Windows Hello could not be asked: " + consent::failure_text(system, failure);
}

}  // namespace vorlan::app_lock
