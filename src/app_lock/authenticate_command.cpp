#include <optional>
#include <string>
#include <utility>

#include "app_lock/commands.h"
#include "app_lock/prompt_message.h"
#include "app_lock/verification.h"
#include "runtime/job_error.h"
#include "webview/bridge/args.h"
#include "webview/bridge/caller.h"

namespace vorlan::app_lock {
namespace {

using Verification = std::expected<bool, std::string>;

std::string prompt_not_run(const std::string& why) { return "The prompt could not run: " + why; }

// Steps up to the job, all in the task's first run: the calling window, `reason`, the prompt text,
// the native handle (blocking this worker until the main thread answers), the job. Gives the job's
// handle, or the rejection message. The window and `reason` are released when it returns.
std::expected<runtime::JobHandle<Verification>, std::string> start_verification(
    const webview::CommandCall& call, const AppLockServices& services) {
  auto window = webview::calling_webview_window(call);
  if (!window) return std::unexpected(std::move(window.error()));
  auto reason = webview::read_text_arg(call, "reason");
  if (!reason) return std::unexpected(std::move(reason.error()));

  std::string prompt = prompt_message(*reason);
  // A failure, or a handle that is not a Win32 window handle, leaves the prompt without a parent.
  std::optional<consent::WindowHandle> parent;
  if (auto native = (*window)->native_handle();
      native && native->kind == webview::NativeHandleKind::win32) {
    parent = native->value;
  }

  auto job = services.runtime->spawn_blocking(
      [system = services.system, parent, prompt = std::move(prompt)]() mutable {
        return request_hello_verification(*system, parent, std::move(prompt));
      });
  if (!job) return std::unexpected(prompt_not_run(job.error()));
  return std::move(*job);
}

runtime::Task authenticate_task(webview::CommandCall call, AppLockServices services) {
  webview::ReplyChannel reply = std::move(call.reply);
  Verification outcome;
  if (auto job = start_verification(call, services); !job) {
    outcome = std::unexpected(std::move(job.error()));
  } else {
    auto ended = co_await std::move(*job);
    outcome = ended ? std::move(*ended)
                    : Verification(
                          std::unexpected(prompt_not_run(runtime::failed_job_text(ended.error()))));
  }
  call = webview::CommandCall{};  // the web view, payload and access list go before the reply
  if (outcome) {
    reply.resolve(*outcome ? "true" : "false");
  } else {
    reply.reject_message(outcome.error());
  }
}

}  // namespace

void start_app_lock_authenticate(webview::CommandCall call, const AppLockServices& services) {
  services.runtime->spawn(authenticate_task(std::move(call), services));
}

}  // namespace vorlan::app_lock
