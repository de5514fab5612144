#pragma once

// What a file is besides its content, handed from an old file to the new one that replaces it.

#include <sys/stat.h>

namespace vorlan::webview::plugins {

// Makes the new file `to` what the old one (`from`, whose status is `old`) was, content aside:
// owner, group, extended attributes (ACLs among them; the new file's own, such as an ACL its
// folder gave it, go) and permission bits. False when the writer may not: another owner, a group
// the writer is not in, an attribute the writer cannot read or set. File capabilities are not
// handed on, as with a file written in place: the system drops them from a file whose content
// changes.
bool copy_file_attributes(int from, const struct stat& old, int to);

}  // namespace vorlan::webview::plugins
