#pragma once

// A failure of the consent verifier in words, for the user.

#include <string>

#include "app_lock/consent/failure.h"
#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock::consent {

// "0x" and the code as eight upper-case hexadecimal digits: "0x80004003".
std::string code_text(HResult code);

// The message, a blank and the code in parentheses ("Class not registered (0x80040154)"), or the
// code alone when the message is empty. The message comes from the error information: its
// restricted form's restricted description, else that form's description, else the plain
// description; without error information, the system's own message for the code. White space at
// its end (U+0009 to U+000D, U+0020) is cut and each unpaired surrogate becomes U+FFFD.
std::string failure_text(const ConsentSystem& system, const Failure& failure);

}  // namespace vorlan::app_lock::consent
