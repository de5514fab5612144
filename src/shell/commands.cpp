/*
 * Answers commands from state registered with the app and from the queue under its data directory.
 * Most results leave as JSON text, while queue_get hands on an entry reply, and failures leave as
 * plain messages. report_probe is the exception: it ends the process instead of returning.
 */
#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "json/writer.h"
#include "queue/queue.h"
#include "shell/loaded_plugins.h"
#include "shell/server_url.h"

namespace vorlan::shell {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(128);
  json::append_string(out, text);
  return out;
}

// Writes the comma first, so another member must already stand in `out`. `name` goes in unescaped
// and must need no escaping: "biometric" with false appends ,"biometric":false.
void append_member(std::string& out, std::string_view name, bool value) {
  out += ",\"";
  out += name;
  out += value ? "\":true" : "\":false";
}

}  // namespace

std::expected<std::string, std::string> server_url(const webview::AppHandle& app) {
  const ServerUrl& state = app.state<ServerUrl>();
  if (const auto* accepted = std::get_if<ServerUrl::Accepted>(&state.value)) {
    return json_string(accepted->url);
  }
  // std::get throws if the state is not Rejected, so a further alternative in the variant would
  // need its own branch above.
  return std::unexpected(std::get<ServerUrl::Rejected>(state.value).message);
}

NativeCapabilities native_capabilities(const webview::AppHandle& app) {
  PluginFlags flags;
  if (auto* loaded = app.try_state<LoadedPlugins>()) {
    auto guard = loaded->lock();
    // The flags are copied while the guard lives, so the code below works on its own copy.
    if (!guard.poisoned()) flags = guard.flags();
  }
  NativeCapabilities capabilities;
  capabilities.notifications = flags.notification_plugin;
  capabilities.save_file = flags.dialog_plugin && flags.fs_plugin;
  capabilities.barcode_scanner = flags.barcode_scanner_plugin;
  capabilities.biometric = flags.biometric_plugin;
  return capabilities;
}

std::string native_capabilities_json(const NativeCapabilities& capabilities) {
  std::string out;
  out.reserve(128);
  // The platform opens the object without a comma, which is what lets each append_member call
  // below start with one.
  out += "{\"platform\":";
  json::append_string(out, capabilities.platform);
  append_member(out, "durable_queue", capabilities.durable_queue);
  append_member(out, "queue_get", capabilities.queue_get);
  append_member(out, "queue_stats", capabilities.queue_stats);
  append_member(out, "file_picker", capabilities.file_picker);
  append_member(out, "notifications", capabilities.notifications);
  append_member(out, "save_file", capabilities.save_file);
  append_member(out, "barcode_scanner", capabilities.barcode_scanner);
  append_member(out, "biometric", capabilities.biometric);
  append_member(out, "app_lock", capabilities.app_lock);
  out += '}';
  return out;
}

bool probe_is_viable(std::string_view result) {
  // This is a text search, not a parse: a match nested anywhere in the result counts, but two
  // blanks after the colon or a lower-case "viable" does not.
  return result.find("\"__verdict\": \"VIABLE\"") != std::string_view::npos ||
         result.find("\"__verdict\":\"VIABLE\"") != std::string_view::npos;
}

void report_probe(std::string_view result) {
  std::fwrite(result.data(), 1, result.size(), stdout);
  std::fputc('\n', stdout);
  // std::_Exit need not flush stdio buffers, so without this the result could be lost when
  // standard output is a pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  // At once: no window is closed, no other call answered, nothing else of the process runs.
  std::_Exit(probe_is_viable(result) ? 0 : 1);
}

std::expected<EntryReply, std::string> queue_get(const webview::AppHandle& app,
                                                 std::string_view key) {
  auto entry = queue::queue_get(app.app_data_dir(), key);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return entry_reply(std::move(*entry));
}

std::expected<std::string, std::string> queue_stats(const webview::AppHandle& app) {
  auto stats = queue::queue_stats(app.app_data_dir());
  if (!stats) return std::unexpected(std::move(stats.error()));
  return queue::queue_stats_json(*stats);
}

std::expected<std::string, std::string> queue_location(const webview::AppHandle& app) {
  auto location = queue::queue_location(app.app_data_dir());
  if (!location) return std::unexpected(std::move(location.error()));
  // The location is plain text and is quoted and escaped here, unlike the statistics above, which
  // queue_stats_json already gives as JSON.
  return json_string(*location);
}

}  // namespace vorlan::shell
