/*
 * Puts the prefix, message and line feed together before taking the stream's lock, so only the
 * write and flush hold it.
 */
#include "shell/diagnostics.h"

#include <cstdio>
#include <string>

namespace vorlan::shell {

void write_diagnostic(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 9);
  line.append("VORLAN: ").append(message).push_back('\n');
  flockfile(stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

}  // namespace vorlan::shell
