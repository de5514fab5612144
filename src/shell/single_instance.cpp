#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "context/configuration.h"
#include "shell/diagnostics.h"
#include "system/os_error.h"
#include "system/owner_lock.h"
#include "webview/gtk/instance_channel.h"
#include "webview/gtk/start_notice.h"
#include "webview/gtk/window_present.h"

namespace vorlan::shell {
namespace {

using webview::gtk::PresentAnswer;
using webview::gtk::PresentAskFailure;
using webview::gtk::PresentOutcome;
using Clock = std::chrono::steady_clock;

// How often a later start looks again while the program that holds the folder is not listening
// yet, or is ending.
constexpr std::chrono::milliseconds kLookAgain{50};

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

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

std::string already_running(const std::filesystem::path& folder) {
  return "VORLAN is already running with the data folder " + quoted(folder);
}

[[noreturn]] void cannot_reach(const std::filesystem::path& folder, const std::string& why) {
  write_diagnostic(already_running(folder) +
                   ", but its window could not be brought to the front: " + why);
  std::exit(1);
}

// Tells the user, on standard error and in a small window, that the program that runs keeps its
// server; ends with 1.
[[noreturn]] void keeps_its_server(const std::filesystem::path& folder, const ServerSaid& running,
                                   const ServerCheck& own, const std::string& id) {
  const std::string keeps =
      running.accepted
          ? "It keeps the server " + running.shown + " until it is closed"
          : "It keeps the refusal of its VORLAN_URL (" + running.shown + ") until it is closed";
  const std::string asked =
      own ? ", so this start's server " + shortened(url::serialize_url(*own)) +
                " was not opened. To open it, close VORLAN, then start it again."
          : "; this start's VORLAN_URL was refused as well: " + own.error();
  write_diagnostic(already_running(folder) + ", with another server: its window was brought to " +
                   "the front. " + keeps + asked);
  webview::gtk::show_start_notice("VORLAN", "VORLAN is already running with another server",
                                  keeps + asked, id);
  std::exit(1);
}

[[noreturn]] void handed_over(const std::filesystem::path& folder, const PresentAnswer& answer,
                              const ServerCheck& own, const std::string& id) {
  const ServerSaid running = compare_server(answer.detail, own);
  if (!running.same) keeps_its_server(folder, running, own, id);
  if (answer.outcome == PresentOutcome::starting) {
    write_diagnostic(already_running(folder) +
                     " and is still starting: its window comes up once it is ready");
  } else {
    write_diagnostic(already_running(folder) + ": its window was brought to the front");
  }
  std::exit(0);
}

RunningInstance listen(InstanceLock lock, const ServerCheck& server, bool& taken) {
  auto app = std::make_shared<std::optional<webview::AppHandle>>();
  const webview::gtk::Claim claim = webview::gtk::claim_and_listen(
      {std::string(context::kAppIdentifier), lock.folder},
      [app, detail = server_detail(server)](std::string_view startup_id) {
        // Requests are answered only while the event loop runs, or once it has ended.
        if (!webview::gtk::event_loop_running())
          return PresentAnswer{PresentOutcome::ending, detail};
        const auto window = app->has_value() ? (*app)->get_window("main") : nullptr;
        // The setup hook makes the window.
        if (window == nullptr) return PresentAnswer{PresentOutcome::starting, detail};
        const auto handle = window->native_handle();
        if (!handle) return PresentAnswer{PresentOutcome::starting, detail};
        webview::gtk::present_window(*handle, startup_id);
        return PresentAnswer{PresentOutcome::presented, detail};
      });
  taken = claim.taken;
  if (taken) return {};
  if (!claim.unheard.empty()) {
    write_diagnostic("a later start of VORLAN cannot bring this window to the front: " +
                     claim.unheard);
  }
  return RunningInstance(std::move(lock), std::move(app));
}

std::string sha256(std::string_view text) {
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string hex(digest);
  g_free(digest);
  return hex;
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
  std::error_code error;
  auto named = std::filesystem::canonical(folder, error);
  if (error) {
    return std::unexpected("cannot read the path of " + quoted(folder) + ": " +
                           system::os_error_text(error.value()));
  }
  return InstanceLock{path, std::move(*file), std::move(named)};
}

// "accepted" or "refused", the SHA-256 of the whole URL or refusal (so that long ones compare
// whole), and what the user is shown of it, each on a line of its own.
std::string server_detail(const ServerCheck& check) {
  const std::string whole = check ? url::serialize_url(*check) : check.error();
  return std::string(check ? "accepted" : "refused") + "\n" + sha256(whole) + "\n" +
         (check ? shortened(whole) : whole);
}

ServerSaid compare_server(std::string_view detail, const ServerCheck& own) {
  const std::string mine = server_detail(own);
  const std::size_t kind_end = detail.find('\n');
  const std::size_t digest_end = detail.find('\n', kind_end == detail.npos ? 0 : kind_end + 1);
  // Nothing said (or said otherwise): nothing to tell.
  if (kind_end == detail.npos || digest_end == detail.npos) return {};
  const std::size_t mine_end = mine.find('\n', mine.find('\n') + 1);
  return {.same = detail.substr(0, digest_end) == std::string_view(mine).substr(0, mine_end),
          .accepted = detail.substr(0, kind_end) == "accepted",
          .shown = std::string(detail.substr(digest_end + 1))};
}

void RunningInstance::present_windows_of(const webview::AppHandle& app) {
  if (app_) *app_ = app;
}

RunningInstance run_alone_or_hand_over(
    const std::expected<std::filesystem::path, std::string>& data_folder,
    const ServerCheck& server) {
  if (!data_folder) return {};
  const std::filesystem::path& folder = *data_folder;
  const std::string id = startup_id();

  const auto deadline = Clock::now() + kHandOverPatience;
  // When nobody was first found listening, in a row; max while someone answers.
  Clock::time_point nobody_since = Clock::time_point::max();
  std::optional<webview::gtk::PresentAsker> asker;
  std::filesystem::path named = folder;
  std::string last_why = "it does not listen for later starts";
  while (true) {
    auto lock = open_instance_lock(folder);
    if (!lock) {
      write_diagnostic("whether another VORLAN runs with the data folder " + quoted(folder) +
                       " cannot be told, so this one runs: " + lock.error());
      return {};
    }
    named = lock->folder;
    if (system::take_owner_lock(lock->file.get())) {
      bool taken = false;
      RunningInstance running = listen(std::move(*lock), server, taken);
      // Another program holds the folder's name: the lock file was replaced or the folder made
      // again since it started. It is asked as a program holding the lock would be.
      if (!taken) return running;
    } else if (errno == ENOENT) {
      continue;  // removed since it was opened: a lock on a file without a name guards nothing
    } else if (errno != EWOULDBLOCK) {
      write_diagnostic("whether another VORLAN runs with the data folder " + quoted(folder) +
                       " cannot be told, so this one runs: " +
                       system::os_error_text("cannot lock " + quoted(lock->path), errno));
      return {};
    }

    if (!asker)
      asker.emplace(webview::gtk::InstanceAddress{std::string(context::kAppIdentifier), named});
    const auto asked = asker->ask(id, deadline);
    if (asked && asked->outcome != PresentOutcome::ending) handed_over(named, *asked, server, id);
    if (asked) {
      // Its window has closed and it finishes its work: this start runs once it has ended.
      last_why = "its window has closed, and it has not ended within " +
                 std::to_string(kHandOverPatience.count()) + " s";
      nobody_since = Clock::time_point::max();
    } else {
      using Kind = PresentAskFailure::Kind;
      switch (asked.error().kind) {
        case Kind::gone:
          // It ended while it was asked: the lock now tells whether this start runs.
          nobody_since = Clock::time_point::max();
          last_why = asked.error().why;
          if (Clock::now() > deadline) cannot_reach(named, last_why);
          continue;
        case Kind::nobody_listens:
          nobody_since = std::min(nobody_since, Clock::now());
          if (Clock::now() - nobody_since > kListenerPatience) {
            cannot_reach(named, "it does not listen for later starts (" + asked.error().why + ")");
          }
          break;
        case Kind::timed_out:
          cannot_reach(named, "it did not answer within " +
                                  std::to_string(kHandOverPatience.count()) + " s");
        case Kind::no_answer:
          cannot_reach(named, asked.error().why);
      }
    }
    if (Clock::now() > deadline) cannot_reach(named, last_why);
    std::this_thread::sleep_for(kLookAgain);
  }
}

}  // namespace vorlan::shell
