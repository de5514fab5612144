#pragma once

// The folders in which the engine writes downloads while they run: one per download, private to
// the process that made it, in the program's cache folder. A process marks each of its folders as
// in use by holding the lock of the file "lock" inside it (system/owner_lock.h) until it has
// removed the folder; a folder whose lock can be taken was left by a process that has ended, and
// any process may remove it. Two processes of the program may run at once on one cache folder.

#include <expected>
#include <filesystem>
#include <vector>

#include "system/file_descriptor.h"

namespace vorlan::webview::gtk {

// A folder of this process's own, and the lock that marks it as in use.
struct DownloadFolder {
  std::filesystem::path path;
  system::FileDescriptor lock;
};

// Makes a new folder "download-XXXXXX" (mode 0700) in `cache`, which is created with its parents
// when missing, and takes its lock. The errno of the failure otherwise. Any thread.
std::expected<DownloadFolder, int> make_download_folder(const std::filesystem::path& cache);

// Writes `chosen`, the path the user chose for the download that the folder holds, into the file
// "chosen" in it, so that a sweep after this process has ended knows which download was lost. The
// errno of the failure otherwise. Any thread.
std::expected<void, int> keep_chosen_path(const DownloadFolder& folder,
                                          const std::filesystem::path& chosen);

// Removes what keep_chosen_path wrote: the download is in place, or given up and said so, and a
// sweep after a sudden end is to tell nothing of it. Any thread.
void forget_chosen_path(const DownloadFolder& folder);

// Removes the folder with everything in it, then lets its lock go. A failure is dropped: whatever
// is left is removed by a later process of the program (remove_abandoned_download_folders). Any
// thread.
void remove_download_folder(DownloadFolder folder);

// Removes every folder "download-*" of `cache` whose lock no process holds; those of live
// processes, this one's too, are left alone, and so is what is not such a folder (a file, a link).
// Gives the chosen paths that the removed folders kept (keep_chosen_path): the downloads that
// ended processes lost. Failures are dropped: a later start tries again. Any thread.
std::vector<std::filesystem::path> remove_abandoned_download_folders(
    const std::filesystem::path& cache);

}  // namespace vorlan::webview::gtk
