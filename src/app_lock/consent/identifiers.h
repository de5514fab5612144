#pragma once

// The published names and interface identifiers of the consent verifier that the app lock asks.

#include <array>
#include <cstdint>
#include <string_view>

namespace vorlan::app_lock::consent {

// An interface identifier, compared whole.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

// The class whose activation factory gives both interfaces below (51 characters).
inline constexpr std::u16string_view kUserConsentVerifierClass =
    u"Windows.Security.Credentials.UI.UserConsentVerifier";

// {AF4F3F91-564C-4DDC-B8B5-973447627C65}: CheckAvailabilityAsync and RequestVerificationAsync.
inline constexpr Guid kIidUserConsentVerifierStatics{
    0xAF4F3F91, 0x564C, 0x4DDC, {0xB8, 0xB5, 0x97, 0x34, 0x47, 0x62, 0x7C, 0x65}};

// {39E050C3-4E74-441A-8DC0-B81104DF949C}: RequestVerificationForWindowAsync.
inline constexpr Guid kIidUserConsentVerifierInterop{
    0x39E050C3, 0x4E74, 0x441A, {0x8D, 0xC0, 0xB8, 0x11, 0x04, 0xDF, 0x94, 0x9C}};

// {FD596FFD-2318-558F-9DBE-D21DF43764A5}: the operation of a verification, as the interop call is
// asked to give it.
inline constexpr Guid kIidVerificationOperation{
    0xFD596FFD, 0x2318, 0x558F, {0x9D, 0xBE, 0xD2, 0x1D, 0xF4, 0x37, 0x64, 0xA5}};

// {28988174-ACE2-5C15-A0DF-580A26D94294}: the completion handler of an availability check.
inline constexpr Guid kIidAvailabilityCompletedHandler{
    0x28988174, 0xACE2, 0x5C15, {0xA0, 0xDF, 0x58, 0x0A, 0x26, 0xD9, 0x42, 0x94}};

// {0CFFC6C9-4C2B-5CD4-B38C-7B8DF3FF5AFB}: the completion handler of a verification.
inline constexpr Guid kIidVerificationCompletedHandler{
    0x0CFFC6C9, 0x4C2B, 0x5CD4, {0xB3, 0x8C, 0x7B, 0x8D, 0xF3, 0xFF, 0x5A, 0xFB}};

}  // namespace vorlan::app_lock::consent
