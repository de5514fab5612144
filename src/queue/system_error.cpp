/*
 * Pairs errno values with their text and treats ENOTDIR, a non-directory on the path, as absence
 * like ENOENT.
 */
#include "queue/system_error.h"

#include <cerrno>

#include "system/os_error.h"

namespace vorlan::queue {

SystemError system_error(int code) { return {code, system::os_error_text(code)}; }

bool is_not_found(const SystemError& error) {
  return error.code == ENOENT || error.code == ENOTDIR;
}

}  // namespace vorlan::queue
