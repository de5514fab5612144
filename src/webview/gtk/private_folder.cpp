/*
 * Reuses the caller's earlier folder while it still passes the ownership and mode check, and
 * otherwise makes a fresh one, so callers pass back the last result each time.
 */
#include "webview/gtk/private_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vorlan::webview::gtk {

bool is_private_folder(const std::filesystem::path& path) {
  struct stat status {};
  // Others may still read it: 0755 passes, 0775 fails on the group's write bit.
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path private_folder(const std::filesystem::path& kept,
                                     const std::filesystem::path& own_parent,
                                     const std::filesystem::path& shared_parent,
                                     std::string_view prefix) {
  if (!kept.empty() && is_private_folder(kept)) return kept;
  // An empty `own_parent` fails lstat, so it falls to `shared_parent`.
  const std::filesystem::path& parent = is_private_folder(own_parent) ? own_parent : shared_parent;
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace vorlan::webview::gtk
