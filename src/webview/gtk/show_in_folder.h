#pragma once

// What a user may do with a saved download: see it in its folder, or open it.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vorlan::webview::gtk {

// Called on the main thread with the user's words when the action could not be done.
using ActionFailed = std::function<void(const std::string& why)>;

// Asks the desktop's file manager to show `file` selected in its folder
// (org.freedesktop.FileManager1.ShowItems on the session bus, which starts one on demand); where
// none answers, opens the folder with the desktop's default application for folders. Returns at
// once. Main thread.
void show_in_folder(const std::filesystem::path& file, ActionFailed failed);

// Opens `file` with the desktop's default application for its type, read from the file itself. A
// file of a type that can be run as a program (a script, an executable, a launcher) is not opened:
// a download is not run by a click. Returns at once. Main thread.
void open_file(const std::filesystem::path& file, ActionFailed failed);

}  // namespace vorlan::webview::gtk
