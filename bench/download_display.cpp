// What the window's download display costs a download: 1 GiB from a loopback server saved by the
// engine, in rounds with the display showing it (its row, its progress read and redrawn up to ten
// times a second, its end) and rounds without, interleaved (ABBA) after a warm-up round. Prints the
// median time of each side and their ratio (goal: at most 1.05), and what each round added to the
// process's resident memory by its half-way point, the display's side against the other (goal: at
// most 1 MiB more), as its last lines.
//
// The engine writes each download into the scratch folder under $VORLAN_BENCH_DIR (default: the
// system's temporary directory). Needs a display: without DISPLAY it runs itself again under
// `xvfb-run -a` with a session bus of its own. The first argument, when given, sets the rounds
// of each side (default 3).

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "launcher_process.h"
#include "webview/gtk/download_shelf.h"

namespace {

namespace gtk = vorlan::webview::gtk;
using vorlan::bench::ScratchDir;

constexpr std::uint64_t kBlock = 1 << 20;
constexpr std::uint64_t kSize = std::uint64_t{1} << 30;

// Serves every request with the same 1 GiB attachment, from one block in memory.
class FileServer {
 public:
  FileServer() : block_(kBlock, 'v') {
    listener_ = vorlan::bench::listen_on_loopback(16, port_, "file server");
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file.bin"; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      vorlan::bench::read_request_head(client);  // the one file is served whatever was asked
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Content-Disposition: attachment; filename=\"file.bin\"\r\nContent-Length: " +
          std::to_string(kSize) + "\r\nConnection: close\r\n\r\n";
      bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      for (std::uint64_t sent = 0; open && sent < kSize;) {
        const ssize_t wrote = ::send(client, block_.data(), block_.size(), MSG_NOSIGNAL);
        open = wrote > 0;
        sent += open ? static_cast<std::uint64_t>(wrote) : 0;
        if (open && static_cast<std::size_t>(wrote) < block_.size()) {
          // The rest of a block cut short by the socket.
          std::size_t at = static_cast<std::size_t>(wrote);
          while (open && at < block_.size()) {
            const ssize_t more =
                ::send(client, block_.data() + at, block_.size() - at, MSG_NOSIGNAL);
            open = more > 0;
            at += open ? static_cast<std::size_t>(more) : 0;
            sent += open ? static_cast<std::uint64_t>(more) : 0;
          }
        }
      }
      ::close(client);
    }
  }

  std::string block_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The server's address, set once before the first round.
std::string& server_url() {
  static std::string address;
  return address;
}

struct Round {
  std::filesystem::path file;
  bool with_display;
  GtkWindow* window;
  std::shared_ptr<gtk::DownloadDisplay> display{};
  std::uint64_t resident_at_start = 0;
  std::uint64_t resident_half_way = 0;
  bool failed = false;
  bool done = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer data) {
  auto* round = static_cast<Round*>(data);
  gchar* uri = g_filename_to_uri(round->file.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  if (round->with_display) {
    g_object_ref(download);
    std::shared_ptr<WebKitDownload> held(download, g_object_unref);
    round->display = gtk::show_download(
        round->window, round->file,
        {.progress =
             [held] {
               WebKitURIResponse* response = webkit_download_get_response(held.get());
               const guint64 total =
                   response ? webkit_uri_response_get_content_length(response) : 0;
               return gtk::DownloadProgress{
                   webkit_download_get_received_data_length(held.get()),
                   total ? std::optional<std::uint64_t>(total) : std::nullopt};
             },
         .cancel = [] {}});
  }
  return TRUE;
}

// Samples the memory once half of the file has come, on both sides alike.
void on_received(WebKitDownload* download, guint64, gpointer data) {
  auto* round = static_cast<Round*>(data);
  if (round->resident_half_way == 0 &&
      webkit_download_get_received_data_length(download) >= kSize / 2) {
    round->resident_half_way = resident_bytes();
  }
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  std::fprintf(stderr, "the download failed: %s\n", error->message);
  static_cast<Round*>(data)->failed = true;
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* round = static_cast<Round*>(data);
  if (round->display) {
    round->display->end({.kind = gtk::DownloadEnd::Kind::saved,
                         .chosen = round->file,
                         .placed = round->file,
                         .reason = {}});
  }
  round->done = true;
}

// One download of the whole file; its time in seconds.
double run_round(WebKitWebView* view, Round& round) {
  round.resident_at_start = resident_bytes();
  const auto start = vorlan::bench::Clock::now();
  WebKitDownload* download = webkit_web_view_download_uri(view, server_url().c_str());
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &round);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received), &round);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &round);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &round);
  while (!round.done) g_main_context_iteration(nullptr, TRUE);
  const double seconds = std::chrono::duration<double>(vorlan::bench::Clock::now() - start).count();
  g_signal_handlers_disconnect_by_data(download, &round);
  g_object_unref(download);
  std::error_code ignored;
  if (round.failed || std::filesystem::file_size(round.file, ignored) != kSize) {
    std::fprintf(stderr, "the download did not arrive whole\n");
    std::exit(1);
  }
  std::filesystem::remove(round.file, ignored);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  vorlan::bench::ensure_display(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  ::setenv("NO_AT_BRIDGE", "1", 1);
  gtk_init(nullptr, nullptr);
  ScratchDir scratch;
  FileServer server;
  server_url() = server.url();
  std::printf("files written to %s (%s)\n", scratch.path().c_str(),
              vorlan::bench::file_system_name(scratch.path()).c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk::add_page_with_download_shelf(GTK_WINDOW(window), GTK_WIDGET(view), std::nullopt);
  gtk_widget_show_all(window);

  std::vector<double> with, without;
  std::vector<double> resident_with, resident_without;
  int number = 0;
  auto round_of = [&](bool with_display) {
    Round round{.file = scratch.path() / ("round-" + std::to_string(number++) + ".bin"),
                .with_display = with_display,
                .window = GTK_WINDOW(window)};
    const double seconds = run_round(view, round);
    std::printf("%-16s %6.2f s, resident %.1f MiB at the start, %.1f MiB half-way\n",
                with_display ? "with display" : "without display", seconds,
                static_cast<double>(round.resident_at_start) / (1 << 20),
                static_cast<double>(round.resident_half_way) / (1 << 20));
    std::fflush(stdout);
    (with_display ? with : without).push_back(seconds);
    // What the round added: the process's memory drifts from round to round, on both sides.
    (with_display ? resident_with : resident_without)
        .push_back(static_cast<double>(round.resident_half_way) -
                   static_cast<double>(round.resident_at_start));
  };
  round_of(false);  // warm-up: the engine's processes started, its caches filled
  with.clear();
  without.clear();
  resident_with.clear();
  resident_without.clear();
  for (int pair = 0; pair < rounds; ++pair) {
    const bool first = pair % 2 == 0;
    round_of(first);
    round_of(!first);
  }
  const double time_ratio = median(with) / median(without);
  const double memory_more = median(resident_with) - median(resident_without);
  std::printf("median time: with the display %.2f s, without %.2f s\n", median(with),
              median(without));
  std::printf(
      "resident memory a round added by its half-way point: with the display %+.2f MiB, without "
      "%+.2f MiB: the display %+.2f MiB (goal: at most 1 MiB more)\n",
      median(resident_with) / (1 << 20), median(resident_without) / (1 << 20),
      memory_more / (1 << 20));
  std::printf("time ratio with the display / without: %.3f (goal: at most 1.05)\n", time_ratio);
  gtk_widget_destroy(window);
  return 0;
}
