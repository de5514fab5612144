#pragma once

// The shell's three optional plugins and their permission manifests.
//
// The setup hook registers them through AppHandle::register_plugin in the order notification,
// dialog, fs. Each answers its initialisation with success or an error naming the cause. Their
// commands, with the arguments read by name from the call's JSON object and their replies:
//
//  "notification": freedesktop notifications on the session bus; it does not start when no
//  notification server answers there.
//    is_permission_granted ()                      -> true
//    request_permission ()                         -> "granted"
//    notify (title text, body text?, icon text?)   -> null once the server took it; without an
//                                                     icon, the application's (its windows' icon);
//                                                     an icon is a theme name. The title and body
//                                                     are cut to their room (notification_text.h).
//                                                     The call is answered when the server
//                                                     answers, or fails when it has not within
//                                                     5 s (at most 32 wait at a time); the main
//                                                     thread never waits for it.
//  Page script: stands in for the page's `Notification` (permission, requestPermission with its
//  promise and legacy callback, new Notification(title, {body}) firing "show" or "error"); a page
//  that may not call the commands sees "denied".
//
//  "dialog": native dialogs, modal to the calling window, one at a time per window.
//    save (title text?, default_path text?, filters [{name, extensions: ["csv"]}]?)
//                                  -> the chosen absolute path, or null when cancelled; asks
//                                     before replacing a file; the path joins the fs scope
//    open (the same arguments)     -> the chosen path, or null
//    message (message text, title text?)  -> null once closed
//    confirm (message text, title text?)  -> true for OK, false otherwise
//  Page script: stands in for window.alert (through message; shows nothing when refused) and
//  window.confirm (through confirm; gives the command's promise).
//
//  "fs": writes only to paths the user chose in a save dialog of this run, in the calling window
//  (chosen_paths.h, file_resources.h).
//    write_file (path text, data bytes)            -> null; creates or replaces the file
//    open (path text, options {write, create, truncate, append}?)  -> a resource id
//    write (rid, data bytes)                       -> the number of bytes written
//    close (rid)                                   -> null; flushes the file to disk
//  No page script.
//
// The dialog and fs plugins registered on one application share that application's chosen paths.
//
// Factories and manifests may be called on any thread; the plugins themselves live on the main
// thread, as every plugin does.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "webview/access/access_rules.h"
#include "webview/bridge/plugin.h"

namespace vorlan::webview::plugins {

inline constexpr std::string_view kNotificationPlugin = "notification";
inline constexpr std::string_view kDialogPlugin = "dialog";
inline constexpr std::string_view kFsPlugin = "fs";

std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> fs_plugin();

// The three plugins' manifests, keyed "notification", "dialog" and "fs", for
// AccessRules::permission_manifests. Each has "allow-{command}" and "deny-{command}" for every
// command (dashes for underscores) and a "default" group. "fs:allow-write-file" allows write_file,
// open and write, and with them close, so that a page that may open a file may also close it.
// None carries a scope or a platform list.
std::map<std::string, PermissionManifest, std::less<>> plugin_permission_manifests();

}  // namespace vorlan::webview::plugins
