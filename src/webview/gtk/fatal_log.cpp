/*
 * Puts a log writer in front of GLib's default one, so that a fatal message's domain, text and
 * source position reach the installed report before the default writer handles it; other messages
 * pass straight through.
 */
#include "webview/gtk/fatal_log.h"

#include <glib.h>

namespace vorlan::webview::gtk {
namespace {

// Set before the writer is, at start-up, and never again.
FatalLogReport installed_report = nullptr;

// A negative length marks a NUL-terminated string in GLib; other lengths are byte counts. The view
// borrows GLib's memory, so a report copies whatever it keeps beyond the call.
std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  if (field.length < 0) return text;
  return {text, static_cast<std::size_t>(field.length)};
}

GLogWriterOutput write_log_message(GLogLevelFlags level, const GLogField* fields, gsize count,
                                   gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0) {
    FatalLogMessage fatal;
    for (gsize i = 0; i < count; ++i) {
      const std::string_view key = fields[i].key;
      if (key == "GLIB_DOMAIN") fatal.domain = field_text(fields[i]);
      if (key == "MESSAGE") fatal.message = field_text(fields[i]);
      if (key == "CODE_FILE") fatal.file = field_text(fields[i]);
      if (key == "CODE_LINE") fatal.line = field_text(fields[i]);
    }
    installed_report(fatal);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void report_fatal_log_messages(FatalLogReport report) {
  installed_report = report;
  g_log_set_writer_func(write_log_message, nullptr, nullptr);
}

}  // namespace vorlan::webview::gtk
