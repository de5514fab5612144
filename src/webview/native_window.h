#pragma once

// A window in its windowing system: its native handle, and the backend's object that answers it.

#include <cstdint>

namespace vorlan::webview {

enum class NativeHandleKind { win32, gtk };

// The window's handle in its windowing system: an HWND, or a GtkWindow pointer.
struct NativeWindowHandle {
  NativeHandleKind kind;
  std::uintptr_t value;
};

// A window as the backend made it (backend.h). Main thread only.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual NativeWindowHandle native_handle() const = 0;
};

}  // namespace vorlan::webview
