#pragma once

// A new file in a folder, under a private name, that takes another name of that folder once its
// content is complete: how the shell replaces a file without writing into it or through a link
// planted at its name.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "system/file_descriptor.h"

namespace vorlan::webview {

// Owns the file and its private name; the name is removed when this goes, unless the file took
// another name first (where the folder refuses that, the file is emptied). Movable, not copyable;
// not thread-safe.
class SiblingFile {
 public:
  // Creates ".vorlan-<16 random hex digits><suffix>" in `folder` (a directory descriptor that must
  // outlive this) exclusively, without following a link, with `mode` (less the umask), trying a
  // few names before it gives up. The errno of the failure otherwise.
  static std::expected<SiblingFile, int> create(int folder, std::string_view suffix, mode_t mode);

  SiblingFile(SiblingFile&& other) noexcept;
  SiblingFile& operator=(SiblingFile&&) = delete;
  ~SiblingFile();

  int fd() const { return fd_.get(); }

  // Renames the file over `name` in the same folder: whatever stood there (a file, a hard link, a
  // link) is replaced, not written through. The errno of the failure otherwise.
  std::expected<void, int> take_name(const std::string& name);

  // Renames the file to `name` in the same folder only while nothing stands there: EEXIST, and
  // nothing changed, when something does (rename_without_replacing).
  std::expected<void, int> take_free_name(const std::string& name);

 private:
  SiblingFile(int folder, std::string name, int fd);
  int folder_;
  std::string name_;  // empty once it took another name
  system::FileDescriptor fd_;
};

// Renames `from` (in the folder `from_folder`) to `to` (in `to_folder`, on the same file system)
// only while nothing stands at `to`: rename(2) with RENAME_NOREPLACE; on a file system without it,
// a second link (which never replaces) and the first one removed; where the file system offers
// neither (some FUSE file systems, FAT), the name claimed by an exclusive create and the file
// renamed over that claim once the name is seen to still lead to it: only a file put in place of
// the claim within that instant can be replaced. The errno of the failure otherwise (EEXIST: the
// name is taken).
std::expected<void, int> rename_without_replacing(int from_folder, const char* from, int to_folder,
                                                  const char* to);

}  // namespace vorlan::webview
