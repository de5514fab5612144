#include "webview/gtk/downloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/gtk/download_folder.h"
#include "webview/gtk/place_file.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/save_dialog.h"
#include "webview/gtk/webview_binding.h"

namespace vorlan::webview::gtk {
namespace {

constexpr char kEndedKey[] = "vorlan-download-ended";
constexpr char kFailedKey[] = "vorlan-download-failed";
constexpr char kPlacementKey[] = "vorlan-download-placement";
constexpr char kDialogTitle[] = "Save download";
// The engine's file in the private folder. For a download from the network the engine makes it
// empty, writes into "<this>.wkdownload" beside it and renames that over it at the end; a file that
// a page made (a blob, a data: URL) it writes straight into it. Only the engine's news that the
// download has finished says that it is whole.
constexpr char kFileName[] = "download";
constexpr char kPartName[] = "download.wkdownload";
// How long a download cancelled at the end may take to say that it has ended: the engine answers at
// once unless it is wedged.
constexpr gint64 kCancelNewsWaitUs = 5 * G_USEC_PER_SEC;

// Where a download is written while it runs, and where the user chose to have it.
struct Placement {
  DownloadFolder folder;  // private to this process, removed once the download has ended
  std::filesystem::path chosen;
};

// The downloads that the engine writes into a folder of ours, until they end. Main thread.
std::vector<WebKitDownload*>& downloads_in_flight() {
  static std::vector<WebKitDownload*> downloads;
  return downloads;
}

bool ended(WebKitDownload* download) {
  return g_object_get_data(G_OBJECT(download), kEndedKey) != nullptr;
}

void report(const std::string& line) { std::fprintf(stderr, "VORLAN: %s\n", line.c_str()); }

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

void report_given_up(const Placement& placement, const std::string& why) {
  report("the download to " + quoted(placement.chosen) + " was given up: " + why);
}

// The program's own folder in the user's cache folder, which holds the private folders: on disk,
// and most often on the same file system as the user's files, so that a finished file is renamed
// into place rather than copied.
std::filesystem::path cache_folder() {
  const char* program = g_get_prgname();
  return std::filesystem::path(g_get_user_cache_dir()) / (program ? program : "vorlan");
}

// Runs `work` on a thread of GLib's pool; the process does not end before it is done, and says
// that it is `what` when that takes long.
template <class Work>
void run_before_the_end(std::string what, Work work) {
  struct Job {
    Work work;
    // Let go on the thread: the task itself is freed on the main thread, which no longer runs its
    // loop once the process is ending.
    std::optional<ProcessEndHold> hold;
  };
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Job{std::move(work), ProcessEndHold(std::move(what))},
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->work();
    job->hold.reset();
    g_task_return_boolean(self, TRUE);
  });
  g_object_unref(task);
}

// The finished file goes to the chosen path, and the private folder goes, off the main thread:
// syncing or copying a large file takes a while.
void place_and_clean_up(Placement placement, bool finished) {
  std::string what = (finished ? "saving the download to " : "removing the download to ") +
                     quoted(placement.chosen);
  run_before_the_end(std::move(what), [placement = std::move(placement), finished]() mutable {
    if (finished) {
      if (auto placed = place_file(placement.folder.path / kFileName, placement.chosen); !placed) {
        report("the download could not be saved to " + quoted(placement.chosen) + ": " +
               placed.error());
      }
    }
    remove_download_folder(std::move(placement.folder));
  });
}

// Ends a download whose placement the caller took from it: its file is placed when `finished`, its
// folder removed, and the download and the placement let go.
void let_go(WebKitDownload* download, Placement* placement, bool finished) {
  place_and_clean_up(std::move(*placement), finished);
  delete placement;
  g_object_unref(download);
}

// The length that the response named for the file, when it names the file's own: a body sent
// encoded (compressed) is written decoded, at another length.
std::optional<guint64> announced_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return std::nullopt;
  const guint64 length = webkit_uri_response_get_content_length(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (length == 0 || (encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0)) {
    return std::nullopt;
  }
  return length;
}

// The length of the engine's file in `folder`, when it is a regular file and nothing is being
// written beside it.
std::optional<guint64> written_length(const std::filesystem::path& folder) {
  struct stat status {};
  if (::lstat((folder / kPartName).c_str(), &status) == 0 ||
      ::lstat((folder / kFileName).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<guint64>(status.st_size);
}

// Why a download that the engine says has finished is not whole, if it is not: a connection that
// broke off early can end a download as if it were done.
std::optional<std::string> short_of_announced(WebKitDownload* download,
                                              const std::filesystem::path& folder) {
  const auto announced = announced_length(download);
  if (!announced) return std::nullopt;
  const auto written = written_length(folder);
  if (written == announced) return std::nullopt;
  return "it broke off after " + std::to_string(written.value_or(0)) + " of its " +
         std::to_string(*announced) + " bytes";
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  g_object_set_data_full(G_OBJECT(download), kFailedKey, g_strdup(error->message), g_free);
}

void on_finished(WebKitDownload* download, gpointer) {
  // Sent at the end of every download, after "failed" too.
  g_object_set_data(G_OBJECT(download), kEndedKey, GINT_TO_POINTER(1));
  auto* placement = static_cast<Placement*>(g_object_steal_data(G_OBJECT(download), kPlacementKey));
  if (placement == nullptr) return;
  const auto* failed = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFailedKey));
  const std::optional<std::string> failure =
      failed ? std::optional<std::string>(failed)
             : short_of_announced(download, placement->folder.path);
  if (failure) report_given_up(*placement, *failure);
  std::erase(downloads_in_flight(), download);
  let_go(download, placement, !failure);
}

std::optional<std::filesystem::path> downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder);
}

// The window that holds `view`, when it stands in one.
GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

void save_where_chosen(WebKitDownload* download, const std::optional<std::filesystem::path>& path) {
  if (ended(download)) return;  // the engine gave up on it while the dialog was open
  if (!path) {
    webkit_download_cancel(download);
    return;
  }
  // The engine writes a file of its own beside its destination and renames it at the end, and it
  // follows a link planted at either name: it writes into a fresh folder of ours instead, and the
  // finished file is moved to the chosen path (on_finished), replacing what is there (the dialog
  // has asked the user).
  auto folder = make_download_folder(cache_folder());
  if (!folder) {
    report("the download was cancelled: no private folder could be made for it in " +
           std::string(g_get_user_cache_dir()));
    webkit_download_cancel(download);
    return;
  }
  gchar* uri = g_filename_to_uri((folder->path / kFileName).c_str(), nullptr, nullptr);
  g_object_set_data_full(G_OBJECT(download), kPlacementKey,
                         new Placement{std::move(*folder), *path},
                         [](gpointer data) { delete static_cast<Placement*>(data); });
  downloads_in_flight().push_back(download);
  g_object_ref(download);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  return guard_callback([&]() -> gboolean {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebviewBinding* binding = view ? binding_of(view) : nullptr;
    if (binding == nullptr || !binding->life->standing) {
      webkit_download_cancel(download);
      return TRUE;
    }
    // Held until the user has answered; the engine waits for the destination meanwhile.
    g_object_ref(download);
    ask_save_path(window_of(view),
                  SaveDialogOptions{.title = kDialogTitle,
                                    .suggested_name = suggested_name ? suggested_name : "",
                                    .folder = downloads_folder()},
                  [download](std::optional<std::filesystem::path> chosen) {
                    save_where_chosen(download, chosen);
                    g_object_unref(download);
                  });
    return TRUE;
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// Runs the main loop, in which the engine goes on without a window, until `done()` holds or the
// monotonic clock reads `deadline`.
template <class Done>
void run_main_loop_until(gint64 deadline, Done done) {
  bool due = false;
  const gint64 left_us = std::max<gint64>(deadline - g_get_monotonic_time(), 0);
  const guint timer = g_timeout_add(
      static_cast<guint>((left_us + 999) / 1000),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &due);
  while (!done() && !due) g_main_context_iteration(nullptr, TRUE);
  if (!due) g_source_remove(timer);
}

bool no_download_in_flight() { return downloads_in_flight().empty(); }

void say_which_downloads_hold_the_end() {
  std::vector<std::string> whats;
  for (WebKitDownload* download : downloads_in_flight()) {
    const auto* placement =
        static_cast<const Placement*>(g_object_get_data(G_OBJECT(download), kPlacementKey));
    whats.push_back((whats.empty() ? "receiving the download to " : "the download to ") +
                    quoted(placement->chosen));
  }
  report(process_end_notice(whats) + " (for at most " + std::to_string(kDownloadGraceSeconds) +
         " s after the window closed)");
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  const std::filesystem::path cache = cache_folder();
  run_before_the_end("removing the downloads that ended runs left in " + quoted(cache),
                     [cache] { remove_abandoned_download_folders(cache); });
}

void finish_downloads() {
  const gint64 began = g_get_monotonic_time();
  run_main_loop_until(began + kProcessEndNoticeSeconds * G_USEC_PER_SEC, no_download_in_flight);
  if (!downloads_in_flight().empty()) {
    say_which_downloads_hold_the_end();
    run_main_loop_until(began + kDownloadGraceSeconds * G_USEC_PER_SEC, no_download_in_flight);
  }
  std::vector<std::pair<WebKitDownload*, Placement*>> given_up;
  for (WebKitDownload* download : std::exchange(downloads_in_flight(), {})) {
    auto* placement =
        static_cast<Placement*>(g_object_steal_data(G_OBJECT(download), kPlacementKey));
    // The engine's news may be on its way still; a file at the engine's name of exactly the
    // length that the response named is the whole download all the same.
    const auto announced = announced_length(download);
    if (announced && written_length(placement->folder.path) == announced) {
      let_go(download, placement, true);
      continue;
    }
    webkit_download_cancel(download);
    report_given_up(*placement, "it had not finished " + std::to_string(kDownloadGraceSeconds) +
                                    " s after the last window closed");
    given_up.emplace_back(download, placement);
  }
  // The engine clears its files out of the folder as it cancels: the folder goes once it has said
  // that the download has ended, so that the two do not remove its files at once.
  run_main_loop_until(g_get_monotonic_time() + kCancelNewsWaitUs, [&] {
    return std::ranges::all_of(given_up, [](const auto& each) { return ended(each.first); });
  });
  for (auto [download, placement] : given_up) let_go(download, placement, false);
}

}  // namespace vorlan::webview::gtk
