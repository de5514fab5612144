#include "webview/gtk/end_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

namespace vorlan::webview::gtk {
namespace {

std::atomic<int> asked_by{0};

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// One of the signals, with what the main thread does about it.
struct Watch {
  int signal;
  const std::function<void()>* on_main_thread;
};

// On the signals' own thread: the first signal is the one that asked; each one after it finds the
// end already under way, which it only speeds up.
gboolean on_end_signal(gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  int none = 0;
  asked_by.compare_exchange_strong(none, watch->signal);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer work) -> gboolean {
        (*static_cast<const std::function<void()>*>(work))();
        return G_SOURCE_REMOVE;
      },
      const_cast<std::function<void()>*>(watch->on_main_thread), nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void handle_end_signals(std::function<void()> on_main_thread) {
  // The signals are taken on a loop of their own: the main thread may be waiting, out of its loop,
  // for a copy that the signal must stop. What it needs lives as long as the process.
  GMainContext* context = g_main_context_new();
  const auto* work = new std::function<void()>(std::move(on_main_thread));
  for (const int signal : kEndSignals) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, on_end_signal, new Watch{signal, work}, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }
  std::thread([context] {
    for (;;) g_main_context_iteration(context, TRUE);
  }).detach();
}

int end_signal() { return asked_by.load(); }

const char* end_signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace vorlan::webview::gtk
