#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "context/configuration.h"
#include "shell/diagnostics.h"
#include "system/os_error.h"
#include "system/owner_lock.h"
#include "webview/gtk/instance_channel.h"
#include "webview/gtk/window_present.h"
#include "webview/paths.h"

namespace vorlan::shell {
namespace {

using webview::gtk::PresentOutcome;

// How often a later start looks again while the program that holds the lock is not listening yet,
// or is ending.
constexpr std::chrono::milliseconds kLookAgain{50};

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string hex(unsigned long long number) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof(digits), number, 16).ptr;
  return std::string(digits, end);
}

// O_NONBLOCK: a FIFO put in the file's place must not hold the start up.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

std::expected<system::FileDescriptor, int> open_file(const std::filesystem::path& path, int flags) {
  system::FileDescriptor fd(::open(path.c_str(), flags, 0600));
  if (!fd.is_open()) return std::unexpected(errno);
  return fd;
}

// The user's time and display of the start that asks, when whoever started it gave them: the
// window system lets a window that the user asked for come to the front.
std::string startup_id() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

[[noreturn]] void hand_over_ends(const std::filesystem::path& folder,
                                 std::expected<PresentOutcome, std::string> outcome) {
  const std::string running = "VORLAN is already running with the data folder " + quoted(folder);
  if (!outcome) {
    write_diagnostic(running +
                     ", but its window could not be brought to the front: " + outcome.error());
    std::exit(1);
  }
  switch (*outcome) {
    case PresentOutcome::presented:
      write_diagnostic(running + ": its window was brought to the front");
      break;
    case PresentOutcome::starting:
      write_diagnostic(running + " and is still starting: its window comes up once it is ready");
      break;
    case PresentOutcome::ending:
      write_diagnostic(running + ", whose window has closed: it has not ended within " +
                       std::to_string(kHandOverPatience.count()) + " s");
      std::exit(1);
  }
  std::exit(0);
}

RunningInstance listen(InstanceLock lock) {
  auto app = std::make_shared<std::optional<webview::AppHandle>>();
  auto listening = webview::gtk::listen_for_present_requests(
      {std::string(context::kAppIdentifier), lock.folders}, [app](std::string_view startup_id) {
        // Requests are answered only while the event loop runs, or once it has ended.
        if (!webview::gtk::event_loop_running()) return PresentOutcome::ending;
        const auto window = app->has_value() ? (*app)->get_window("main") : nullptr;
        if (window == nullptr) return PresentOutcome::starting;  // the setup hook makes it
        const auto handle = window->native_handle();
        if (!handle) return PresentOutcome::starting;
        webview::gtk::present_window(*handle, startup_id);
        return PresentOutcome::presented;
      });
  if (!listening) {
    write_diagnostic("a later start of VORLAN cannot bring this window to the front: " +
                     listening.error());
  }
  return RunningInstance(std::move(lock), std::move(app));
}

}  // namespace

std::expected<InstanceLock, std::string> open_instance_lock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kInstanceLockName;
  auto file = open_file(path, kOpenFlags);
  if (!file && file.error() == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      return std::unexpected("cannot make the folder " + quoted(folder) + ": " +
                             system::os_error_text(error.value()));
    }
    file = open_file(path, kOpenFlags | O_CREAT);
  }
  if (!file)
    return std::unexpected(system::os_error_text("cannot open " + quoted(path), file.error()));

  struct stat status {};
  if (::fstat(file->get(), &status) != 0) {
    return std::unexpected(system::os_error_text("cannot read " + quoted(path), errno));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(quoted(path) + " is not a regular file");
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(quoted(path) + " belongs to another user");
  }
  return InstanceLock{path, std::move(*file),
                      "Data_" + hex(status.st_dev) + "_" + hex(status.st_ino)};
}

void RunningInstance::present_windows_of(const webview::AppHandle& app) const {
  if (app_) *app_ = app;
}

RunningInstance run_alone_or_hand_over() {
  const auto folder = webview::app_data_dir(context::kAppIdentifier);
  if (!folder) return {};
  const std::string id = startup_id();

  const auto deadline = std::chrono::steady_clock::now() + kListenerPatience;
  std::optional<std::chrono::steady_clock::time_point> ending_since;
  while (true) {
    auto lock = open_instance_lock(*folder);
    if (!lock) {
      write_diagnostic("whether another VORLAN runs with the data folder " + quoted(*folder) +
                       " cannot be told, so this one runs: " + lock.error());
      return {};
    }
    if (system::take_owner_lock(lock->file.get())) return listen(std::move(*lock));
    // Removed since it was opened: a lock on a file without a name would guard nothing.
    if (errno == ENOENT) continue;
    if (errno != EWOULDBLOCK) {
      write_diagnostic("whether another VORLAN runs with the data folder " + quoted(*folder) +
                       " cannot be told, so this one runs: " +
                       system::os_error_text("cannot lock " + quoted(lock->path), errno));
      return {};
    }

    const auto asked = webview::gtk::ask_to_present(
        {std::string(context::kAppIdentifier), lock->folders}, id, kHandOverPatience);
    const auto now = std::chrono::steady_clock::now();
    if (asked && *asked == PresentOutcome::ending) {
      // Its window has closed and it finishes its work: this start runs once it has ended.
      if (!ending_since) ending_since = now;
      if (now - *ending_since > kHandOverPatience) hand_over_ends(*folder, *asked);
    } else if (asked) {
      hand_over_ends(*folder, *asked);
    } else if (!asked.error().nobody_listens) {
      hand_over_ends(*folder, std::unexpected(asked.error().why));
    } else if (now > deadline) {
      hand_over_ends(*folder, std::unexpected("it does not listen for later starts"));
    }
    std::this_thread::sleep_for(kLookAgain);
  }
}

}  // namespace vorlan::shell
