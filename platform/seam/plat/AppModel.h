// Package identity of the calling process (the application model's package queries).
//
// Never throws; may be called from any thread.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

constexpr DWORD APPMODEL_ERROR_NO_PACKAGE = 15700;
// A package family name is at most this many characters, its terminating NUL included.
constexpr std::uint32_t PACKAGE_FAMILY_NAME_MAX_LENGTH = 65;

// The package family name of the calling process. `length` holds the size of `name` in
// characters and receives the length written, or the length needed, both with the
// terminating NUL. Returns ERROR_SUCCESS, APPMODEL_ERROR_NO_PACKAGE when the process has no
// package identity, or ERROR_INSUFFICIENT_BUFFER when `name` is too small.
PLAT_API std::int32_t GetCurrentPackageFamilyName(std::uint32_t* length, char16_t* name);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
