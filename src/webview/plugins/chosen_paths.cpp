/*
 * Keeps, per application, the files chosen in save dialogs and answers whether a window may use a
 * given path. add splits the path and notes the device and inode of its folder; find vets the text
 * of a requested path, then looks for an entry with the same window and the same bytes and hands
 * back a copy. Windows are held weakly, so an entry does not keep its window alive.
 */
#include "webview/plugins/chosen_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "system/os_error.h"

namespace vorlan::webview::plugins {
namespace {

// Compares owners rather than addresses: an entry's weak reference keeps the control block, so a
// window created later at the same address cannot pass for one that is gone.
bool same_window(const std::weak_ptr<Window>& a, const std::shared_ptr<Window>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Compares whole parts between slashes, so "/a/../b" is caught while "/a/..b" passes.
bool has_dot_part(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string in_quotes(std::string_view path) { return "\"" + std::string(path) + "\""; }

}  // namespace

std::expected<void, std::string> ChosenPaths::add(const std::shared_ptr<Window>& window,
                                                  std::string path) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash + 1 == path.size()) {
    return std::unexpected("the save dialog answered " + in_quotes(path) +
                           ", which is not the absolute path of a file");
  }
  // "/home/u/a.csv" gives the folder "/home/u" and the name "a.csv"; "/a.csv" gives "/" and
  // "a.csv".
  ChosenFile file{.path = path,
                  .folder = slash == 0 ? "/" : path.substr(0, slash),
                  .name = path.substr(slash + 1)};
  struct stat folder {};
  // stat follows links, so the identity noted is that of the folder a link leads to. It runs
  // before the lock is taken, so a slow file system does not hold up other callers.
  if (::stat(file.folder.c_str(), &folder) != 0) {
    return std::unexpected(
        system::os_error_text("cannot look at the folder of " + in_quotes(path), errno));
  }
  file.folder_device = folder.st_dev;
  file.folder_inode = folder.st_ino;

  std::lock_guard lock(mutex_);
  // Choosing the same path again replaces its entry, so the folder's identity is the latest one.
  std::erase_if(entries_, [&](const Entry& entry) {
    return entry.window.expired() || (same_window(entry.window, window) && entry.file.path == path);
  });
  entries_.push_back(Entry{window, std::move(file)});
  return {};
}

std::expected<ChosenFile, std::string> ChosenPaths::find(const std::shared_ptr<Window>& window,
                                                         std::string_view path) const {
  constexpr std::string_view kOnly =
      "; only a path chosen in a save dialog of this window is written";
  if (path.empty()) return std::unexpected("the path is empty" + std::string(kOnly));
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected("the path holds a NUL character" + std::string(kOnly));
  }
  if (path.front() != '/') {
    return std::unexpected("the path " + in_quotes(path) + " is relative" + std::string(kOnly));
  }
  if (has_dot_part(path)) {
    return std::unexpected("the path " + in_quotes(path) + " has a \".\" or \"..\" part" +
                           std::string(kOnly));
  }
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    // An empty weak reference and a null window compare as the same owner, so a null window is
    // ruled out first.
    return window && same_window(entry.window, window) && entry.file.path == path;
  });
  if (found == entries_.end()) {
    return std::unexpected("the path " + in_quotes(path) +
                           " was not chosen in a save dialog of this window" + std::string(kOnly));
  }
  return found->file;
}

std::shared_ptr<ChosenPaths> chosen_paths_of(const AppHandle& app) {
  // Keyed by the application's access authority, which lives exactly as long as the application.
  static std::mutex mutex;
  static std::map<const void*, std::weak_ptr<ChosenPaths>> scopes;
  std::lock_guard lock(mutex);
  std::erase_if(scopes, [](const auto& scope) { return scope.second.expired(); });
  auto& slot = scopes[&app.authority()];
  // Empty for a slot just made, and also when the last holder let go after the sweep above; both
  // get a new scope.
  auto scope = slot.lock();
  if (!scope) {
    scope = std::make_shared<ChosenPaths>();
    slot = scope;
  }
  return scope;
}

}  // namespace vorlan::webview::plugins
