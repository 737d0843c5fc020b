// The operating system's version check (VerifyVersionInfoW with VerSetConditionMask).
//
// Win32 manner: VerifyVersionInfoW returns FALSE when the running system does not meet the
// conditions (GetLastError() == ERROR_OLD_WIN_VERSION) or on bad arguments; nothing throws.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

// The fields of the version record that the check can compare.
constexpr DWORD VER_MINORVERSION = 0x0000001u;
constexpr DWORD VER_MAJORVERSION = 0x0000002u;
constexpr DWORD VER_BUILDNUMBER = 0x0000004u;
constexpr DWORD VER_PLATFORMID = 0x0000008u;
constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010u;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020u;

// How a field is compared with the running system's.
constexpr std::uint8_t VER_EQUAL = 1;
constexpr std::uint8_t VER_GREATER = 2;
constexpr std::uint8_t VER_GREATER_EQUAL = 3;
constexpr std::uint8_t VER_LESS = 4;
constexpr std::uint8_t VER_LESS_EQUAL = 5;

// OSVERSIONINFOEXW: dwOSVersionInfoSize must hold the size of the structure.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char16_t szCSDVersion[128];
  std::uint16_t wServicePackMajor;
  std::uint16_t wServicePackMinor;
  std::uint16_t wSuiteMask;
  std::uint8_t wProductType;
  std::uint8_t wReserved;
};

// Adds the comparison `condition` for the field `typeMask` to a condition mask.
PLAT_API std::uint64_t VerSetConditionMask(std::uint64_t conditionMask, DWORD typeMask,
                                           std::uint8_t condition);
// TRUE when the running system meets every condition of `conditionMask` for the fields named
// in `typeMask`, compared with the values in `info`.
PLAT_API BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask,
                                 std::uint64_t conditionMask);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
