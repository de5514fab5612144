#include "webview/window.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "runtime/runtime.h"

namespace vorlan::webview {

Webview::Webview(std::string label, std::weak_ptr<Window> window,
                 std::shared_ptr<detail::AppState> app)
    : label_(std::move(label)), window_(std::move(window)), app_(std::move(app)) {}

Window::Window(std::string label, std::shared_ptr<const MainThread> main_thread)
    : label_(std::move(label)), main_thread_(std::move(main_thread)) {}

std::vector<std::shared_ptr<Webview>> Window::webviews() const {
  std::lock_guard lock(mutex_);
  return webviews_;
}

namespace {

constexpr std::string_view kWindowGone = "the window is gone";
constexpr std::string_view kLoopEnded = "the event loop has ended";
constexpr std::string_view kRuntimeShuttingDown = "the run time is shutting down";

using HandleAnswer = std::expected<NativeWindowHandle, std::string>;

// A request for the native handle from another thread, answered once: by the main thread, by the
// loop's end, or by the shutdown of the run time that the waiting thread works for, whichever
// comes first.
class HandleRequest {
 public:
  void answer(HandleAnswer answer) {
    std::lock_guard lock(mutex_);
    if (answer_) return;
    answer_ = std::move(answer);
    answered_.notify_all();
  }
  HandleAnswer wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<HandleAnswer> answer_;
};

// Held only by the posted closure: when the loop destroys the closure unrun, the request learns
// that the loop has ended.
struct UnrunGuard {
  std::shared_ptr<HandleRequest> request;
  ~UnrunGuard() { request->answer(std::unexpected(std::string(kLoopEnded))); }
};

}  // namespace

std::expected<NativeWindowHandle, std::string> Window::native_handle() const {
  auto answer_here = [this]() -> std::expected<NativeWindowHandle, std::string> {
    if (!native_) return std::unexpected(std::string(kWindowGone));
    return native_->native_handle();
  };
  if (main_thread_->is_current()) return answer_here();

  auto request = std::make_shared<HandleRequest>();
  // A worker of the run time waiting here must not hold up its shutdown, which may be called by
  // the very thread that would answer.
  const runtime::ShutdownWatch watch = runtime::watch_shutdown(
      [request] { request->answer(std::unexpected(std::string(kRuntimeShuttingDown))); });
  auto guard = std::make_shared<UnrunGuard>(request);
  const bool posted = main_thread_->post([self = shared_from_this(), guard = std::move(guard)]() {
    guard->request->answer(self->native_ ? HandleAnswer(self->native_->native_handle())
                                         : std::unexpected(std::string(kWindowGone)));
  });
  if (!posted) return std::unexpected(std::string(kLoopEnded));
  return request->wait();
}

}  // namespace vorlan::webview
