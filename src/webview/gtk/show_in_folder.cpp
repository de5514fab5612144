/*
 * Shows a file in the file manager over the session bus, or opens it with the default application
 * for its type. Showing is a chain of asynchronous steps: on_bus, then on_shown, with open_folder
 * as the fallback when either fails. One heap Request travels along the chain, and each callback
 * takes ownership of it at once, then passes it on or lets it go. open_file works synchronously
 * instead and may call `failed` before it returns.
 */
#include "webview/gtk/show_in_folder.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace vorlan::webview::gtk {
namespace {

// Once this has passed without a reply the call fails, and on_shown opens the folder instead.
constexpr int kFileManagerTimeoutMs = 10'000;

// Types whose usual handlers run what the file holds (a program, an installer, a launcher, a
// script, a Windows program through a compatibility layer): a click on Open does not hand a
// download to them.
constexpr const char* kRunnableTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.microsoft.portable-executable",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/vnd.flatpak.ref",
    "application/x-perl",
    "text/x-python",
    "application/x-ruby",
};

bool runnable(const char* type) {
  for (const char* each : kRunnableTypes) {
    // Subtypes count too: a type that descends from a listed one is caught without being listed
    // itself.
    if (g_content_type_is_a(type, each)) return true;
  }
  return false;
}

// Holds its own copies, since the callbacks run after show_in_folder has returned.
struct Request {
  std::filesystem::path file;
  ActionFailed failed;
};

// GFile escapes what a URI cannot hold, such as a space, which becomes %20.
std::string uri_of(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    request->failed(error->message);
    g_error_free(error);
  }
}

void open_folder(std::unique_ptr<Request> request) {
  const std::string uri = uri_of(request->file.parent_path());
  // From here a failure has no further fallback, so on_launched reports it to `failed`.
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                          request.release());
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  // The error is dropped, not reported: the folder can still be opened, only without the file
  // being pointed out.
  g_error_free(error);
  open_folder(std::move(request));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return open_folder(std::move(request));
  const std::string uri = uri_of(request->file);
  // The ^as format reads up to the null entry and copies the strings, so both locals may end while
  // the call is under way.
  const char* uris[] = {uri.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kFileManagerTimeoutMs, nullptr, on_shown, request.release());
  // The pending call keeps its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace

void show_in_folder(const std::filesystem::path& file, ActionFailed failed) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Request{file, std::move(failed)});
}

void open_file(const std::filesystem::path& file, ActionFailed failed) {
  GFile* handle = g_file_new_for_path(file.c_str());
  GError* error = nullptr;
  // The type read as the desktop reads it to choose the application, the file's first bytes too.
  GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (info == nullptr) {
    failed(error->message);
    g_error_free(error);
    g_object_unref(handle);
    return;
  }
  // The string belongs to `info`, which therefore has to outlive the lookups below.
  const char* type = g_file_info_get_content_type(info);
  // A file whose type cannot be told is refused like a runnable one.
  const bool refused = type == nullptr || runnable(type);
  // FALSE also admits applications that take only local paths, not URIs.
  GAppInfo* app = refused ? nullptr : g_app_info_get_default_for_type(type, FALSE);
  if (refused) {
    failed("it is a program or a script; VORLAN does not run it");
  } else if (app == nullptr) {
    failed("no application on this computer opens files of this type");
  } else {
    // A list of one on the stack, which the launch only reads, so there is no list to free.
    GList files{handle, nullptr, nullptr};
    if (!g_app_info_launch(app, &files, nullptr, &error)) {
      failed(error->message);
      g_error_free(error);
    }
  }
  if (app != nullptr) g_object_unref(app);
  g_object_unref(info);
  g_object_unref(handle);
}

}  // namespace vorlan::webview::gtk
