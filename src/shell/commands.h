#pragma once

// The commands that the shell answers itself. Each takes what the dispatch read and gives a value
// (written as JSON) or a message (the rejection). Main thread, like the dispatch.

#include <expected>
#include <string>
#include <string_view>

#include "shell/entry_replies.h"
#include "webview/app.h"

namespace vorlan::shell {

// What this build offers, in the reply's member order.
struct NativeCapabilities {
  std::string_view platform = "linux";
  bool durable_queue = true;
  bool queue_get = true;
  bool queue_stats = true;
  bool file_picker = false;
  bool notifications = false;  // the notification plugin started
  bool save_file = false;      // the dialog and the file-system plugins both started
  bool barcode_scanner = false;
  bool biometric = false;
  bool app_lock = true;
  friend bool operator==(const NativeCapabilities&, const NativeCapabilities&) = default;
};

// The accepted server URL as a JSON string, or the message that refused it.
std::expected<std::string, std::string> server_url(const webview::AppHandle& app);

// From the registered LoadedPlugins; its flags count as false when it is missing or poisoned.
NativeCapabilities native_capabilities(const webview::AppHandle& app);
std::string native_capabilities_json(const NativeCapabilities& capabilities);

// Whether a self-test result holds the viable verdict: "\"__verdict\": \"VIABLE\"" or the same
// without the blank, anywhere, case-sensitive.
bool probe_is_viable(std::string_view result);

// Writes `result` and a line feed to standard output, then ends the process at once: exit code 0
// when the result is viable, else 1. The call is never answered.
[[noreturn]] void report_probe(std::string_view result);

// The entry under `key`, or null (entry_replies.h); the queue's message for a refused key or a
// failed read.
std::expected<EntryReply, std::string> queue_get(const webview::AppHandle& app,
                                                 std::string_view key);
// {"entries":N,"bytes_used":N} from the directory listing alone.
std::expected<std::string, std::string> queue_stats(const webview::AppHandle& app);
// The queue directory as a JSON string, whether or not it exists.
std::expected<std::string, std::string> queue_location(const webview::AppHandle& app);

}  // namespace vorlan::shell
