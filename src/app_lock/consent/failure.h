#pragma once

// How a call into the consent verifier fails: a result code and the error information that the
// system left for the calling thread, taken right after the call failed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vorlan::app_lock::consent {

// A 32-bit result code; negative values are failures.
using HResult = std::int32_t;

inline constexpr HResult kOk = 0;                                             // S_OK
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);     // E_NOINTERFACE
inline constexpr HResult kInvalidPointer = static_cast<HResult>(0x80004003);  // E_POINTER

// The code of a system error number (a Win32 error): 0 and values that already carry the failure
// bit stay as they are; the others keep their low 16 bits under facility 7 with the failure bit.
constexpr HResult hresult_from_win32(std::uint32_t error) {
  if (static_cast<HResult>(error) <= 0) return static_cast<HResult>(error);
  return static_cast<HResult>((error & 0xFFFF) | (7u << 16) | 0x80000000u);
}

// Error information as the system describes a failure; texts are UTF-16, as the system gives them.
struct ErrorInfo {
  // What the information's restricted form gives, when it has one.
  struct Restricted {
    std::u16string description;             // GetErrorDetails: the description
    std::u16string restricted_description;  // GetErrorDetails: the restricted description
  };

  std::optional<Restricted> restricted{};  // absent when the information has no restricted form
  std::u16string description{};            // GetDescription of the plain form
};

struct Failure {
  HResult code = kOk;
  std::optional<ErrorInfo> error_info{};  // none when the system left none
};

template <class T>
using Outcome = std::expected<T, Failure>;

}  // namespace vorlan::app_lock::consent
