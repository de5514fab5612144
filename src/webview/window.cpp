#include "webview/window.h"

#include <future>

#include "webview/app.h"
#include "webview/backend.h"
#include "webview/detail/app_state.h"

namespace vorlan::webview {

Webview::Webview(std::string label, std::weak_ptr<Window> window,
                 std::shared_ptr<detail::AppState> app)
    : label_(std::move(label)), window_(std::move(window)), app_(std::move(app)) {}

AppHandle Webview::app() const { return AppHandle(app_); }

Window::Window(std::string label, std::shared_ptr<detail::AppState> app)
    : label_(std::move(label)), app_(std::move(app)) {}

std::vector<std::shared_ptr<Webview>> Window::webviews() const {
  std::lock_guard lock(mutex_);
  return webviews_;
}

namespace {

constexpr std::string_view kWindowGone = "the window is gone";
constexpr std::string_view kLoopEnded = "the event loop has ended";

}  // namespace

std::expected<NativeWindowHandle, std::string> Window::native_handle() const {
  auto answer_here = [this]() -> std::expected<NativeWindowHandle, std::string> {
    if (!native_) return std::unexpected(std::string(kWindowGone));
    return native_->native_handle();
  };
  if (app_->on_main_thread()) return answer_here();

  // Only the posted closure holds the promise: a closure that ends without answering (the window is
  // gone) or that the loop destroys unrun breaks it, and the waiting thread learns that the window
  // is gone instead of waiting for ever.
  auto promise = std::make_shared<std::promise<NativeWindowHandle>>();
  std::future<NativeWindowHandle> future = promise->get_future();
  const bool posted =
      app_->backend->post([self = shared_from_this(), promise = std::move(promise)]() {
        if (self->native_) promise->set_value(self->native_->native_handle());
        // A window that is gone drops the request unanswered.
      });
  if (!posted) return std::unexpected(std::string(kLoopEnded));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kWindowGone));
  }
}

}  // namespace vorlan::webview
