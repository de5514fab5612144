#include "webview/gtk/network_process.h"

#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace vorlan::webview::gtk {
namespace {

// The engine's name for the process, as the kernel keeps it (TASK_COMM_LEN less its end).
constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";

struct ChildStatus {
  char state = '?';  // 'Z' once it has ended and is not yet reaped
  pid_t parent = 0;
  unsigned long long started = 0;  // clock ticks after boot
  bool network = false;
};

// What /proc/<pid>/stat says of `pid`; none once it has gone.
std::optional<ChildStatus> status_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // "<pid> (<name>) <state> <parent> …": the name may hold blanks and parentheses, so the fields
  // are counted after its last ')'.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ChildStatus status;
  status.network = std::string_view(line).substr(open + 1, close - open - 1) == kNetworkProcessName;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Fields 3 (state) to 22 (start time).
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 3) status.state = field.empty() ? '?' : field[0];
    if (number == 4) status.parent = static_cast<pid_t>(std::atoll(field.c_str()));
    if (number == 22) status.started = std::strtoull(field.c_str(), nullptr, 10);
  }
  return status;
}

bool is_network_child(pid_t pid, const ChildStatus& status) {
  return pid > 0 && status.network && status.parent == ::getpid();
}

}  // namespace

bool network_process_runs(pid_t pid) {
  const auto status = status_of(pid);
  return status && is_network_child(pid, *status) && status->state != 'Z' && status->state != 'X';
}

std::optional<pid_t> serving_network_process() {
  std::optional<pid_t> youngest;
  unsigned long long youngest_start = 0;
  std::error_code error;
  // Each thread lists the children it started.
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
       !error && task != end; task.increment(error)) {
    std::ifstream children(task->path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      const auto status = status_of(pid);
      if (!status || !is_network_child(pid, *status)) continue;
      if (!youngest || status->started >= youngest_start) {
        youngest = pid;
        youngest_start = status->started;
      }
    }
  }
  return youngest;
}

bool watch_network_process_end(pid_t pid, std::function<void()> ended) {
  struct Watch {
    int pidfd;
    std::function<void()> ended;
  };
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Gone already, reaped (no such process) or not (another process at its pid by now, or none):
  // the descriptor is of the network process only if that still shows at the pid once it is open.
  const auto status = pidfd >= 0 || errno == ESRCH ? status_of(pid) : std::nullopt;
  if (pidfd >= 0 ? !status || !is_network_child(pid, *status) : errno == ESRCH) {
    if (pidfd >= 0) ::close(pidfd);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::function<void()> ended = std::move(static_cast<Watch*>(data)->ended);
          ended();
          return G_SOURCE_REMOVE;
        },
        new Watch{-1, std::move(ended)}, [](gpointer data) { delete static_cast<Watch*>(data); });
    return true;
  }
  if (pidfd < 0) return false;  // a kernel without pidfds
  // Readable once the process has ended, reaped or not.
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, pidfd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        std::function<void()> ended = std::move(watch->ended);
        ended();
        return G_SOURCE_REMOVE;
      },
      new Watch{pidfd, std::move(ended)},
      [](gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        ::close(watch->pidfd);
        delete watch;
      });
  return true;
}

}  // namespace vorlan::webview::gtk
