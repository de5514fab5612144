#pragma once

// What the fs plugin does with files: whole writes, and files opened by a web view, written in
// steps and closed. Every path goes through the chosen-paths scope first; nothing outside it is
// ever created, opened or truncated.
//
// Every write starts alike: the chosen file's folder is opened as it is now and must still be the
// folder that was chosen; what is at the chosen name is looked at without following a symbolic
// link and without being opened, and must be nothing or a regular file. Files of the kernel's own
// file systems (proc, sysfs and the others mounted under /proc, /sys and /dev) are refused,
// whatever the save dialog answered.
//
// A whole write replaces the file that is there where that keeps the file as it was, content
// aside: the bytes go to a new file under a private name in the same folder, which gets the old
// one's owner, group, extended attributes (ACLs) and permission bits, is flushed to disk and then
// takes the chosen name (the folder is flushed after). Other names of the old content (hard links)
// keep it; a failed write leaves the old file as it was and nothing beside it. A file that is
// there must be one that could be written in place.
//
// Where the folder takes no new file from the writer (it may not write there), or the new file
// could not be what the old one was (another user's file, a group the writer is not in, an
// attribute the writer cannot read or set), the file is written in place instead, as editors do:
// truncated, written and flushed. Only a file of one name, opened as above. A failed write in
// place leaves the file cut short, holding the start of the new content or nothing.
//
// Just before a file is truncated, the chosen name must still lead to the file that was opened:
// one that another program replaced (a save by rename) or moved away is refused, and nothing is
// written.
//
// A file opened in steps is written in place, so it must have no other name (hard link). It is
// opened without waiting on a pipe; truncation comes after every check. Writes go out whole or
// fail with the system's text; a write that the system takes nothing of is a failure.
//
// Open files belong to the web view that opened them: another web view cannot write to or close
// them, and they are closed when their window goes (close_window), or when their web view is seen
// to be gone. A web view may hold kMaxOpenFiles at a time.
//
// Main thread only (the plugin's thread); not thread-safe.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "system/file_descriptor.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/window.h"

namespace vorlan::webview::plugins {

struct OpenOptions {
  bool write = false;
  bool create = false;
  bool truncate = false;
  bool append = false;
};

// The options a file may be opened with: for writing or appending (there is no reading), create
// and truncate only with them, truncate not with append. The refusal says what is wrong.
std::expected<void, std::string> check_open_options(const OpenOptions& options);

class FileResources {
 public:
  static constexpr std::size_t kMaxOpenFiles = 64;

  explicit FileResources(std::shared_ptr<ChosenPaths> scope) : scope_(std::move(scope)) {}
  FileResources(const FileResources&) = delete;
  FileResources& operator=(const FileResources&) = delete;

  // Creates or replaces the chosen file at `path` with `bytes`, on disk when it answers.
  std::expected<void, std::string> write_file(const std::shared_ptr<Window>& window,
                                              std::string_view path,
                                              std::span<const std::uint8_t> bytes);

  // Opens the chosen file for `webview` (held by `window`); answers its resource id, never reused.
  std::expected<std::uint32_t, std::string> open(const std::shared_ptr<Webview>& webview,
                                                 const std::shared_ptr<Window>& window,
                                                 std::string_view path, const OpenOptions& options);

  // Writes all of `bytes` to the open file; answers how many were written.
  std::expected<std::size_t, std::string> write(const std::shared_ptr<Webview>& webview,
                                                std::uint32_t id,
                                                std::span<const std::uint8_t> bytes);

  // Flushes the open file to disk and closes it; the id is gone afterwards even when the flush
  // failed (the failure is answered).
  std::expected<void, std::string> close(const std::shared_ptr<Webview>& webview, std::uint32_t id);

  // Closes, without flushing, every file opened in web views of `window`.
  void close_window(const std::weak_ptr<Window>& window);

  std::size_t open_count() const { return files_.size(); }

 private:
  struct OpenFile {
    std::weak_ptr<Webview> webview;
    std::weak_ptr<Window> window;
    std::string path;
    system::FileDescriptor fd;
  };
  std::map<std::uint32_t, OpenFile>::iterator find_own(const std::shared_ptr<Webview>& webview,
                                                       std::uint32_t id);
  void close_gone_webviews();

  std::shared_ptr<ChosenPaths> scope_;
  std::map<std::uint32_t, OpenFile> files_;
  std::uint32_t next_id_ = 1;
};

}  // namespace vorlan::webview::plugins
