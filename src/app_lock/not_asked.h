#pragma once

// The text of a consent verifier that could not be asked.

#include <string>

#include "app_lock/consent/failure.h"
#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock {

// "Windows Hello could not be asked: " followed by the failure's text (consent/failure_text.h).
std::string not_asked_text(const consent::ConsentSystem& system, const consent::Failure& failure);

}  // namespace vorlan::app_lock
