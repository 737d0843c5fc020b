// The platform seam: the Windows services as the library uses them.
//
// Everything the library logic needs from the operating system is declared under
// platform/seam/plat/ in the platform's own shape: the same operations, argument meanings,
// results, statuses and error codes. Two implementations exist: the simulated world
// (platform/sim) and the real Windows platform (platform/windows), which passes the calls to
// the system where the seam's layout is the system's and adapts them where it is not (each
// header says which). Every seam header compiles beside the system's headers, in either order
// (plat/SystemMacrosOff.h).
//
// This header holds the basic value types shared by every seam header.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "plat/SystemMacrosOff.h"

// The seam's calls are exported by the simulated platform's module (NativeSim.dll on Windows,
// which is built with NATIVESIM_BUILDING) and imported by everything else; the real Windows
// platform (platform/windows/) is linked into the product DLL itself (PLAT_STATIC).
#if defined(PLAT_STATIC)
#define PLAT_API
#elif defined(_WIN32) && defined(NATIVESIM_BUILDING)
#define PLAT_API __declspec(dllexport)
#elif defined(_WIN32)
#define PLAT_API __declspec(dllimport)
#else
#define PLAT_API __attribute__((visibility("default")))
#endif

namespace plat {

using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using HANDLE = void*;

// Fixed-width forms of the Win32 basic types (ULONG is 32 bits on Windows, also on 64-bit).
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using WCHAR = char16_t;
using PVOID = void*;
using HMODULE = void*;
using HWND = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Win32 error codes the seam and the simulation use.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;  // Bluetooth radio search, SetupDi device lists
constexpr DWORD ERROR_CANCELLED = 1223;

// HRESULTs the seam and the simulation use.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000Eu);
constexpr HRESULT E_ILLEGAL_DELEGATE_ASSIGNMENT = static_cast<HRESULT>(0x80000018u);
constexpr HRESULT HRESULT_CANCELED = static_cast<HRESULT>(0x800704C7u);  // ERROR_CANCELLED as HRESULT

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? 0 : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// A platform failure: a failing HRESULT and the platform's message for it (UTF-16).
// Raised by every seam call that fails in the Windows Runtime manner, and by GetResults()
// of an operation that ended in Error or Canceled.
//
// The key function lives in the simulation library so that one type identity is shared by
// every module that throws or catches it.
class PLAT_API hresult_error : public std::exception {
 public:
  hresult_error(HRESULT code, std::u16string message);
  ~hresult_error() override;
  hresult_error(const hresult_error&) = default;
  hresult_error& operator=(const hresult_error&) = default;

  HRESULT code() const noexcept { return code_; }
  const std::u16string& message() const noexcept { return message_; }
  const char* what() const noexcept override;

 private:
  HRESULT code_;
  std::u16string message_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
