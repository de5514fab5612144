/*
 * Turns a JobError into one line of text.
 */
#include "runtime/job_error.h"

#include "runtime/quote.h"

namespace vorlan::runtime {

std::string failed_job_text(const JobError& error) {
  std::string text = "task " + std::to_string(error.id);
  if (error.kind == JobError::Kind::cancelled) return text + " was cancelled";
  // The pointer form of any_cast gives null for an empty or non-string payload instead of
  // throwing.
  if (const auto* message = std::any_cast<std::string>(&error.payload)) {
    return text + " panicked with message " + quote_message(*message);
  }
  return text + " panicked";
}

}  // namespace vorlan::runtime
