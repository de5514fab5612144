#include "shell/crash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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
  // Only a regular file is replaced: a pipe, a directory or a link placed at the path stays.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENOENT) return;
  // Each thread writes a file of its own and renames it over the report, so reports written at the
  // same moment never mix: the last rename wins, whole. A thread writes one report at a time, since
  // a panic inside the hook ends the process.
  std::filesystem::path own = path;
  own += "." + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".partial";
  // What stands at that name (left by a process that died while writing) is removed, and O_EXCL
  // opens only a file made here: nothing planted there is followed or waited for.
  ::unlink(own.c_str());
  bool written = false;
  {
    FileDescriptor file(
        ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
    if (file.get() < 0) return;
    written = write_all(file.get(), text);
  }
  if (!written || ::rename(own.c_str(), path.c_str()) != 0) ::unlink(own.c_str());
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
