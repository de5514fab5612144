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
#include "system/owner_lock.h"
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

namespace {

// Whether the name `name` still leads to the file open at `fd`.
bool still_named(const std::filesystem::path& name, int fd) {
  struct stat named {
  }, open{};
  return ::lstat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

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
  const std::string own_stem =
      path.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(::gettid());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::filesystem::path own =
        own_stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".partial";
    // O_EXCL opens only a file made here: what stands at that name (left by an ended process whose
    // ids were the same) is neither followed nor waited for, and the next name is tried.
    const system::FileDescriptor file(
        ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
    if (!file.is_open()) {
      if (errno == EEXIST) continue;
      return;
    }
    // Held until the file is renamed or removed, so that a start of the program does not take it
    // for one left by an ended process (remove_abandoned_crash_report_parts). When a start took it
    // in the instant before, that start removes it, and the next name is tried. Where the file
    // system has no locks, no start removes anything either: the report is written unlocked.
    if (!system::take_owner_lock(file.get()) && (errno == EWOULDBLOCK || errno == ENOENT)) {
      continue;
    }
    // The report is on standard error already; a file that was not written whole is dropped.
    const bool written = system::write_all(file.get(), std::as_bytes(std::span(text))).has_value();
    if (!written || ::rename(own.c_str(), path.c_str()) != 0) ::unlink(own.c_str());
    return;
  }
}

void remove_abandoned_crash_report_parts(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".partial")) continue;
    // For writing, as a lock over a network file system asks; a pipe without a reader fails to
    // open rather than blocking, and a link is not followed.
    const system::FileDescriptor file(
        ::open(entry->path().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (!system::take_owner_lock(file.get())) continue;
    // The writer may have renamed this file into place, and a later writer made a new one at the
    // name, between the opening and the lock: only the file locked here is removed.
    if (still_named(entry->path(), file.get())) ::unlink(entry->path().c_str());
  }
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
