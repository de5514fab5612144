#pragma once

// Activating the consent verifier's class for one of its interfaces.

#include <memory>
#include <utility>

#include "app_lock/consent/interfaces.h"

namespace vorlan::app_lock::consent {

// Takes an object that a call reported giving: a null object counts as a failure with the code
// S_OK and no error information.
template <class T>
Outcome<std::shared_ptr<T>> require_object(Outcome<std::shared_ptr<T>> given) {
  if (given && !*given) return std::unexpected(Failure{kOk});
  return given;
}

// The factory of the class UserConsentVerifier for `Interface` (UserConsentVerifierStatics or
// UserConsentVerifierInterop), asked for by the interface's identifier. A factory is fetched anew
// on every call; nothing is kept. An object that does not answer the interface fails as
// E_NOINTERFACE.
template <class Interface>
Outcome<std::shared_ptr<Interface>> activate(ConsentSystem& system) {
  auto factory =
      require_object(system.activation_factory(kUserConsentVerifierClass, Interface::kIid));
  if (!factory) return std::unexpected(std::move(factory.error()));
  auto typed = std::dynamic_pointer_cast<Interface>(std::move(*factory));
  if (!typed) return std::unexpected(Failure{kNoInterface});
  return typed;
}

}  // namespace vorlan::app_lock::consent
