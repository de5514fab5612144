/*
 * Raises panics by running the hook chain before throwing, and turns caught exceptions back into
 * the same PanicInfo record, which the text helpers read for reports.
 */
#include "panic/panic.h"

#include "panic/panic_hook.h"

namespace vorlan {

std::optional<std::string_view> panic_text(const PanicInfo& info) {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing; the returned
  // view borrows from info and must not outlive it.
  if (const auto* text = std::any_cast<std::string>(&info.payload)) return *text;
  return std::nullopt;
}

std::string_view panic_message(const PanicInfo& info) {
  return panic_text(info).value_or("(no message)");
}

std::string panic_location_suffix(const PanicInfo& info) {
  if (!info.location) return {};
  return " at " + std::string(info.location->file_name()) + ':' +
         std::to_string(info.location->line()) + ':' + std::to_string(info.location->column());
}

void panic(std::string message, std::source_location location) {
  panic_with_payload(std::any(std::move(message)), location);
}

void panic_with_payload(std::any payload, std::source_location location) {
  auto info = std::make_shared<const PanicInfo>(PanicInfo{std::move(payload), location});
  run_panic_hook(*info);
  throw Panic(std::move(info));
}

PanicInfo panic_from_exception(std::exception_ptr error) {
  PanicInfo info;
  try {
    std::rethrow_exception(std::move(error));
  } catch (const Panic& panic) {
    // Returns ahead of the hook call below, because panic_with_payload ran the chain before it
    // threw.
    return panic.info();
  } catch (const std::exception& exception) {
    info.payload = std::string(exception.what());
  } catch (...) {
    // The payload is an exception_ptr, not a string, so panic_message gives "(no message)" for it.
    info.payload = std::current_exception();
  }
  run_panic_hook(info);
  return info;
}

}  // namespace vorlan
