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
// Until then its chosen path is taken: another download's dialog asks before it takes that path,
// as for a file that exists, and no download takes it as a free name. What stands at the chosen
// path at the end is replaced only while it is what the user agreed to replace in the dialog (the
// file that stood there then, or the downloads to that path that they were asked about); otherwise
// the file takes a free name beside it, and standard error says where. The process does not end
// before that move is done (process_end.h). A download that fails, that the engine ends short of
// the length its response named (a connection broken off), that ends while its dialog is open, or
// whose network process ends (network_process.h: the engine says nothing then, and the download
// can no longer be called into) is given up: nothing reaches the chosen path, and standard error
// says so, as it does for a failure to move the file. A response that names no length is taken
// whole when the engine says it has finished: the engine gives no sign of a connection broken off
// between two chunks. A download of no web view of this shell, or of one that has gone, is
// cancelled. From the choice of its name on, each download is shown on its window's download
// shelf (download_shelf.h), whose Cancel gives it up with its line, and its end is told there with
// where it went or why it failed (in a desktop notification once the window has gone). The folders
// that ended processes of the program left behind are removed, off the main thread, and the
// downloads they held are told on the shelf as lost. Main thread, once, before the first web view
// of `context` is made.
void handle_downloads(WebKitWebContext* context);

// How long the engine may go on with the downloads that still run once the last window has gone.
inline constexpr int kDownloadGraceSeconds = 30;

// When the last window has gone, before the process ends: runs the main loop, in which the engine
// goes on without a window, until each download still running has ended (its file then moved to
// its chosen path as usual) or kDownloadGraceSeconds have passed; what it waits for is said with
// the process end's notice (set_main_thread_work), in its one line. A download that has not ended
// by then is cancelled, its folder removed with what it holds, and standard error says that it was
// given up, unless its file already has the whole length that the response named (the engine's
// news of the end is on its way): that file is moved to its chosen path. Once a signal has asked
// the program to end (end_signals.h), it waits no longer: what still comes in is given up so at
// once, and a copy into place under way stops, its private file removed, and is given up too.
// Main thread, after the event loop has stopped: no download ends after it.
void finish_downloads();

}  // namespace vorlan::webview::gtk
