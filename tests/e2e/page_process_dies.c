/* Loaded into the program's processes by the crash scenarios (LD_PRELOAD): once the file that
 * VORLAN_E2E_PAGE_PROCESS_DIES names exists, each page process of the web engine that starts is
 * killed before its first instruction of its own, as a page process that crashes the moment it
 * appears. Every other process, and every page process before the file exists, runs as it would
 * have. Built without sanitizers: the engine's processes have none. */

#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void die_at_birth(void) {
  const char* mark = getenv("VORLAN_E2E_PAGE_PROCESS_DIES");
  if (mark == NULL || strcmp(program_invocation_short_name, "WebKitWebProcess") != 0) return;
  if (access(mark, F_OK) == 0) raise(SIGKILL);
}
