#include "webview/gtk/downloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "system/file_identity.h"
#include "webview/gtk/download_folder.h"
#include "webview/gtk/download_shelf.h"
#include "webview/gtk/download_words.h"
#include "webview/gtk/end_signals.h"
#include "webview/gtk/network_process.h"
#include "webview/gtk/place_file.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/save_dialog.h"
#include "webview/gtk/webview_binding.h"

namespace vorlan::webview::gtk {
namespace {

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
// The same once a signal has asked the program to end, which it does within kEndSignalSeconds.
constexpr gint64 kCancelNewsWaitOnSignalUs = 2 * G_USEC_PER_SEC;
// How long the news that a network process sent just before it ended may take to reach the
// program once the end has been seen: a download it finished is not given up for it.
constexpr guint kLostNewsWaitMs = 2000;

// Which file a download is once it lands: known just before its file takes a name (whatever name
// that is), and from then on. Shared with the downloads whose user agreed to replace it. Any
// thread.
struct Landing {
  std::optional<system::FileIdentity> file() {
    const std::lock_guard lock(mutex_);
    return file_;
  }
  void set_file(const system::FileIdentity& file) {
    const std::lock_guard lock(mutex_);
    file_ = file;
  }

 private:
  std::mutex mutex_;
  std::optional<system::FileIdentity> file_;
};

// The chosen paths of the downloads that are not yet placed or given up, each with the download's
// landing: each path is taken until then, a save dialog asks before it answers with one, and no
// other download takes it as a free name. Any thread: the placing lets its path go.
class TakenPaths {
 public:
  void take(const std::filesystem::path& path, std::shared_ptr<Landing> landing) {
    const std::lock_guard lock(mutex_);
    paths_.emplace(path.lexically_normal(), std::move(landing));
  }
  void let_go(const std::filesystem::path& path, const Landing* landing) {
    const std::lock_guard lock(mutex_);
    auto [begin, end] = paths_.equal_range(path.lexically_normal());
    for (auto each = begin; each != end; ++each) {
      if (each->second.get() == landing) {
        paths_.erase(each);
        return;
      }
    }
  }
  bool taken(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    return paths_.contains(path.lexically_normal());
  }
  // Whether a download other than the one of `own` holds `path`.
  bool held_by_another(const std::filesystem::path& path, const Landing* own) {
    const std::lock_guard lock(mutex_);
    auto [begin, end] = paths_.equal_range(path.lexically_normal());
    return std::any_of(begin, end, [&](const auto& each) { return each.second.get() != own; });
  }
  // The landings of the downloads that hold `path`.
  std::vector<std::shared_ptr<Landing>> holders(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Landing>> found;
    auto [begin, end] = paths_.equal_range(path.lexically_normal());
    for (auto each = begin; each != end; ++each) found.push_back(each->second);
    return found;
  }

 private:
  std::mutex mutex_;
  std::multimap<std::filesystem::path, std::shared_ptr<Landing>> paths_;
};

// Never destroyed: a placing may let its path go while the process's exit handlers run.
TakenPaths& taken_paths() {
  static auto* const paths = new TakenPaths;
  return *paths;
}

// What the user agreed to replace at a download's chosen name: the file that stood there when they
// answered, and the downloads still coming in to that name that they were asked about (each once
// it has landed). Nothing else is replaced, however the name came to hold it.
struct Agreement {
  std::optional<system::FileIdentity> file;
  std::vector<std::shared_ptr<Landing>> downloads;

  bool covers(const system::FileIdentity& there) const {
    return there == file || std::ranges::any_of(downloads, [&](const auto& landing) {
             return landing->file() == there;
           });
  }
};

// Where a download is written while it runs, where the user chose to have it, and what the user
// agreed to replace there. Its chosen path is taken (taken_paths) while it lives.
struct Placement {
  DownloadFolder folder;  // private to this process, removed once the download has ended
  std::filesystem::path chosen;
  Agreement agreed;
  std::shared_ptr<Landing> landing;  // this download's, as the agreements of others see it
};

// One download that this shell asked the user about, from the question until it is placed or given
// up with its line on standard error, never neither (let_go).
struct Download {
  enum class Stage {
    asking,              // the save dialog is open; the engine waits for a destination
    ended_while_asking,  // the engine ended it (or lost it) while the dialog was open: given up,
                         // with its line, once the user has chosen where to save it
    receiving,           // the engine writes into placement's folder
    cancelling,          // given up at the end, and said so; let go once the engine's news has come
  };
  WebKitDownload* engine;  // a reference of ours
  Stage stage = Stage::asking;
  // The length that the response named for the file (announced_length), read when it began.
  std::optional<guint64> announced{};
  std::optional<Placement> placement{};  // set once the user has chosen
  std::optional<std::string> failure{};  // why the engine ended it, when it did not finish
  bool ended = false;                    // the engine has said that the download ended
  // The network process that serves it (serving_network_process), when known; once that process
  // has ended, the engine can no longer serve the download and is never called into for it again.
  std::optional<pid_t> network_process{};
  bool lost = false;               // its network process has ended
  bool cancelled_by_user = false;  // cancelling at the user's word: let go once ended
  // What the window shows of it, from the choice of its name on.
  std::shared_ptr<DownloadDisplay> display{};
  // Gone with the record: what the display calls back knows whether the record is still there.
  std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

// The downloads that this shell asked about and has not let go. Main thread.
std::vector<std::unique_ptr<Download>>& downloads() {
  static std::vector<std::unique_ptr<Download>> all;
  return all;
}

void report(const std::string& line) { std::fprintf(stderr, "VORLAN: %s\n", line.c_str()); }

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

void report_given_up(const Placement& placement, const std::string& why) {
  report("the download to " + quoted(placement.chosen) + " was given up: " + why);
}

// Why a download is given up once a signal has asked the program to end (end_signals.h).
std::string asked_to_end() {
  return std::string("the program was asked to end (") + end_signal_name(end_signal()) + ")";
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

// The finished file goes to the chosen path (or beside it, keeping what stands there unless the
// user agreed to replace it), and the private folder goes, off the main thread: syncing or copying
// a large file takes a while. The chosen path is taken until then.
void place_and_clean_up(Placement placement, bool finished,
                        std::shared_ptr<DownloadDisplay> display) {
  std::string what = (finished ? "saving the download to " : "removing the download to ") +
                     quoted(placement.chosen);
  run_before_the_end(std::move(what), [placement = std::move(placement), finished,
                                       display = std::move(display)]() mutable {
    if (finished) {
      const std::filesystem::path folder = placement.chosen.parent_path();
      const PlaceRules rules{
          .agreed =
              [&](const system::FileIdentity& there) { return placement.agreed.covers(there); },
          .held =
              [&](const std::string& name) {
                return taken_paths().held_by_another(folder / name, placement.landing.get());
              },
          .naming = [&](const system::FileIdentity& file) { placement.landing->set_file(file); },
          .stopped = [] { return end_signal() != 0; }};
      // A whole download that the chosen folder refuses is kept where the user looks for
      // downloads rather than thrown away.
      const char* downloads_folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      const std::filesystem::path keep_folder = downloads_folder ? downloads_folder : "";
      const PlaceRules keep_rules{.held =
                                      [&](const std::string& name) {
                                        return taken_paths().held_by_another(
                                            keep_folder / name, placement.landing.get());
                                      },
                                  .naming = rules.naming,
                                  .stopped = rules.stopped};
      auto placed = place_or_keep(placement.folder.path / kFileName, placement.chosen, rules,
                                  keep_folder, keep_rules);
      forget_chosen_path(placement.folder);
      using Kind = DownloadEnd::Kind;
      if (!placed && end_signal() != 0) {
        report_given_up(placement, asked_to_end() + " while it was being saved");
      } else if (!placed) {
        report("the download could not be saved to " + quoted(placement.chosen) + ": " +
               placed.error());
        if (display) {
          display->end({.kind = Kind::failed,
                        .chosen = placement.chosen,
                        .reason = reason_for_failure(placed.error())});
        }
      } else if (placed->refused) {
        report("the download to " + quoted(placement.chosen) + " was saved to " +
               quoted(placed->path) + " instead: it could not be saved there: " + *placed->refused);
        if (display) {
          display->end({.kind = Kind::saved_elsewhere,
                        .chosen = placement.chosen,
                        .placed = placed->path,
                        .reason = reason_for_failure(*placed->refused)});
        }
      } else {
        const bool beside = placed->path != placement.chosen;
        if (beside) {
          report("the download to " + quoted(placement.chosen) + " was saved to " +
                 quoted(placed->path) +
                 " instead: something the user did not agree to replace stands at its name");
        }
        if (display) {
          display->end({.kind = beside ? Kind::saved_beside : Kind::saved,
                        .chosen = placement.chosen,
                        .placed = placed->path});
        }
      }
    }
    remove_download_folder(std::move(placement.folder));
    taken_paths().let_go(placement.chosen, placement.landing.get());
  });
}

// Ends `download`: its file is placed when `finished` (else it is given up, and the caller has said
// so), its folder removed, and the download let go.
void let_go(Download* download, bool finished) {
  g_signal_handlers_disconnect_by_data(download->engine, download);
  if (download->placement) {
    place_and_clean_up(std::move(*download->placement), finished, std::move(download->display));
  }
  g_object_unref(download->engine);
  std::erase_if(downloads(), [&](const auto& each) { return each.get() == download; });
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
std::optional<std::string> short_of_announced(const Download& download) {
  if (!download.announced) return std::nullopt;
  const auto written = written_length(download.placement->folder.path);
  if (written == download.announced) return std::nullopt;
  return "it broke off after " + std::to_string(written.value_or(0)) + " of its " +
         std::to_string(*download.announced) + " bytes";
}

// Whether the engine's file already has exactly the length that the response named, with nothing
// still being written beside it: the whole download, though the engine's news of its end has not
// come (and may never).
bool whole_by_its_length(const Download& download) {
  return download.announced &&
         written_length(download.placement->folder.path) == download.announced;
}

// What has arrived of the download, and its whole length when the response named it.
DownloadProgress progress_of(const Download& download) {
  return {webkit_download_get_received_data_length(download.engine), download.announced};
}

// Why a download ended before it was whole, in the user's words: a connection that broke off
// early, or the engine's own words.
std::string user_reason(const Download& download) {
  const DownloadProgress progress = progress_of(download);
  if (progress.total && progress.received < *progress.total) {
    return broke_off_reason(progress.received, progress.total);
  }
  if (!download.failure) {
    return "the server sent more than the " + size_text(progress.total.value_or(0)) +
           " it announced";
  }
  if (!progress.total && progress.received > 0) return broke_off_reason(progress.received, {});
  return "the connection failed (" + *download.failure + ")";
}

// Shows on the download's display that it was given up, for `reason` (the user's words).
void show_given_up(Download& download, std::string reason) {
  if (!download.display) return;
  download.display->end({.kind = DownloadEnd::Kind::not_saved,
                         .chosen = download.placement->chosen,
                         .reason = std::move(reason)});
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  static_cast<Download*>(data)->failure = error->message;
}

void on_finished(WebKitDownload*, gpointer data) {
  // Sent at the end of every download, after "failed" too.
  auto* download = static_cast<Download*>(data);
  download->ended = true;
  switch (download->stage) {
    case Download::Stage::asking:
      // Given up once the user has chosen (save_where_chosen).
      download->stage = Download::Stage::ended_while_asking;
      if (!download->failure) download->failure = "it ended before its place was chosen";
      return;
    case Download::Stage::ended_while_asking:
      return;  // let go by whoever waits for it
    case Download::Stage::cancelling:
      // At the user's word; else finish_downloads lets it go.
      if (download->cancelled_by_user) let_go(download, false);
      return;
    case Download::Stage::receiving:
      break;
  }
  const Placement& placement = *download->placement;
  const std::optional<std::string> failure =
      download->failure ? download->failure : short_of_announced(*download);
  if (failure) {
    report_given_up(placement, *failure);
    show_given_up(*download, user_reason(*download));
  }
  let_go(download, !failure);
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

// Cancels `download` in the engine, unless the engine can no longer serve it, and lets it go
// unplaced; the caller has said why, where the user is to be told.
void cancel_and_let_go(Download* download) {
  if (!download->lost) webkit_download_cancel(download->engine);
  let_go(download, false);
}

// The user pressed Cancel on the display: the download is given up with its line, its folder
// removed once the engine has said that it ended (at once when the engine can no longer serve it).
// One already cancelling goes on as it was, and so does one already let go (its file being
// placed): the display's call does not reach it.
void cancel_at_users_word(Download* download) {
  if (download->stage != Download::Stage::receiving) return;
  // The watch of its network process may not have called back yet: a cancel would fault in the
  // engine once that process has ended.
  if (download->network_process && !network_process_runs(*download->network_process)) {
    download->lost = true;
  }
  report_given_up(*download->placement, "the user cancelled it");
  forget_chosen_path(download->placement->folder);
  if (download->display) {
    download->display->end(
        {.kind = DownloadEnd::Kind::cancelled, .chosen = download->placement->chosen});
  }
  if (download->ended || download->lost) {
    cancel_and_let_go(download);
    return;
  }
  download->stage = Download::Stage::cancelling;
  download->cancelled_by_user = true;
  webkit_download_cancel(download->engine);
}

// The display of a download to `chosen`: on the shelf of the window of the download's web view.
std::shared_ptr<DownloadDisplay> display_for(Download* download,
                                             const std::filesystem::path& chosen) {
  WebKitWebView* view = webkit_download_get_web_view(download->engine);
  std::shared_ptr<WebKitDownload> engine(WEBKIT_DOWNLOAD(g_object_ref(download->engine)),
                                         g_object_unref);
  return show_download(
      view ? window_of(view) : nullptr, chosen,
      {.progress =
           [engine, total = download->announced] {
             return DownloadProgress{webkit_download_get_received_data_length(engine.get()), total};
           },
       .cancel =
           [download, alive = std::weak_ptr(download->alive)] {
             if (!alive.expired()) cancel_at_users_word(download);
           }});
}

void save_where_chosen(Download* download, const std::optional<SaveChoice>& choice) {
  if (download->stage == Download::Stage::ended_while_asking) {
    if (choice) {
      report("the download to " + quoted(choice->path) + " was given up: " + *download->failure);
      display_for(download, choice->path)
          ->end({.kind = DownloadEnd::Kind::not_saved,
                 .chosen = choice->path,
                 .reason = *download->failure});
    }
    let_go(download, false);
    return;
  }
  if (!choice) {
    cancel_and_let_go(download);  // cancelled in the dialog
    return;
  }
  // The engine writes a file of its own beside its destination and renames it at the end, and it
  // follows a link planted at either name: it writes into a fresh folder of ours instead, and the
  // finished file is moved to the chosen path (on_finished).
  auto folder = make_download_folder(cache_folder());
  if (!folder) {
    report("the download was cancelled: no private folder could be made for it in " +
           std::string(g_get_user_cache_dir()));
    webkit_download_cancel(download->engine);
    let_go(download, false);
    return;
  }
  gchar* uri = g_filename_to_uri((folder->path / kFileName).c_str(), nullptr, nullptr);
  Agreement agreed{.file = choice->agreed_file, .downloads = {}};
  if (choice->agreed_to_taken) agreed.downloads = taken_paths().holders(choice->path);
  auto landing = std::make_shared<Landing>();
  taken_paths().take(choice->path, landing);
  // A sudden end of the program leaves the folder: the next start tells that this one was lost.
  (void)keep_chosen_path(*folder, choice->path);
  download->placement = Placement{.folder = std::move(*folder),
                                  .chosen = choice->path,
                                  .agreed = std::move(agreed),
                                  .landing = std::move(landing)};
  download->stage = Download::Stage::receiving;
  webkit_download_set_destination(download->engine, uri);
  g_free(uri);
  download->display = display_for(download, choice->path);
}

// Why a download is given up when the engine's network process that served it has ended.
constexpr char kLostReason[] = "the web engine's network process ended while it came in";

// The network processes whose end is watched, each once.
std::set<pid_t>& watched_network_processes() {
  static std::set<pid_t> watched;
  return watched;
}

// Ends a download whose network process has ended: placed when its file is whole by the length
// that its response named, else given up with its line.
void end_lost(Download* download) {
  const bool whole = whole_by_its_length(*download);
  if (!whole) {
    report_given_up(*download->placement, kLostReason);
    show_given_up(*download, kLostReason);
  }
  let_go(download, whole);
}

gboolean end_lost_downloads(gpointer) {
  return guard_callback([] {
    std::vector<Download*> lost;
    for (const auto& download : downloads()) {
      if (download->lost && download->stage == Download::Stage::receiving) {
        lost.push_back(download.get());
      }
    }
    for (Download* download : lost) end_lost(download);
    // Cancelled by the user, they hear no news of their end from the engine any more.
    std::vector<Download*> cancelled;
    for (const auto& download : downloads()) {
      if (download->lost && download->cancelled_by_user) cancelled.push_back(download.get());
    }
    for (Download* download : cancelled) let_go(download, false);
    return G_SOURCE_REMOVE;
  });
}

// The engine says nothing of the downloads that a network process served when it ends, and faults
// when one of them is cancelled: each is marked lost, so that nothing calls into the engine for it
// again, and ended once the news that the process may have sent before its end has had its time.
void on_network_process_ended(pid_t process) {
  watched_network_processes().erase(process);
  bool receiving = false;
  for (const auto& download : downloads()) {
    if (download->network_process != process || download->ended) continue;
    download->lost = true;
    if (download->stage == Download::Stage::asking) {
      download->stage = Download::Stage::ended_while_asking;
      download->failure = kLostReason;
    }
    receiving = receiving || download->stage == Download::Stage::receiving;
  }
  if (receiving) g_timeout_add(kLostNewsWaitMs, end_lost_downloads, nullptr);
}

void watch_for_loss(pid_t process) {
  if (!watched_network_processes().insert(process).second) return;
  const bool watched = watch_network_process_end(
      process, [process] { guard_callback([&] { on_network_process_ended(process); }); });
  if (!watched) watched_network_processes().erase(process);
}

gboolean on_decide_destination(WebKitDownload* engine, gchar* suggested_name, gpointer) {
  return guard_callback([&]() -> gboolean {
    WebKitWebView* view = webkit_download_get_web_view(engine);
    WebviewBinding* binding = view ? binding_of(view) : nullptr;
    if (binding == nullptr || !binding->life->standing) {
      webkit_download_cancel(engine);
      return TRUE;
    }
    // Held until it is let go; the engine waits for the destination meanwhile.
    auto* download = downloads()
                         .emplace_back(new Download{.engine = engine,
                                                    .announced = announced_length(engine),
                                                    .network_process = serving_network_process()})
                         .get();
    g_object_ref(engine);
    if (download->network_process) watch_for_loss(*download->network_process);
    g_signal_connect(engine, "failed", G_CALLBACK(on_failed), download);
    g_signal_connect(engine, "finished", G_CALLBACK(on_finished), download);
    ask_save_path(
        window_of(view),
        SaveDialogOptions{
            .title = kDialogTitle,
            .suggested_name = suggested_name ? suggested_name : "",
            .folder = downloads_folder(),
            .taken = [](const std::filesystem::path& path) { return taken_paths().taken(path); }},
        [download](std::optional<SaveChoice> choice) { save_where_chosen(download, choice); });
    return TRUE;
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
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

std::vector<Download*> receiving() {
  std::vector<Download*> found;
  for (const auto& download : downloads()) {
    if (download->stage == Download::Stage::receiving) found.push_back(download.get());
  }
  return found;
}

// What the end waits for on the main thread, as the notice of what holds the end says it; empty
// when nothing.
std::string downloads_holding_the_end() {
  std::string what;
  for (const Download* download : receiving()) {
    what += (what.empty() ? "receiving the download to " : ", and the download to ") +
            quoted(download->placement->chosen);
  }
  if (what.empty()) return what;
  return what + " (for at most " + std::to_string(kDownloadGraceSeconds) +
         " s after the window closed)";
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  const std::filesystem::path cache = cache_folder();
  run_before_the_end("removing the downloads that ended runs left in " + quoted(cache), [cache] {
    auto lost = remove_abandoned_download_folders(cache);
    if (lost.empty()) return;
    // Told on the window's download display, once there is one.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          guard_callback([&] {
            show_lost_downloads(*static_cast<std::vector<std::filesystem::path>*>(data));
          });
          return G_SOURCE_REMOVE;
        },
        new std::vector<std::filesystem::path>(std::move(lost)),
        [](gpointer data) { delete static_cast<std::vector<std::filesystem::path>*>(data); });
  });
}

void finish_downloads() {
  const gint64 began = g_get_monotonic_time();
  run_main_loop_until(began + kDownloadGraceSeconds * G_USEC_PER_SEC, [] {
    // Said, with what else holds the end, once the end has taken long; empty once none is left.
    // A signal that asks the program to end ends the wait (end_signals.h).
    std::string holding = downloads_holding_the_end();
    const bool done = holding.empty() || end_signal() != 0;
    set_main_thread_work(std::move(holding));
    return done;
  });
  set_main_thread_work("");
  std::vector<Download*> given_up;
  for (Download* download : receiving()) {
    if (download->lost) {
      end_lost(download);
      continue;
    }
    // The engine's news may be on its way still; a file at the engine's name of exactly the
    // length that the response named is the whole download all the same.
    if (whole_by_its_length(*download)) {
      let_go(download, true);
      continue;
    }
    download->stage = Download::Stage::cancelling;
    webkit_download_cancel(download->engine);
    const std::string why = end_signal() != 0
                                ? asked_to_end() + " before it had finished"
                                : "it had not finished " + std::to_string(kDownloadGraceSeconds) +
                                      " s after the last window closed";
    report_given_up(*download->placement, why);
    show_given_up(*download, why);
    given_up.push_back(download);
  }
  // The engine clears its files out of the folder as it cancels: the folder goes once it has said
  // that the download has ended, so that the two do not remove its files at once.
  const gint64 news_wait = end_signal() != 0 ? kCancelNewsWaitOnSignalUs : kCancelNewsWaitUs;
  run_main_loop_until(g_get_monotonic_time() + news_wait, [&] {
    // One whose network process has ended never hears the engine's news.
    return std::ranges::all_of(given_up,
                               [](const Download* each) { return each->ended || each->lost; });
  });
  for (Download* download : given_up) let_go(download, false);
}

}  // namespace vorlan::webview::gtk
