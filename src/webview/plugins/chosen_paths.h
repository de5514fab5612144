#pragma once

// The paths that the user chose in a save dialog of this run, each for the window whose dialog it
// was: the whole scope of the fs plugin. The dialog plugin adds to it; the fs plugin asks it.
//
// A path is accepted only as the exact absolute text that the dialog answered, and only for the
// window that showed the dialog. With each path goes the identity of its folder as it was when
// chosen, so that a folder swapped for another (or for a link to another) afterwards is noticed
// before anything is opened there.
//
// Thread-safe: its own lock guards every call.

#include <sys/types.h>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "webview/app.h"
#include "webview/window.h"

namespace vorlan::webview::plugins {

// A path of the scope, as the fs plugin opens it.
struct ChosenFile {
  std::string path;       // absolute, as chosen
  std::string folder;     // the path up to its last "/" ("/" for a file in the root)
  std::string name;       // the part after the last "/"
  dev_t folder_device{};  // the folder's identity when it was chosen
  ino_t folder_inode{};
};

class ChosenPaths {
 public:
  // Records `path` (absolute, as the save dialog answered it) for `window`. Fails when the path is
  // not absolute or its folder cannot be looked at; then nothing is recorded.
  std::expected<void, std::string> add(const std::shared_ptr<Window>& window, std::string path);

  // The scope rule: `path` must be absolute, hold no "." or ".." part and no NUL, and be one of
  // the paths chosen in `window`. Otherwise the refusal says which rule the path broke.
  std::expected<ChosenFile, std::string> find(const std::shared_ptr<Window>& window,
                                              std::string_view path) const;

 private:
  struct Entry {
    std::weak_ptr<Window> window;
    ChosenFile file;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The scope shared by the dialog and fs plugins registered on one application; made by the first
// that asks, kept while either holds it.
std::shared_ptr<ChosenPaths> chosen_paths_of(const AppHandle& app);

}  // namespace vorlan::webview::plugins
