#include "shell/crash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "panic/panic_hook.h"
#include "shell/diagnostics.h"
#include "system/file_descriptor.h"
#include "system/write_all.h"

namespace vorlan::shell {

std::string crash_report_text(const PanicInfo& info) {
  std::string text(kCrashReportHeader);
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
    const system::FileDescriptor file(
        ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
    if (!file.is_open()) return;
    // The report is on standard error already; a file that was not written whole is dropped.
    written = system::write_all(file.get(), std::as_bytes(std::span(text))).has_value();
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
