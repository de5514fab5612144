#pragma once

// One running program per set of folders.
//
// Two programs on the same folders would write the same queue entries at once, and share the
// engine's stores, which the engine does not support. So the program that runs holds an exclusive
// lock (flock(2)) on the file "instance.lock" in the application data directory for the whole of
// its life. The system lets the lock go with the process, however that ends, so a program that
// crashed or was killed never keeps the next one from starting. A start that finds the lock held
// hands over to the program that holds it: it asks it to bring its window to the front, says so
// on standard error and ends, having written nothing.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_descriptor.h"
#include "webview/app.h"

namespace vorlan::shell {

inline constexpr std::string_view kInstanceLockName = "instance.lock";

// How long a later start waits for the running program to answer, once it has asked.
inline constexpr std::chrono::seconds kHandOverPatience{60};
// How long a later start tries to find the program that holds the lock listening: it listens
// straight after taking the lock.
inline constexpr std::chrono::seconds kListenerPatience{10};

// The lock file of `folder`, open (not locked), and the name of its set of folders for the ways
// a later start asks over (webview/gtk/instance_channel.h), made from the file's device and inode
// numbers, so that every spelling of the folder's path gives the same name. A file that is there is
// opened as it is; only a missing one is made, with its folder. A lock file that is not a regular
// file of the user's own is an error, as is one that cannot be opened or made. Any thread.
struct InstanceLock {
  std::filesystem::path path;
  system::FileDescriptor file;
  std::string folders;
};
std::expected<InstanceLock, std::string> open_instance_lock(const std::filesystem::path& folder);

// What the program that runs holds for the life of its process. Empty where there is no guard:
// the application data directory is unknown (no folder is shared on disk then), or the lock could
// not be had (said on standard error).
class RunningInstance {
 public:
  RunningInstance() = default;
  RunningInstance(InstanceLock lock, std::shared_ptr<std::optional<webview::AppHandle>> app)
      : lock_(std::move(lock)), app_(std::move(app)) {}

  // From now on a later start's request brings window "main" of `app` to the front. Main thread.
  void present_windows_of(const webview::AppHandle& app) const;

 private:
  std::optional<InstanceLock> lock_;
  std::shared_ptr<std::optional<webview::AppHandle>> app_;
};

// Called first in start-up, before anything is written. When no other program holds the lock of
// the application data directory, takes it, listens for later starts, and gives what holds it.
// Otherwise hands over to the program that holds it and ends the process: exit code 0 when it
// answered, with the line "VORLAN: VORLAN is already running with the data folder "…": its window
// was brought to the front" (or that it is still starting, or ending), 1 with the reason when it
// did not. Main thread.
RunningInstance run_alone_or_hand_over();

}  // namespace vorlan::shell
