#pragma once

// Panics: an unrecoverable error in the program's own code. `panic` runs the process-wide hook
// chain (panic_hook.h) on the calling thread, then throws a `Panic` that unwinds that thread. Where
// a thread's body ends (a thread of runtime/thread.h, a job of the blocking pool, the process main
// of process_main.h) the panic is caught and turned into that body's failure.

#include <cxxabi.h>

#include <any>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorlan {

// What a panic carries. A text payload is a `std::string`; any other payload (an empty `std::any`
// included) is "not a text".
struct PanicInfo {
  // Not an aggregate on purpose: a one-argument aggregate would let std::any's catch-all
  // constructor into every "is X constructible from Y" question about types holding a PanicInfo
  // (std::expected<T, PanicInfo> among them), which some compilers cannot answer.
  PanicInfo() = default;
  PanicInfo(std::any payload, std::optional<std::source_location> location)
      : payload(std::move(payload)), location(location) {}

  std::any payload;
  // Where the panic arose; absent for a C++ exception that was not thrown by `panic`.
  std::optional<std::source_location> location;
};

// The payload's text when it is a text, else nothing.
std::optional<std::string_view> panic_text(const PanicInfo& info);

// The payload's text when it is a text, else "(no message)".
std::string_view panic_message(const PanicInfo& info);

// " at <file>:<line>:<column>" where the panic arose, or "" when that is unknown: the place as
// every report of a panic writes it.
std::string panic_location_suffix(const PanicInfo& info);

// The exception that unwinds a panicking thread. It does not derive from std::exception on
// purpose: `catch (const std::exception&)` in ordinary code must not swallow a panic. Never let it
// cross a `noexcept` boundary or C code (a GLib callback): catch it there with `catch_panic`.
class Panic {
 public:
  explicit Panic(std::shared_ptr<const PanicInfo> info) : info_(std::move(info)) {}
  const PanicInfo& info() const { return *info_; }

 private:
  std::shared_ptr<const PanicInfo> info_;
};

// Panics with a text payload: runs the hook chain on the calling thread, then throws `Panic`.
// A panic raised while this thread runs the hook chain aborts the process.
[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());

// Panics with any payload; a payload that is not a `std::string` reports "(no message)".
[[noreturn]] void panic_with_payload(
    std::any payload, std::source_location location = std::source_location::current());

// Turns a caught exception into the panic it stands for. A `Panic` gives its own information (its
// hooks have run already). Any other exception is treated as a panic now: its what() is the text
// payload (an exception that is not a std::exception has a payload that is not a text), it has no
// location, and the hook chain runs for it on the calling thread before this returns.
PanicInfo panic_from_exception(std::exception_ptr error);

// Runs `body` and gives its value, or the panic that ended it (any C++ exception counts, see
// `panic_from_exception`). The forced unwinding of a cancelled or exiting thread passes through.
template <class F>
auto catch_panic(F&& body) -> std::expected<std::invoke_result_t<F>, PanicInfo> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::invoke(std::forward<F>(body));
      return {};
    } else {
      return std::invoke(std::forward<F>(body));
    }
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return std::unexpected(panic_from_exception(std::current_exception()));
  }
}

}  // namespace vorlan
