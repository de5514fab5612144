/*
 * Connects the engine's calls to the application state: page and bridge requests go to free
 * functions together with the parts of the state they need, and a closed window is taken out of
 * the state. The asset provider and the access authority are dereferenced unchecked, so both must
 * be set before the first request.
 */
#include "webview/backend_handle.h"

#include <mutex>

#include "webview/app_state.h"
#include "webview/backend.h"
#include "webview/random.h"

namespace vorlan::webview {

std::optional<ServedPage> BackendHandle::serve_page(std::string_view request_path) const {
  // The `webview::` qualifier is needed: the plain name would find this member function instead.
  return webview::serve_page(*state_->assets, request_path, state_->config.content_security_policy,
                             random_u64);
}

void BackendHandle::handle_ipc(IpcRequest request, ReplySink sink) const {
  webview::handle_ipc(std::move(request), std::move(sink),
                      IpcRoutes{
                          .invoke_key = state_->invoke_key,
                          .authority = *state_->authority,
                          .plugins = state_->plugins,
                          .handler = state_->handler,
                          .main_thread = state_,
                      });
}

std::optional<CommandReply> BackendHandle::refuse_ipc_head(const IpcRequest& request) const {
  return webview::refuse_ipc_head(request, state_->invoke_key);
}

void BackendHandle::window_destroyed(std::string_view label) const {
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->windows.find(label);
    // An unknown label, or a second report for the same window, changes nothing.
    if (found == state_->windows.end()) return;
    window = std::move(found->second);
    state_->windows.erase(found);
  }
  // Declared outside the locked block, so the native window is destroyed only after both mutexes
  // are released. Anyone still holding the Window keeps an object without a native window.
  std::unique_ptr<BackendWindow> native;
  {
    std::lock_guard lock(window->mutex_);
    native = std::move(window->native_);
  }
}

}  // namespace vorlan::webview
