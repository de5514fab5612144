#pragma once

#include <any>
#include <string>

#include "runtime/task_id.h"

namespace vorlan::runtime {

// Why a job of the blocking pool gave no value.
struct JobError {
  enum class Kind {
    cancelled,  // never ran: it was handed over while the run time shut down
    panicked,   // its work panicked (or let a C++ exception escape)
  };
  Kind kind;
  TaskId id;           // the job's number
  std::any payload{};  // the panic's payload when it panicked; a text payload is a std::string
};

// The failed-job text: "task {id} was cancelled", "task {id} panicked with message {message}" for a
// panic with a text payload ({message} as quote_message writes it), "task {id} panicked" otherwise.
std::string failed_job_text(const JobError& error);

}  // namespace vorlan::runtime
