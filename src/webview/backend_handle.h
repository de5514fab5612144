#pragma once

// The application as its backend reaches it: the calls that only the engine makes, kept apart from
// AppHandle so that plugins and the shell do not see them. Like AppHandle, a cheap copyable
// reference; every method is called on the main thread.

#include <memory>
#include <optional>
#include <string_view>

#include "webview/app.h"
#include "webview/bridge/command.h"
#include "webview/bridge/ipc.h"
#include "webview/pages/page_server.h"

namespace vorlan::webview {

class BackendHandle {
 public:
  explicit BackendHandle(const AppHandle& app) : state_(app.state_) {}

  AppHandle app() const { return AppHandle(state_); }

  // A request on the own scheme: the page with its content type and policy header, or nothing.
  std::optional<ServedPage> serve_page(std::string_view request_path) const;
  // A request on the bridge, as handle_ipc (ipc.h) takes it, with this application's key, access
  // authority, plugins and command handler.
  void handle_ipc(IpcRequest request, ReplySink sink) const;
  // The checks of a bridge request that need no body, as refuse_ipc_head (ipc.h) makes them.
  std::optional<CommandReply> refuse_ipc_head(const IpcRequest& request) const;
  // The backend's window has gone: its Window no longer answers native handle requests and its
  // label is free again.
  void window_destroyed(std::string_view label) const;

 private:
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace vorlan::webview
