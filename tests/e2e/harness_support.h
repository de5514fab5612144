#pragma once

// What the end-to-end harnesses share: their printed lines, the reports a scenario expects and
// their check, the watchdog, the end of a run that held (an optional screenshot, then its windows
// closed), pages served from memory, and building the application on the GTK backend.
//
// A harness prints one line for each report ("REPORT name: value"), then "PASS scenario" and ends
// with exit code 0 when the backend's loop ends; "FAIL why" with exit code 1; or "BUILD FAILED:
// why" with exit code 2. With VORLAN_E2E_SCREENSHOT set to a file name, the screen is captured
// into it (ImageMagick `import`) just before the windows close.

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/app.h"
#include "webview/bridge/command.h"
#include "webview/builder.h"
#include "webview/pages/assets.h"

namespace vorlan::e2e {

// Prints one line on standard output at once.
void say(const std::string& line);
// "FAIL why", then the process ends with exit code 1.
[[noreturn]] void fail(const std::string& why);

// A report a scenario expects: the fragments its value must contain (or the whole value, when
// exact).
struct Expected {
  std::string name;
  std::vector<std::string> fragments;
  bool exact = false;
};

bool holds(const Expected& expected, const std::string& value);

// The reports of the running scenario and what they must be. Main thread only.
struct ReportBook {
  std::string scenario;
  std::vector<Expected> expected;
  std::vector<std::string> forbidden{"error"};  // names that fail the scenario when reported
  std::map<std::string, std::string> reports;
  std::optional<webview::AppHandle> app;
  // Closed in this order through their native handles once every expectation held; the backend's
  // loop ends with the last window.
  std::vector<std::string> windows_to_close{"other", "main"};
  bool finishing = false;

  // Called from the setup hook: keeps the application and fails the scenario when not every
  // expected report is in after `watchdog_seconds`.
  void start(const webview::AppHandle& running, guint watchdog_seconds);
  // Prints and keeps a report. When every expected report is in, the run ends: with "PASS" and
  // the windows closed when each holds, else with a "MISMATCH" line for each that does not.
  void record(const std::string& name, const std::string& value);
  // The "report" command: its text arguments name and value are recorded.
  void answer_report(webview::CommandCall call);

 private:
  void finish();
};

// The shell's own pages from memory, by asset key ("/index.html"), with the policy sources of
// the pages that have any.
class MemoryPages : public webview::AssetProvider {
 public:
  explicit MemoryPages(std::map<std::string, std::string> pages,
                       std::map<std::string, std::vector<webview::CspHash>> hashes = {});

  void prepare(const webview::AppHandle&) override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<webview::StoredAsset> iterate() const override;
  std::vector<webview::CspHash> csp_hashes(std::string_view key) const override;

 private:
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::vector<webview::CspHash>> hashes_;
};

// Builds the application on the GTK backend and runs it; a failed build ends the process with
// "BUILD FAILED: why" and exit code 2.
[[noreturn]] void build_and_run(webview::Builder builder, webview::AppContext context);

// The harness's main: one argument, the scenario, given to `run` inside the process's panic
// handling; exit code 2 for a wrong call.
int harness_main(int argc, char** argv, void (*run)(const std::string& scenario));

}  // namespace vorlan::e2e
