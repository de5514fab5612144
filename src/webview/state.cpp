/*
 * Keeps values type-erased under their type's index, so that the header's templates can cast a
 * looked-up pointer back to T, and panics on a duplicate or missing type.
 */
#include "webview/state.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "panic/panic.h"

namespace vorlan::webview {
namespace {

std::string readable_name(std::type_index type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  // Checked first because emplace on a map keeps the old entry without a word and would drop the
  // new value.
  if (values_.contains(type)) {
    vorlan::panic("state of type " + readable_name(type) + " is already managed");
  }
  values_.emplace(type, std::move(value));
}

void* StateRegistry::lookup(std::type_index type) const noexcept {
  const auto found = values_.find(type);
  return found == values_.end() ? nullptr : found->second.get();
}

void StateRegistry::missing(std::type_index type) {
  vorlan::panic("state of type " + readable_name(type) + " is not managed");
}

}  // namespace vorlan::webview
