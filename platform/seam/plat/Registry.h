// The per-user registry (Win32 registry functions), as the toast identity registration uses
// it: values written and deleted under a sub-key of a root key, and read back.
//
// Each call returns its status as the platform does (an LSTATUS: ERROR_SUCCESS or a Win32
// error code); none of them throws. Sub-key paths use '\' between key names and are
// compared without regard to case, as the platform does. Every call may be made from any
// thread.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

struct HKEY__;
using HKEY = HKEY__*;
using LSTATUS = std::int32_t;

// The predefined root keys. As the system's, each is a 32-bit LONG widened with its sign to
// pointer size (0xFFFFFFFF80000001 on 64-bit Windows), so they can be handed to the system.
inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000000u)));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Type restrictions of RegGetValueW.
constexpr DWORD RRF_RT_REG_SZ = 0x00000002u;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010u;
constexpr DWORD RRF_RT_ANY = 0x0000FFFFu;

// Status codes of the registry calls.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// Sets the value `valueName` (null or empty: the key's default value) of `subKey` under
// `root`, creating the key and its parents as needed. `data` holds `size` bytes; for REG_SZ
// that is the UTF-16 text with its terminating NUL, 2 x (length + 1) bytes.
PLAT_API LSTATUS RegSetKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName,
                                 DWORD type, const void* data, DWORD size);

// Deletes the value `valueName` of `subKey` under `root`. ERROR_FILE_NOT_FOUND when the key or
// the value does not exist.
PLAT_API LSTATUS RegDeleteKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName);

// Reads the value `valueName` of `subKey` under `root`. `flags` restricts the types accepted
// (RRF_RT_*; ERROR_UNSUPPORTED_TYPE otherwise). `type` (may be null) receives the value's
// type. With `data` null, `*size` receives the size needed; with a buffer too small,
// ERROR_MORE_DATA and `*size` the size needed.
PLAT_API LSTATUS RegGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName,
                              DWORD flags, DWORD* type, void* data, DWORD* size);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
