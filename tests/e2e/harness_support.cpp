/*
 * Runs one end-to-end scenario and turns what its pages report into printed lines and an exit
 * code. harness_main passes the scenario name to a callback, and build_and_run builds the
 * application and enters its loop. ReportBook then gathers reports until each expected name is in,
 * compares the values and closes the windows, while a timer started beside it fails a run that
 * stalls. MemoryPages serves page text and policy hashes from maps filled at construction.
 */
#include "harness_support.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "panic/process_main.h"
#include "webview/bridge/args.h"
#include "webview/gtk/gtk_backend.h"

namespace vorlan::e2e {
namespace {

constexpr int kFailed = 1;
constexpr int kBuildFailed = 2;
// Shares its value with kBuildFailed; the two differ in output, as a wrong call prints usage on
// standard error and a failed build prints on standard output.
constexpr int kUsage = 2;

}  // namespace

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Flushed per line because a piped stdout is block-buffered, and a killed process would lose
  // what is still held.
  std::fflush(stdout);
}

void fail(const std::string& why) {
  say("FAIL " + why);
  std::exit(kFailed);
}

bool holds(const Expected& expected, const std::string& value) {
  // An exact expectation needs precisely one fragment; with none or several it cannot hold.
  // Otherwise order is free: "b-a" satisfies {"a", "b"}, and an empty list accepts any value.
  if (expected.exact) return expected.fragments.size() == 1 && value == expected.fragments[0];
  for (const std::string& fragment : expected.fragments) {
    if (value.find(fragment) == std::string::npos) return false;
  }
  return true;
}

void ReportBook::start(const webview::AppHandle& running, guint watchdog_seconds) {
  app.emplace(running);
  // The timer holds a bare pointer to this book, so the book must stay at its address while the
  // loop runs.
  g_timeout_add_seconds(
      watchdog_seconds,
      [](gpointer data) -> gboolean {
        const auto& book = *static_cast<const ReportBook*>(data);
        std::string missing;
        for (const Expected& one : book.expected) {
          if (!book.reports.contains(one.name)) missing += " " + one.name;
        }
        fail("timed out waiting for:" + missing);
      },
      this);
}

void ReportBook::record(const std::string& name, const std::string& value) {
  say("REPORT " + name + ": " + value);
  for (const std::string& never : forbidden) {
    if (name == never) fail(name + " was reported: " + value);
  }
  reports[name] = value;
  for (const Expected& one : expected) {
    if (!reports.contains(one.name)) return;
  }
  // Reports may still arrive before the queued finish() runs. They overwrite earlier values, so
  // the latest is checked, but finish() is queued once.
  if (finishing) return;
  finishing = true;
  // Out of the callback that delivered the report (it may belong to the window about to close).
  app->run_on_main_thread([this] { finish(); });
}

void ReportBook::answer_report(webview::CommandCall call) {
  webview::ArgumentReader args(call);
  auto name = args.text("name");
  auto value = args.text("value");
  if (!name || !value) {
    call.reply.reject_message(!name ? name.error() : value.error());
    return;
  }
  // Answered before recording, since record() may end the process.
  call.reply.resolve("null");
  record(*name, *value);
}

void ReportBook::finish() {
  bool ok = true;
  for (const Expected& one : expected) {
    if (holds(one, reports[one.name])) continue;
    ok = false;
    std::string want;
    for (const std::string& fragment : one.fragments) want += " [" + fragment + "]";
    say("MISMATCH " + one.name + ": got [" + reports[one.name] + "], want" + want);
  }
  if (!ok) fail("scenario " + scenario);
  if (const char* shot = std::getenv("VORLAN_E2E_SCREENSHOT")) {
    const std::string command = std::string("import -window root ") + shot;
    // Blocks until the command exits, so the windows are still open during the capture.
    if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr)) {
      say("screenshot could not be taken");
    }
  }
  say("PASS " + scenario);
  for (const std::string& label : windows_to_close) {
    auto window = app->get_window(label);
    // A window that is already gone is skipped.
    if (!window) continue;
    auto handle = window->native_handle();
    if (!handle) fail("no native handle for " + label + ": " + handle.error());
    gtk_widget_destroy(GTK_WIDGET(reinterpret_cast<GtkWindow*>(handle->value)));
  }
}

MemoryPages::MemoryPages(std::map<std::string, std::string> pages,
                         std::map<std::string, std::vector<webview::CspHash>> hashes)
    : pages_(std::move(pages)), hashes_(std::move(hashes)) {}

std::optional<std::vector<std::uint8_t>> MemoryPages::get(std::string_view key) const {
  const auto found = pages_.find(std::string(key));
  if (found == pages_.end()) return std::nullopt;
  return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
}

std::vector<webview::StoredAsset> MemoryPages::iterate() const {
  std::vector<webview::StoredAsset> all;
  // The pointers refer to strings in pages_, which stays unchanged after construction.
  for (const auto& [key, page] : pages_) {
    all.push_back({key, {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}});
  }
  return all;
}

std::vector<webview::CspHash> MemoryPages::csp_hashes(std::string_view key) const {
  const auto found = hashes_.find(std::string(key));
  return found == hashes_.end() ? std::vector<webview::CspHash>{} : found->second;
}

void build_and_run(webview::Builder builder, webview::AppContext context) {
  auto app = std::move(builder).build(std::move(context), webview::gtk::make_gtk_backend());
  if (!app) {
    say("BUILD FAILED: " + app.error());
    std::exit(kBuildFailed);
  }
  std::move(*app).run();
}

int harness_main(int argc, char** argv, void (*run)(const std::string& scenario)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <scenario>\n", argv[0]);
    return kUsage;
  }
  const std::string scenario = argv[1];
  return run_process_main([&] { run(scenario); });
}

}  // namespace vorlan::e2e
