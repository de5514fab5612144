#pragma once

// The shell's three optional plugins and their permission manifests.
//
// The setup hook registers them through AppHandle::register_plugin in the order notification,
// dialog, fs. Each answers its initialisation with success or an error naming the cause:
//  - "notification": system notifications through the session bus (libnotify); it does not start
//    when no notification server answers there. Commands is_permission_granted,
//    request_permission, notify; its page script stands in for the page's `Notification`.
//  - "dialog": the native save dialog (GtkFileChooserNative), modal to the calling window, with
//    overwrite confirmation. Commands save, open, message, confirm; its page script stands in for
//    `window.alert` and `window.confirm` through message and confirm.
//  - "fs": writes to files, only to paths the user chose in a save dialog of this run, in the
//    calling window. Commands write_file, open, write, close.
// The dialog and fs plugins registered on one application share that application's chosen paths:
// a path chosen in the dialog plugin's save dialog is what the fs plugin of the same application
// accepts.
//
// Factories and manifests may be called on any thread; the plugins themselves live on the main
// thread, as every plugin does.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "webview/access_rules.h"
#include "webview/plugin.h"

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
