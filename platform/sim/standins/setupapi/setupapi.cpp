// setupapi.dll stand-in: the simulated world's setup devices (sim/Wlan.h: SetupDeviceConfig,
// and the network function of the phone's USB tethering), for the product's check that a USB
// tethering adapter is the phone maker's. Under Wine the system's device list holds the
// machine's own devices, never the phone.
//
// Unlike the other stand-ins this one is not alone with the product: Wine's own user32 and
// gdi32 look the display devices up through setupapi (Direct3D 9 starts with that), and in a
// program whose setupapi is this DLL they call it too. So each of the product's four functions
// answers by caller: from the world for the product (any module outside the system directory),
// from the system's own setupapi for the system's own DLLs; the functions only those call are
// the system's. The system's setupapi is the prefix's own file, which the suite's fixture keeps
// beside the stand-in as setupapi.system.dll (cmake/wine-prefix.sh). A failure's code is carried
// over into the thread's last error, where the system leaves it.
#define _SETUPAPI_  // the functions are defined here, not imported
#include <windows.h>
#include <setupapi.h>

#include <cwctype>
#include <string>

#include "StandIn.h"
#include "plat/SetupApi.h"

namespace {

// The system's own setupapi, loaded once; null without it (its callers then find no device).
HMODULE SystemSetupApi() {
  static const HMODULE module =
      ::LoadLibraryExW(L"setupapi.system.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module;
}

template <class Function>
Function SystemFunction(const char* name) {
  HMODULE module = SystemSetupApi();
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                : nullptr;
}

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

// Whether the code at `address` belongs to a module of the system directory (one of the
// system's own DLLs) rather than to the product or a test.
bool IsSystemCaller(void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return false;
  }
  wchar_t path[MAX_PATH];
  wchar_t system[MAX_PATH];
  DWORD pathLength = ::GetModuleFileNameW(module, path, MAX_PATH);
  UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
  if (pathLength == 0 || pathLength >= MAX_PATH || systemLength == 0 || systemLength >= MAX_PATH) {
    return false;
  }
  return StartsWithIgnoringCase(path, std::wstring(system) + L"\\");
}

#define STANDIN_CALLER_IS_SYSTEM() IsSystemCaller(__builtin_return_address(0))

}  // namespace

extern "C" {

// ---- The product's functions: the world's for the product, the system's for the system ------

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                                     DWORD Flags) {
  if (STANDIN_CALLER_IS_SYSTEM()) {
    auto f = SystemFunction<decltype(&SetupDiGetClassDevsW)>("SetupDiGetClassDevsW");
    if (!f) {
      ::SetLastError(ERROR_NOT_SUPPORTED);
      return INVALID_HANDLE_VALUE;
    }
    return f(ClassGuid, Enumerator, hwndParent, Flags);
  }
  HDEVINFO list = plat::SetupDiGetClassDevsW(reinterpret_cast<const plat::GUID*>(ClassGuid),
                                             reinterpret_cast<const plat::WCHAR*>(Enumerator),
                                             hwndParent, Flags);
  standin::PassLastError();
  return list;
}

WINBOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                     PSP_DEVINFO_DATA DeviceInfoData) {
  if (STANDIN_CALLER_IS_SYSTEM()) {
    auto f = SystemFunction<decltype(&SetupDiEnumDeviceInfo)>("SetupDiEnumDeviceInfo");
    if (!f) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return f(DeviceInfoSet, MemberIndex, DeviceInfoData);
  }
  BOOL found = plat::SetupDiEnumDeviceInfo(DeviceInfoSet, MemberIndex,
                                           reinterpret_cast<plat::PSP_DEVINFO_DATA>(DeviceInfoData));
  standin::PassLastError();
  return found;
}

WINBOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet,
                                                 PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                                 PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                 DWORD PropertyBufferSize, PDWORD RequiredSize) {
  if (STANDIN_CALLER_IS_SYSTEM()) {
    auto f = SystemFunction<decltype(&SetupDiGetDeviceRegistryPropertyW)>(
        "SetupDiGetDeviceRegistryPropertyW");
    if (!f) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return f(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
             PropertyBufferSize, RequiredSize);
  }
  BOOL read = plat::SetupDiGetDeviceRegistryPropertyW(
      DeviceInfoSet, reinterpret_cast<plat::PSP_DEVINFO_DATA>(DeviceInfoData), Property,
      reinterpret_cast<plat::DWORD*>(PropertyRegDataType), PropertyBuffer, PropertyBufferSize,
      reinterpret_cast<plat::DWORD*>(RequiredSize));
  standin::PassLastError();
  return read;
}

WINBOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (STANDIN_CALLER_IS_SYSTEM()) {
    auto f = SystemFunction<decltype(&SetupDiDestroyDeviceInfoList)>("SetupDiDestroyDeviceInfoList");
    if (!f) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return f(DeviceInfoSet);
  }
  BOOL destroyed = plat::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
  standin::PassLastError();
  return destroyed;
}

// ---- What only the system's own DLLs call: the system's --------------------------------------

HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent) {
  auto f = SystemFunction<decltype(&SetupDiCreateDeviceInfoList)>("SetupDiCreateDeviceInfoList");
  if (!f) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  return f(ClassGuid, hwndParent);
}

WINBOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceInstanceId,
                                      HWND hwndParent, DWORD OpenFlags,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  auto f = SystemFunction<decltype(&SetupDiOpenDeviceInfoW)>("SetupDiOpenDeviceInfoW");
  if (!f) {
    ::SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  return f(DeviceInfoSet, DeviceInstanceId, hwndParent, OpenFlags, DeviceInfoData);
}

WINBOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                         const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                         PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                         PDWORD RequiredSize, DWORD Flags) {
  auto f = SystemFunction<decltype(&SetupDiGetDevicePropertyW)>("SetupDiGetDevicePropertyW");
  if (!f) {
    ::SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return f(DeviceInfoSet, DeviceInfoData, PropertyKey, PropertyType, PropertyBuffer,
           PropertyBufferSize, RequiredSize, Flags);
}

// Wine's own: gdi32's colour profile lookup (GetICMProfileW) asks its setupapi for the display's.
BOOL WINAPI __wine_get_icm_profile(HDC hdc, BOOL allow_default, DWORD* size, WCHAR* filename) {
  using Function = BOOL(WINAPI*)(HDC, BOOL, DWORD*, WCHAR*);
  auto f = SystemFunction<Function>("__wine_get_icm_profile");
  if (!f) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return f(hdc, allow_default, size, filename);
}

}  // extern "C"
