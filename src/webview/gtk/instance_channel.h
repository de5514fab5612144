#pragma once

// How a later start of the program reaches the one that already runs on the same data folder, to
// have its window brought to the front.
//
// The running program claims a name made from its data folder's path, in two ways at once: on the
// session bus, when the user's session has one, and as a socket. The socket is a file in the
// user's runtime folder ($XDG_RUNTIME_DIR) when that is a folder that only the user may enter;
// without one it is a name in the abstract namespace, which other local users can see, take first
// or fill up (each end still checks the user id of the process at the other, so they never get an
// answer or a window). A name is had by one program at a time, which makes it a second guard beside
// the lock on a file: whatever happens to the lock file or the folder, a start on the same path
// finds the program that runs. A later start asks over the bus where there is one, else over the
// socket. Every wait of an ask is bounded; the listener holds few connections, each for a short
// time, so that held or hostile connections never take the program's descriptors or its main
// thread.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlan::webview::gtk {

// Where the running program listens: the application's identifier ("com.vorlan.desktopshell") and
// its data folder, as one absolute path without links, "." or ".." (the running program and a later
// start both spell it so).
struct InstanceAddress {
  std::string app_identifier;
  std::filesystem::path folder;
};

// The name of the folder's channel: "Folder_" and the first 128 bits of the SHA-256 of its path, in
// hex.
std::string channel_name(const std::filesystem::path& folder);

enum class PresentOutcome {
  presented,  // the window was brought to the front
  starting,   // the program has no window yet; it comes up on its own once made
  ending,     // the window has closed and the program is ending
};

// The running program's answer: the outcome, and what it says of itself for the later start to
// compare with its own (at most kMaxAnswerDetailBytes, no NUL).
struct PresentAnswer {
  PresentOutcome outcome = PresentOutcome::presented;
  std::string detail;
};
inline constexpr std::size_t kMaxAnswerDetailBytes = 4096;

// Answers a request on the main thread. `startup_id` is the later start's startup notification
// id, or empty: printable ASCII without spaces, at most 255 bytes (anything else arrives empty).
using PresentHandler = std::function<PresentAnswer(std::string_view startup_id)>;

// How claiming the folder's name went.
struct Claim {
  // Another program of this user holds the name in one of the ways (nothing is kept then).
  bool taken = false;
  // Why a way does not listen (each way that could not be opened, said for the user), or empty.
  std::string unheard;
};

// Claims the folder's name and listens under it at once, so that a later start can ask from now
// on; its requests wait until the main thread's GLib loop runs, which answers them through
// `handler`. Listens for the life of the process unless `taken`. Main thread, at most once with a
// claim that was not taken.
Claim claim_and_listen(const InstanceAddress& address, PresentHandler handler);

struct PresentAskFailure {
  enum class Kind {
    nobody_listens,  // no program of this user listens under the name (yet, or any more)
    gone,            // the program ended while it was asked, without answering
    timed_out,       // it did not answer by the deadline
    no_answer,       // it answered, but not as one of ours would, or the way failed
  };
  Kind kind = Kind::no_answer;
  std::string why;
};

// Asks under one folder's name, for one start: holds the session bus connection, if there is a
// bus, for all its asks. Writes nothing on disk and starts no session bus. One thread at a time.
class PresentAsker {
 public:
  explicit PresentAsker(InstanceAddress address);
  ~PresentAsker();
  PresentAsker(const PresentAsker&) = delete;
  PresentAsker& operator=(const PresentAsker&) = delete;

  // Asks the program that listens under the name to bring its window to the front and waits for
  // its answer until `deadline` at the latest.
  std::expected<PresentAnswer, PresentAskFailure> ask(
      std::string_view startup_id, std::chrono::steady_clock::time_point deadline);

 private:
  struct Ways;
  InstanceAddress address_;
  std::unique_ptr<Ways> ways_;
};

}  // namespace vorlan::webview::gtk
