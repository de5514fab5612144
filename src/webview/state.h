#pragma once

// Managed state: at most one value per type, registered while the application is being configured
// and looked up by type afterwards.
//
// Registration happens on one thread, before the application is built. From then on the registry
// is never changed, so any thread may look values up at the same time without a lock; a value that
// is itself shared between threads brings its own lock.

#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace vorlan::webview {

class StateRegistry {
 public:
  // Constructs a T in place from `args` and registers it. A second value of a type that is already
  // registered is a fatal error of the shell: a panic, and the registry is left unchanged.
  template <typename T, typename... Args>
  T& emplace(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *value;
    insert(typeid(T), std::move(value));
    return ref;
  }

  // The registered T, or nullptr when none was registered.
  template <typename T>
  T* find() const noexcept {
    return static_cast<T*>(lookup(typeid(T)));
  }

  // The registered T; a type that was never registered is a fatal error of the shell: a panic.
  template <typename T>
  T& get() const {
    if (T* value = find<T>()) return *value;
    missing(typeid(T));
  }

 private:
  void insert(std::type_index type, std::shared_ptr<void> value);
  void* lookup(std::type_index type) const noexcept;
  [[noreturn]] static void missing(std::type_index type);

  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vorlan::webview
