/*
 * Turns the server check into a running window. The plugins start first and their results go into
 * the shared LoadedPlugins state; then the capability is added and the window opened, so both are
 * settled before a page can load. A refused server skips the capability but still gets a window.
 */
#include "shell/setup.h"

#include <filesystem>
#include <optional>

#include "shell/crash_report.h"
#include "shell/diagnostics.h"
#include "shell/failed_load_page.h"
#include "shell/hosted_app_capability.h"
#include "shell/loaded_plugins.h"
#include "shell/navigation.h"
#include "url/origin.h"
#include "webview/plugins/plugins.h"

namespace vorlan::shell {

std::vector<std::unique_ptr<webview::Plugin>> optional_plugins() {
  std::vector<std::unique_ptr<webview::Plugin>> plugins;
  plugins.push_back(webview::plugins::notification_plugin());
  plugins.push_back(webview::plugins::dialog_plugin());
  plugins.push_back(webview::plugins::fs_plugin());
  return plugins;
}

bool plugin_started(std::string_view name, const std::expected<void, std::string>& outcome) {
  if (outcome) return true;
  write_diagnostic("the " + std::string(name) +
                   " plugin did not start and is turned off: " + outcome.error());
  return false;
}

webview::WindowConfig main_window_config(const ServerCheck& check) {
  // Stays empty for a refused server, which leaves the window only the shell's own pages and
  // about:blank. The handlers below capture it by value because they outlive `check`.
  std::optional<url::Url> server;
  if (check) server = *check;
  return webview::WindowConfig{
      .label = "main",
      .url = webview::AppPage{"index.html"},
      .title = "VORLAN",
      .inner_size = {1440, 900},
      .min_inner_size = webview::LogicalSize{360, 560},
      .navigation_handler =
          [server](const url::Url& target) { return allow_navigation(target, server); },
      .load_failed_handler =
          [server](const url::Url& failed) { return pages_for_failed_load(failed, server); },
      .stopped_page = webview::AppPage{std::string(kStoppedPagePath)},
      .bridge_frame_origin = server ? std::optional(url::origin_of(*server)) : std::nullopt,
  };
}

std::expected<void, std::string> setup_shell(
    const webview::AppHandle& app, ServerCheck check,
    std::vector<std::unique_ptr<webview::Plugin>> plugins) {
  if (auto data = app.app_data_dir()) {
    const std::filesystem::path report = *data / "crash" / "last-crash.txt";
    CRASH_REPORT_PATH.set(report);
    remove_abandoned_crash_report_parts(report);
  }

  PluginFlags started;
  for (auto& plugin : plugins) {
    // Copied because the plugin is moved into register_plugin on the next line, while its name is
    // still needed afterwards.
    const std::string name(plugin->name());
    // A failure does not end the loop: if dialog fails and the others start, the flags become
    // notification true, dialog false, fs true.
    const bool running = plugin_started(name, app.register_plugin(std::move(plugin)));
    if (name == webview::plugins::kNotificationPlugin) started.notification_plugin = running;
    if (name == webview::plugins::kDialogPlugin) started.dialog_plugin = running;
    if (name == webview::plugins::kFsPlugin) started.fs_plugin = running;
  }

  // Written in one assignment under the lock, so a reader sees either the old flags or the
  // complete new set.
  if (auto* loaded = app.try_state<LoadedPlugins>()) {
    auto guard = loaded->lock();
    if (!guard.poisoned()) guard.flags() = started;
  }

  if (check) add_hosted_app_capability(app, *check);

  auto window = app.create_window(main_window_config(check));
  if (!window) return std::unexpected(std::move(window.error()));
  return {};
}

std::expected<void, std::string> setup_shell(const webview::AppHandle& app, ServerCheck check) {
  return setup_shell(app, std::move(check), optional_plugins());
}

}  // namespace vorlan::shell
