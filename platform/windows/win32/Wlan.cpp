// Native Wifi (plat/Wlan.h) on the system's wlanapi.dll. The seam's structures have the system's
// layout (seam_layout_tests), so each call is the system's function typed with the seam's
// structures. wlanapi.dll is looked up at first use (win32/SystemLibrary.h): without it, as on
// Windows Server without the wireless feature, the WLAN service is "not active" (1062), the
// answer the library has for a PC whose Wi-Fi cannot be used, and no handle ever exists.
#include "win32/SystemHeaders.h"

#include "plat/Wlan.h"
#include "win32/SystemLibrary.h"

namespace plat {
namespace {

// The cast behind this is unchecked: a Function type that differs from the real export still
// compiles and then corrupts the call.
template <class Function>
Function Wlan(const char* name) {
  return winplat::SystemFunctionAs<Function>(winplat::SystemLibrary::Wlan, name);
}

// Each function is looked up once; a null pointer means the system has no wlanapi.dll.
#define NATIVEAPI_WLAN_FUNCTION(name, ...) \
  using name##Function = DWORD(WINAPI*)(__VA_ARGS__); \
  name##Function name##Pointer() {                    \
    static const name##Function f = Wlan<name##Function>(#name); \
    return f;                                          \
  }

// The name is used three times: WlanOpenHandle yields the type WlanOpenHandleFunction, the
// accessor WlanOpenHandlePointer() and the export text "WlanOpenHandle". It must therefore be
// spelled exactly as the DLL exports it. The static inside each accessor is initialised once even
// when several threads arrive together, and it keeps a null result as well.
NATIVEAPI_WLAN_FUNCTION(WlanOpenHandle, DWORD, PVOID, DWORD*, HANDLE*)
NATIVEAPI_WLAN_FUNCTION(WlanCloseHandle, HANDLE, PVOID)
NATIVEAPI_WLAN_FUNCTION(WlanEnumInterfaces, HANDLE, PVOID, PWLAN_INTERFACE_INFO_LIST*)
NATIVEAPI_WLAN_FUNCTION(WlanQueryInterface, HANDLE, const GUID*, WLAN_INTF_OPCODE, PVOID, DWORD*,
                        PVOID*, PWLAN_OPCODE_VALUE_TYPE)
NATIVEAPI_WLAN_FUNCTION(WlanSetInterface, HANDLE, const GUID*, WLAN_INTF_OPCODE, DWORD,
                        const PVOID, PVOID)
NATIVEAPI_WLAN_FUNCTION(WlanScan, HANDLE, const GUID*, const DOT11_SSID*, const WLAN_RAW_DATA*,
                        PVOID)
NATIVEAPI_WLAN_FUNCTION(WlanGetAvailableNetworkList, HANDLE, const GUID*, DWORD, PVOID,
                        PWLAN_AVAILABLE_NETWORK_LIST*)
NATIVEAPI_WLAN_FUNCTION(WlanSetProfile, HANDLE, const GUID*, DWORD, const WCHAR*, const WCHAR*,
                        BOOL, PVOID, DWORD*)
NATIVEAPI_WLAN_FUNCTION(WlanGetProfileList, HANDLE, const GUID*, PVOID, PWLAN_PROFILE_INFO_LIST*)
NATIVEAPI_WLAN_FUNCTION(WlanDeleteProfile, HANDLE, const GUID*, const WCHAR*, PVOID)
NATIVEAPI_WLAN_FUNCTION(WlanConnect, HANDLE, const GUID*, const WLAN_CONNECTION_PARAMETERS*, PVOID)
NATIVEAPI_WLAN_FUNCTION(WlanDisconnect, HANDLE, const GUID*, PVOID)

#undef NATIVEAPI_WLAN_FUNCTION

// Without wlanapi.dll there is no session, so every call on a handle finds none.
constexpr DWORD kNoHandle = ERROR_INVALID_HANDLE;

}  // namespace

// Without the function neither output is written, so the caller must go by the return value before
// it reads phClientHandle. This is the one call here that answers ERROR_SERVICE_NOT_ACTIVE, since
// it takes no handle that could be invalid.
DWORD WlanOpenHandle(DWORD dwClientVersion, PVOID pReserved, DWORD* pdwNegotiatedVersion,
                     HANDLE* phClientHandle) {
  auto f = WlanOpenHandlePointer();
  if (!f) return ERROR_SERVICE_NOT_ACTIVE;
  return f(dwClientVersion, pReserved, pdwNegotiatedVersion, phClientHandle);
}

// The accessor is also null when the DLL loads but lacks this export; the fallback is the same in
// both cases.
DWORD WlanCloseHandle(HANDLE hClientHandle, PVOID pReserved) {
  auto f = WlanCloseHandlePointer();
  return f ? f(hClientHandle, pReserved) : kNoHandle;
}

// On success the system allocates the list and the caller releases it with WlanFreeMemory. On the
// fallback path ppInterfaceList keeps whatever it held before.
DWORD WlanEnumInterfaces(HANDLE hClientHandle, PVOID pReserved,
                         PWLAN_INTERFACE_INFO_LIST* ppInterfaceList) {
  auto f = WlanEnumInterfacesPointer();
  return f ? f(hClientHandle, pReserved, ppInterfaceList) : kNoHandle;
}

// OpCode decides what type ppData points to, so the caller checks pdwDataSize before casting. The
// block is the system's allocation and goes back through WlanFreeMemory.
DWORD WlanQueryInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid, WLAN_INTF_OPCODE OpCode,
                         PVOID pReserved, DWORD* pdwDataSize, PVOID* ppData,
                         PWLAN_OPCODE_VALUE_TYPE pWlanOpcodeValueType) {
  auto f = WlanQueryInterfacePointer();
  return f ? f(hClientHandle, pInterfaceGuid, OpCode, pReserved, pdwDataSize, ppData,
               pWlanOpcodeValueType)
           : kNoHandle;
}

// Here the data stays the caller's and its size is passed by value, unlike in the query. `const
// PVOID` makes the pointer constant, not the bytes behind it.
DWORD WlanSetInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid, WLAN_INTF_OPCODE OpCode,
                       DWORD dwDataSize, const PVOID pData, PVOID pReserved) {
  auto f = WlanSetInterfacePointer();
  return f ? f(hClientHandle, pInterfaceGuid, OpCode, dwDataSize, pData, pReserved) : kNoHandle;
}

// Success means only that the scan was requested; the system goes on scanning after the return, so
// a network list read at once may still be the old one.
DWORD WlanScan(HANDLE hClientHandle, const GUID* pInterfaceGuid, const DOT11_SSID* pDot11Ssid,
               const WLAN_RAW_DATA* pIeData, PVOID pReserved) {
  auto f = WlanScanPointer();
  return f ? f(hClientHandle, pInterfaceGuid, pDot11Ssid, pIeData, pReserved) : kNoHandle;
}

// The list is a single allocation with its entries inside it, so one WlanFreeMemory releases
// everything, and entries needed later must be copied out first.
DWORD WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                                  PVOID pReserved,
                                  PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList) {
  auto f = WlanGetAvailableNetworkListPointer();
  return f ? f(hClientHandle, pInterfaceGuid, dwFlags, pReserved, ppAvailableNetworkList)
           : kNoHandle;
}

// The fallback leaves pdwReasonCode unwritten, so a caller that logs the reason should initialise
// it.
DWORD WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                     const WCHAR* strProfileXml, const WCHAR* strAllUserProfileSecurity,
                     BOOL bOverwrite, PVOID pReserved, DWORD* pdwReasonCode) {
  auto f = WlanSetProfilePointer();
  return f ? f(hClientHandle, pInterfaceGuid, dwFlags, strProfileXml, strAllUserProfileSecurity,
               bOverwrite, pReserved, pdwReasonCode)
           : kNoHandle;
}

// The profile list is owned by the caller on success, as with the other lists, and is freed with
// WlanFreeMemory.
DWORD WlanGetProfileList(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved,
                         PWLAN_PROFILE_INFO_LIST* ppProfileList) {
  auto f = WlanGetProfileListPointer();
  return f ? f(hClientHandle, pInterfaceGuid, pReserved, ppProfileList) : kNoHandle;
}

// Profiles belong to an interface, so a name is removed only from the one pInterfaceGuid names.
DWORD WlanDeleteProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                        const WCHAR* strProfileName, PVOID pReserved) {
  auto f = WlanDeleteProfilePointer();
  return f ? f(hClientHandle, pInterfaceGuid, strProfileName, pReserved) : kNoHandle;
}

// The system connects asynchronously: ERROR_SUCCESS says that the attempt was started, not that
// the link is up. The outcome has to be learned separately.
DWORD WlanConnect(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                  const WLAN_CONNECTION_PARAMETERS* pConnectionParameters, PVOID pReserved) {
  auto f = WlanConnectPointer();
  return f ? f(hClientHandle, pInterfaceGuid, pConnectionParameters, pReserved) : kNoHandle;
}

DWORD WlanDisconnect(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved) {
  auto f = WlanDisconnectPointer();
  return f ? f(hClientHandle, pInterfaceGuid, pReserved) : kNoHandle;
}

// Must be given only memory that the WLAN functions above handed out, since it has to return to
// the allocator it came from.
void WlanFreeMemory(PVOID pMemory) {
  using Function = VOID(WINAPI*)(PVOID);
  // Looked up by hand because the macro above fixes the result type to DWORD, while this function
  // returns nothing.
  static const Function f = Wlan<Function>("WlanFreeMemory");
  // Null is skipped, so a caller may free a pointer it initialised to null even if the call that
  // should have filled it failed. When the DLL is absent no block can have been allocated, so
  // doing nothing leaks nothing.
  if (f && pMemory) f(pMemory);
}

}  // namespace plat
