#include <string>
#include <utility>

#include "app_lock/availability.h"
#include "app_lock/commands.h"
#include "app_lock/status.h"
#include "runtime/job_error.h"

namespace vorlan::app_lock {
namespace {

AppLockStatus check_not_run(const std::string& why) {
  return unavailable("The check could not run: " + why);
}

// What the task holds of the call: what its reply needs. The members go in reverse order: the web
// view, the reply channel (unused, so nothing reaches the page), the name.
struct StatusCall {
  std::string name;
  webview::ReplyChannel reply;
  std::shared_ptr<webview::Webview> webview;
};

runtime::Task status_task(StatusCall call, AppLockServices services) {
  std::optional<AppLockStatus> status;
  auto job = services.runtime->spawn_blocking(
      [system = services.system] { return check_hello_availability(*system); });
  if (!job) {
    status = check_not_run(job.error());
  } else {
    // The handle goes as the outcome arrives, the failure once its text is made.
    auto outcome = co_await std::move(*job);
    status =
        outcome ? std::move(*outcome) : check_not_run(runtime::failed_job_text(outcome.error()));
  }
  std::string json = app_lock_status_json(*status);
  status.reset();
  call.reply.resolve(std::move(json));
}

}  // namespace

void start_app_lock_status(webview::CommandCall call, const AppLockServices& services) {
  services.runtime->spawn(status_task(
      StatusCall{std::move(call.name), std::move(call.reply), std::move(call.webview)}, services));
}

}  // namespace vorlan::app_lock
