#include "shell/crash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>

#include "panic/panic_hook.h"
#include "shell/diagnostics.h"
#include "system/file_descriptor.h"
#include "system/fixed_text.h"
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

// The longest path that the system takes.
constexpr std::size_t kLongestPath = PATH_MAX;

// Appends `name` to the empty `built`, making each missing folder above the file that it names as
// std::filesystem::create_directories does, without allocating. Failures are left to the open that
// follows.
template <std::size_t Capacity>
void build_with_folders(system::FixedText<Capacity>& built, std::string_view name) {
  for (std::size_t slash = name.find('/', 1); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    built.append(name.substr(built.view().size(), slash - built.view().size()));
    (void)::mkdir(built.c_str(), 0777);
  }
  built.append(name.substr(built.view().size()));
}

// Whether the name `name` still leads to the file open at `fd`.
bool still_named(const std::filesystem::path& name, int fd) {
  struct stat named {
  }, open{};
  return ::lstat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

void write_crash_report_file(const std::filesystem::path& path, std::string_view text) noexcept {
  const std::string_view name = path.native();
  // The name of the file of this thread's own begins with `path`: the folders are made as it is
  // built. Nothing here may allocate.
  if (name.empty() || name.size() > kLongestPath) return;
  system::FixedText<kLongestPath + 64> own;
  build_with_folders(own, name);
  // Only a regular file is replaced: a pipe, a directory or a link placed at the path stays.
  struct stat status {};
  if (::lstat(own.c_str(), &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENOENT) return;
  // Each thread writes a file of its own and renames it over the report, so reports written at the
  // same moment never mix: the last rename wins, whole. A thread writes one report at a time, since
  // a panic inside the hook ends the process.
  own.append(".").append_decimal(::getpid()).append("-").append_decimal(::gettid());
  const std::size_t stem = own.view().size();
  for (int attempt = 0; attempt < 64; ++attempt) {
    own.truncate(stem);
    if (attempt != 0) own.append("-").append_decimal(attempt);
    own.append(".partial");
    if (own.cut()) return;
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

namespace {

// The thread that reports the crash that ends the process; 0 until one does.
std::atomic<pid_t> fatal_reporter{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in signal handlers");

// Claims the report of the crash that ends the process for the calling thread. Another thread's
// claim stands: this one waits a while for the process to end.
bool claim_fatal_report() noexcept {
  const pid_t self = ::gettid();
  pid_t first = 0;
  if (fatal_reporter.compare_exchange_strong(first, self)) return true;
  if (first != self) {
    for (int waited = 0; waited < 50; ++waited) {
      const timespec tenth{.tv_sec = 0, .tv_nsec = 100'000'000};
      ::nanosleep(&tenth, nullptr);
    }
  }
  return false;
}

}  // namespace

void write_fatal_crash_report(const FatalCrash& crash) noexcept {
  if (!claim_fatal_report()) return;
  constexpr std::string_view kPrefix = "VORLAN: ";
  // Only the thread that claimed the report uses it, once.
  static system::FixedText<16 * 1024> line;
  // The header and the place are short; room is left for the two line feeds that end the line.
  line.append(kPrefix)
      .append(crash.header)
      .append(system::utf8_prefix(crash.location, 1024))
      .append("\n\n");
  line.append(system::utf8_prefix(crash.message, line.room() - 2)).append("\n\n");
  // Standard error's lock is not taken: the thread that holds it may be the one that crashed.
  (void)system::write_all(STDERR_FILENO, std::as_bytes(std::span(line.view())));
  if (const std::filesystem::path* path = CRASH_REPORT_PATH.get()) {
    const std::string_view text = line.view();
    write_crash_report_file(*path, text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1));
  }
}

}  // namespace vorlan::shell
