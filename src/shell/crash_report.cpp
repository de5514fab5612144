#include "shell/crash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "panic/panic_hook.h"
#include "shell/diagnostics.h"

namespace vorlan::shell {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string crash_report_text(const PanicInfo& info) {
  std::string text(CRASH_REPORT_HEADER);
  text += panic_location_suffix(info);
  text += "\n\n";
  text += panic_message(info);
  text += '\n';
  return text;
}

void write_crash_report_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return;
  // Opened without truncating and without blocking, so that a pipe placed at the path can neither
  // hold the panicking thread nor take the report; only a regular file is replaced.
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (file.get() < 0) return;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  if (::ftruncate(file.get(), 0) != 0) return;
  write_all(file.get(), text);
}

void write_crash_report(const PanicInfo& info) {
  const std::string text = crash_report_text(info);
  write_diagnostic(text);  // the report ends in a line feed, so an empty line follows it

  if (const std::filesystem::path* path = CRASH_REPORT_PATH.get()) {
    write_crash_report_file(*path, text);
  }
}

void install_crash_report_hook() {
  chain_panic_hook([](const PanicInfo& info, const PanicHook& previous) {
    write_crash_report(info);
    previous(info);
  });
}

}  // namespace vorlan::shell
