#pragma once

// How a later start of the program reaches the one that already runs on the same folders, to have
// its window brought to the front.
//
// The running program listens in two ways at once: under a well-known name on the session bus,
// when the user's session has one, and on a socket in the abstract namespace, which needs neither
// a bus nor a file. A later start asks over the bus where there is one, else over the socket. Only
// the user's own processes take part: the session bus is the user's, and each end of the socket
// checks the user id of the process at the other. Which start runs is decided elsewhere (a lock on
// a file); these ways only carry the request.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vorlan::webview::gtk {

// Where the running program listens: the application's identifier ("com.vorlan.desktopshell") and
// the name of its set of folders, made of letters, digits and '_', beginning with a letter, at most
// 64 bytes, which the running program and a later start both derive from the folders they share.
struct InstanceAddress {
  std::string app_identifier;
  std::string folders;
};

enum class PresentOutcome {
  presented,  // the window was brought to the front
  starting,   // the program has no window yet; it comes up on its own once made
  ending,     // the window has closed and the program is ending
};

// Answers a request on the main thread. `startup_id` is the later start's startup notification
// id, or empty: printable ASCII without spaces, at most 255 bytes (anything else arrives empty).
using PresentHandler = std::function<PresentOutcome(std::string_view startup_id)>;

// Begins to listen at once, so that a later start can ask from now on; its requests wait until the
// main thread's GLib loop runs, which answers them through `handler`. Listens for the life of the
// process. An error, saying why for each way, when neither could be opened. Main thread, once.
std::expected<void, std::string> listen_for_present_requests(const InstanceAddress& address,
                                                             PresentHandler handler);

struct PresentAskFailure {
  // Nothing listens at `address` in either way: the program that runs has not begun to listen yet,
  // or it has ended.
  bool nobody_listens = false;
  std::string why;
};

// Asks the program that listens at `address` to bring its window to the front and waits for its
// answer, for at most `patience` on each way. Writes nothing on disk and starts no session bus.
// Any thread.
std::expected<PresentOutcome, PresentAskFailure> ask_to_present(const InstanceAddress& address,
                                                                std::string_view startup_id,
                                                                std::chrono::milliseconds patience);

}  // namespace vorlan::webview::gtk
