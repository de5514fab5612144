// What a save dialog costs the process once it has answered, when the folders it opens on are
// crowded: a scratch home folder and its Downloads (the download folder of user-dirs.dirs) hold
// 150,000 empty files each, a download's dialog is shown on Downloads through ask_save_path, and
// Escape answers it as soon as it is on screen (a key press and release through GDK's event
// queue, so the answer takes the road a user's key takes). From the answer on, the program
// measures the process's CPU time (every thread) for 40 s and the longest gap between the ticks
// of a 10 ms main-loop timer until a second after the dialog has been freed (at least 40 s), and
// prints both against their goals: under 2 s of CPU time, no gap over 100 ms.
//
// The figures are absolute, not a ratio: what the dialog cost before it was let go at its answer
// was measured with this program on the code of that time.
//
// Needs a display: without DISPLAY it runs itself again under `xvfb-run -a` with a session bus of
// its own. The scratch folder is under $VORLAN_BENCH_DIR (default: the system's temporary
// directory); the last argument, when given, sets the number of files in each folder.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench_support.h"
#include "dialog_keys.h"
#include "launcher_process.h"
#include "webview/gtk/save_dialog.h"

namespace {

namespace gtk = vorlan::webview::gtk;
using vorlan::bench::ScratchDir;

constexpr char kTitle[] = "Save download";
constexpr int kDefaultFiles = 150'000;
constexpr gint64 kWindowUs = 40 * G_USEC_PER_SEC;
constexpr guint kTickMs = 10;
constexpr double kCpuGoalSeconds = 2.0;
constexpr double kGapGoalMs = 100.0;
constexpr guint kGiveUpSeconds = 300;

bool fill_folder(const std::filesystem::path& folder, int files) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%06d.txt", i);
    const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("open");
      return false;
    }
    ::close(fd);
  }
  return true;
}

// HOME and the XDG folders in the scratch folder, before GLib reads them.
bool use_scratch_home(const std::filesystem::path& scratch, int files) {
  const std::filesystem::path home = scratch / "home";
  for (const char* sub : {"data", "cache", "config"}) {
    std::filesystem::create_directories(scratch / sub);
  }
  if (!fill_folder(home, files) || !fill_folder(home / "Downloads", files)) return false;
  std::ofstream(scratch / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("GTK_USE_PORTAL", "0", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  return true;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measure {
  gint64 answered_at = 0;  // monotonic, 0 until the dialog has answered
  double cpu_at_answer = 0;
  std::optional<double> cpu_in_window;
  gint64 freed_at = 0;
  gint64 last_tick = 0;
  gint64 longest_gap = 0;
  bool failed = false;
};

Measure& measure() {
  static Measure state;
  return state;
}

// Ends the run as failed (the scratch folder is still removed).
void stop(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  measure().failed = true;
  gtk_main_quit();
}

gboolean on_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&on_mapped), nullptr);
  if (!vorlan::e2e::queue_escape(dialog, GDK_KEY_PRESS) ||
      !vorlan::e2e::queue_escape(dialog, GDK_KEY_RELEASE)) {
    stop("the keyboard has no Escape key");
  }
  return FALSE;
}

void report_and_quit() {
  const Measure& m = measure();
  const double gap_ms = static_cast<double>(m.longest_gap) / 1000.0;
  const double cpu = m.cpu_in_window.value_or(cpu_seconds() - m.cpu_at_answer);
  if (m.freed_at != 0) {
    std::printf("dialog freed %.2f s after its answer\n",
                static_cast<double>(m.freed_at - m.answered_at) / G_USEC_PER_SEC);
  }
  std::printf(
      "longest gap between 10 ms ticks from the answer until 1 s after the freeing: %.1f ms "
      "(goal: at most %.0f ms)\n",
      gap_ms, kGapGoalMs);
  std::printf("CPU time of the process in the 40 s after the answer: %.2f s (goal: under %.0f s)\n",
              cpu, kCpuGoalSeconds);
  std::printf("%s\n",
              cpu < kCpuGoalSeconds && gap_ms <= kGapGoalMs ? "goals met" : "goals NOT met");
  gtk_main_quit();
}

gboolean tick(gpointer) {
  Measure& m = measure();
  const gint64 now = g_get_monotonic_time();
  if (m.answered_at == 0) return G_SOURCE_CONTINUE;
  if (m.last_tick != 0) m.longest_gap = std::max(m.longest_gap, now - m.last_tick);
  m.last_tick = now;
  if (!m.cpu_in_window && now - m.answered_at >= kWindowUs) {
    m.cpu_in_window = cpu_seconds() - m.cpu_at_answer;
  }
  if (m.cpu_in_window && m.freed_at != 0 && now - m.freed_at >= G_USEC_PER_SEC) {
    report_and_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  vorlan::bench::ensure_display(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[argc - 1]) : kDefaultFiles;
  ScratchDir scratch;
  std::printf("%d empty files in the home folder and in Downloads, on %s\n", files,
              vorlan::bench::file_system_name(scratch.path()).c_str());
  if (!use_scratch_home(scratch.path(), files)) return 1;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "the display cannot be opened\n");
    return 1;
  }
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(parent), "VORLAN bench");
  gtk_widget_show(parent);

  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk::ask_save_path(GTK_WINDOW(parent),
                     gtk::SaveDialogOptions{.title = kTitle,
                                            .suggested_name = "report.pdf",
                                            .folder = std::filesystem::path(downloads)},
                     [](std::optional<gtk::SaveChoice> chosen) {
                       if (chosen) stop("the dialog chose a file");
                       Measure& m = measure();
                       m.answered_at = g_get_monotonic_time();
                       m.cpu_at_answer = cpu_seconds();
                     });
  GtkWidget* dialog = vorlan::e2e::file_dialog_titled(kTitle);
  if (dialog == nullptr) {
    std::fprintf(stderr, "no dialog titled %s\n", kTitle);
    return 1;
  }
  g_object_weak_ref(
      G_OBJECT(dialog), +[](gpointer, GObject*) { measure().freed_at = g_get_monotonic_time(); },
      nullptr);
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_timeout_add(kTickMs, tick, nullptr);
  g_timeout_add_seconds(
      kGiveUpSeconds,
      [](gpointer) -> gboolean {
        if (measure().answered_at != 0) report_and_quit();
        stop("the dialog was not answered and freed in time");
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return measure().failed ? 1 : 0;
}
