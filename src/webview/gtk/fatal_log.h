#pragma once

// GLib's fatal errors: a library (the web engine among them) that meets a state it cannot go on
// from logs an error through GLib, which then ends the process with a trap or an abort. The
// program's log writer sees the message first.

#include <string_view>

namespace vorlan::webview::gtk {

// A fatal message as GLib hands it to the writer; each part is empty when the message has none.
struct FatalLogMessage {
  std::string_view domain;  // the log domain, "GLib-GIO" for one
  std::string_view message;
  std::string_view file;  // where it was logged, when the logging code says so
  std::string_view line;
};

// Runs on the thread that logs the message, before GLib writes it and ends the process.
using FatalLogReport = void (*)(const FatalLogMessage& message) noexcept;

// Sets the program's GLib log writer: it writes every message as GLib's default writer does, and
// hands a fatal one (an error, or a message made fatal) to `report` first. GLib takes one writer
// per process: once, at start-up, on the main thread.
void report_fatal_log_messages(FatalLogReport report);

}  // namespace vorlan::webview::gtk
