#pragma once

// One running program per data folder.
//
// Two programs on the same folders would write the same queue entries at once, and share the
// engine's stores, which the engine does not support. So the program that runs holds two things
// for the whole of its life: an exclusive lock (flock(2)) on the file "instance.lock" in the
// application data directory, and the name of that folder's path on the ways a later start asks
// over (webview/gtk/instance_channel.h). The system lets both go with the process, however that
// ends, so a program that crashed or was killed never keeps the next one from starting. The name
// is had by one program at a time whatever happens to the lock file or the folder (removed,
// replaced, moved away and made again), so a start that took a lock but finds the name held hands
// over all the same. A start that hands over asks the program that runs to bring its window to the
// front, says so on standard error and ends, having written nothing (but a lock file that was
// missing).

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/server_url.h"
#include "system/file_descriptor.h"
#include "webview/app.h"

namespace vorlan::shell {

inline constexpr std::string_view kInstanceLockName = "instance.lock";

// How long a later start waits, in all, for the running program to answer or, once its window has
// closed, to end.
inline constexpr std::chrono::seconds kHandOverPatience{60};
// How long a later start tries to find the program that holds the lock listening: it listens
// straight after taking the lock.
inline constexpr std::chrono::seconds kListenerPatience{10};

// The lock file of `folder`, open (not locked), and the folder as the lock names it: its absolute
// path without links, "." or "..", which names its channel, so that every spelling of the path
// agrees. A file that is there is opened as it is; only a missing one is made, with its folder. A
// lock file that is not a regular file of the user's own is an error, as is one that cannot be
// opened or made. Any thread.
struct InstanceLock {
  std::filesystem::path path;
  system::FileDescriptor file;
  std::filesystem::path folder;
};
std::expected<InstanceLock, std::string> open_instance_lock(const std::filesystem::path& folder);

// What a start that hands over compares: the server that the running program hosts (or the
// refusal of its VORLAN_URL), as its answer carries it. `same` when both starts have the same
// outcome of the check; `shown` is what the running one's says, for the user.
struct ServerSaid {
  bool same = true;
  bool accepted = false;
  std::string shown;
};
std::string server_detail(const ServerCheck& check);
ServerSaid compare_server(std::string_view detail, const ServerCheck& own);

// What the program that runs holds for the life of its process. Empty where there is no guard:
// the application data directory is unknown (no folder is shared on disk then), or the lock could
// not be had (said on standard error).
class RunningInstance {
 public:
  RunningInstance() = default;
  RunningInstance(InstanceLock lock, std::shared_ptr<std::optional<webview::AppHandle>> app)
      : lock_(std::move(lock)), app_(std::move(app)) {}

  // From now on a later start's request brings window "main" of `app` to the front. Main thread.
  void present_windows_of(const webview::AppHandle& app);

 private:
  std::optional<InstanceLock> lock_;
  std::shared_ptr<std::optional<webview::AppHandle>> app_;
};

// Called first in start-up, before anything is written, with the application data directory and
// this start's server. When no other program holds the folder (its lock and its name), takes both,
// listens for later starts, and gives what holds them. Otherwise hands over to the program that
// holds it and ends the process:
// - exit code 0 when it answered, with the line "VORLAN: VORLAN is already running with the data
//   folder "…": its window was brought to the front" (or that it is still starting);
// - 1 when it hosts another server than this start's (or refused its VORLAN_URL, or this start's
//   was refused and its was not): its window is brought to the front, and standard error and a
//   small window of this start's own say that it keeps its server until it is closed;
// - 1 with the reason when it could not be reached in time: every wait is bounded.
// A program that ends while it is asked, or whose window has closed while it finishes its work, is
// waited for (for at most kHandOverPatience in all), and this start then runs. Main thread.
RunningInstance run_alone_or_hand_over(
    const std::expected<std::filesystem::path, std::string>& data_folder,
    const ServerCheck& server);

}  // namespace vorlan::shell
