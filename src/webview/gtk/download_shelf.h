#pragma once

// The download display of a window: a shelf along the window's bottom edge, below the page, that
// the program draws itself (the page can neither read nor change it). It shows each download from
// the moment its name is chosen: its name, a progress bar and what has arrived of the whole, and
// Cancel; then how it ended, in words (download_words.h), with Show in folder and Open for a
// saved file and a button that dismisses it. Several downloads stand one under another; the shelf
// is hidden while it shows none. Everything on it is reached with the keyboard (Tab, and F6 to go
// between the page and the shelf), and read by a screen reader: each part has its name and role,
// the progress bar its value, and each end is announced.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "webview/gtk/download_words.h"

namespace vorlan::webview::gtk {

// How many times a second at most the shelf reads and redraws the progress of the downloads.
inline constexpr int kProgressRedrawsPerSecond = 10;

// What has arrived of a download, and its whole length when known.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total{};
};

struct DownloadRowActions {
  // Read on the main thread, kProgressRedrawsPerSecond times a second at most, until the end.
  std::function<DownloadProgress()> progress;
  // The user pressed Cancel: the download is to be given up, and its end told (cancelled).
  // Main thread; at most once, and never once the end has been told.
  std::function<void()> cancel;
};

struct DownloadRow;

// One download as the display shows it, from its chosen name to its end. Made on the main thread,
// held by whoever tells its end; the row on the shelf goes when the user dismisses it.
class DownloadDisplay {
 public:
  // Tells how the download ended, once: on the shelf while the window stands, else (its window
  // has gone, and the program ends once its downloads are done) in a desktop notification. Any
  // thread; the actions are not called after it.
  void end(DownloadEnd end);

  struct State;
  explicit DownloadDisplay(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// Puts `page` into `window` with the window's download shelf below it; the page's area gives the
// shelf the room it takes, and the two together are at least `minimum` (logical pixels) when one
// is given. Main thread, once per window.
void add_page_with_download_shelf(GtkWindow* window, GtkWidget* page,
                                  std::optional<std::pair<int, int>> minimum);

// Starts showing a download that is to be saved at `chosen` on the shelf of `window` (or, when it
// has none, of the first window that has one). Without any shelf, the display tells its end in a
// desktop notification. Main thread.
std::shared_ptr<DownloadDisplay> show_download(GtkWindow* window,
                                               const std::filesystem::path& chosen,
                                               DownloadRowActions actions);

// Shows, on the shelf of the first window that has one (now, or once one is made), that the
// downloads to `chosen` were lost when the program last ended before they were done. Main thread.
void show_lost_downloads(const std::vector<std::filesystem::path>& chosen);

}  // namespace vorlan::webview::gtk
