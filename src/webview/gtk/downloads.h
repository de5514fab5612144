#pragma once

// Downloads: a file is written only where the user chose to save it.

#include <webkit2/webkit2.h>

namespace vorlan::webview::gtk {

// Takes over the downloads of `context` (by default the engine would save every download into the
// downloads folder without asking). Each download of a web view of this shell asks the user where
// to save it with the native save dialog (ask_save_path), modal to that web view's window, open on
// the user's downloads folder (else the home folder), the engine's suggested name offered without
// any path; the engine writes nothing until the user has chosen, and cancelling the dialog cancels
// the download. The engine then writes into a new folder of the shell's own (download_folder.h,
// removed when the download ends); a finished download is moved to the chosen path without
// following a link there (place_file), off the main thread, and nothing is written anywhere else.
// The process does not end before that move is done (process_end.h). A failure to move it is
// reported on standard error. A download of no web view of this shell, or of one that has gone, is
// cancelled. The folders that ended processes of the program left behind are removed, off the
// main thread.
// Main thread, once, before the first web view of `context` is made.
void handle_downloads(WebKitWebContext* context);

// When the last window has gone, before the process ends: a download whose whole file the engine
// has written is moved to its chosen path even when the engine has not said so yet, and the folder
// of one still running is removed, with what it holds (the download is given up). Main thread,
// after the event loop has stopped: no download ends after it.
void finish_downloads();

}  // namespace vorlan::webview::gtk
