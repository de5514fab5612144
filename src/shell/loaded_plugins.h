#pragma once

// Managed state: which optional plugins started, behind a mutex that records poisoning.

#include <exception>
#include <mutex>

namespace vorlan::shell {

struct PluginFlags {
  bool notification_plugin = false;
  bool dialog_plugin = false;
  bool fs_plugin = false;
  bool barcode_scanner_plugin = false;  // never on this desktop build
  bool biometric_plugin = false;        // never on this desktop build
  friend bool operator==(const PluginFlags&, const PluginFlags&) = default;
};

// The flags inside a mutex. A thread that panics (any exception) while it holds the lock marks the
// mutex poisoned for good: the flags may be half written, so every later holder learns of it. The
// setup hook writes the flags once; `native_capabilities` reads them. Any thread.
class LoadedPlugins {
 public:
  class Guard {
   public:
    Guard(Guard&&) = delete;
    // Marks the mutex poisoned when the holder is unwinding from an exception thrown while it held
    // the lock.
    ~Guard();

    // Whether an earlier holder panicked while it held the lock.
    bool poisoned() const { return was_poisoned_; }
    PluginFlags& flags() { return owner_.flags_; }

   private:
    friend class LoadedPlugins;
    explicit Guard(LoadedPlugins& owner);
    LoadedPlugins& owner_;
    std::unique_lock<std::mutex> lock_;
    bool was_poisoned_;
    int exceptions_at_lock_;
  };

  // Waits for the lock.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  PluginFlags flags_{};    // guarded by mutex_
};

}  // namespace vorlan::shell
