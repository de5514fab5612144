#include "app_lock/app_lock.h"

#include <utility>

#include "app_lock/commands.h"
#include "app_lock/consent/linux_system.h"

namespace vorlan::app_lock {
namespace {

// Made on first use and never destroyed, like the run time: jobs may outlive everything else.
const AppLockServices& process_services() {
  static const AppLockServices* const services = new AppLockServices{
      .runtime = &runtime::global_runtime(), .system = consent::make_linux_consent_system()};
  return *services;
}

}  // namespace

void app_lock_status(webview::CommandCall call) {
  start_app_lock_status(std::move(call), process_services());
}

void app_lock_authenticate(webview::CommandCall call) {
  start_app_lock_authenticate(std::move(call), process_services());
}

}  // namespace vorlan::app_lock
