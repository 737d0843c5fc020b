// The seam's loader, process and version calls on the system (plat/Module.h, ModulePath.h,
// LibLoader.h, AppModel.h, Version.h).
#include "win32/SystemHeaders.h"

#include <cstdint>

#include "plat/AppModel.h"
#include "plat/LibLoader.h"
#include "plat/Module.h"
#include "plat/ModulePath.h"
#include "plat/Version.h"

namespace plat {

BOOL GetModuleHandleExW(DWORD flags, const char16_t* moduleName, HMODULE* module) {
  return ::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(moduleName),
                              reinterpret_cast<::HMODULE*>(module));
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  return ::GetModuleFileNameW(static_cast<::HMODULE>(module), reinterpret_cast<LPWSTR>(buffer),
                              size);
}

DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer) {
  return ::GetCurrentDirectoryW(size, reinterpret_cast<LPWSTR>(buffer));
}

std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) {
  return ::GetSystemDirectoryW(reinterpret_cast<LPWSTR>(buffer), size);
}

HMODULE LoadLibraryW(const char16_t* path) {
  return ::LoadLibraryW(reinterpret_cast<LPCWSTR>(path));
}

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(static_cast<::HMODULE>(module)); }

FARPROC GetProcAddress(HMODULE module, const char* name) {
  return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), name));
}

// GetCurrentPackageFamilyName (appmodel.h, kernel32 since Windows 8) is not in MinGW-w64's
// headers and import libraries: it is looked up in kernel32 once. Without it the process has no
// package identity, as on a system that has no packages.
std::int32_t GetCurrentPackageFamilyName(std::uint32_t* length, char16_t* name) {
  using Function = LONG(WINAPI*)(UINT32*, PWSTR);
  static const Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetCurrentPackageFamilyName")));
  if (!function) return static_cast<std::int32_t>(APPMODEL_ERROR_NO_PACKAGE);
  return function(reinterpret_cast<UINT32*>(length), reinterpret_cast<PWSTR>(name));
}

std::uint64_t VerSetConditionMask(std::uint64_t conditionMask, DWORD typeMask,
                                  std::uint8_t condition) {
  return ::VerSetConditionMask(conditionMask, typeMask, condition);
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, std::uint64_t conditionMask) {
  return ::VerifyVersionInfoW(reinterpret_cast<::OSVERSIONINFOEXW*>(info), typeMask,
                              conditionMask);
}

}  // namespace plat
