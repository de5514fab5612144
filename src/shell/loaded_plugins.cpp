/*
 * Guard's constructor locks before it reads the poison flag; its destructor body sets that flag
 * while lock_ is still held.
 */
#include "shell/loaded_plugins.h"

namespace vorlan::shell {

LoadedPlugins::Guard::Guard(LoadedPlugins& owner)
    : owner_(owner),
      lock_(owner.mutex_),
      was_poisoned_(owner.poisoned_),
      exceptions_at_lock_(std::uncaught_exceptions()) {}

LoadedPlugins::Guard::~Guard() {
  if (std::uncaught_exceptions() > exceptions_at_lock_) owner_.poisoned_ = true;
}

}  // namespace vorlan::shell
