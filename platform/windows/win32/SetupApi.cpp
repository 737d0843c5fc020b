// SetupAPI (plat/SetupApi.h) on the system's: SP_DEVINFO_DATA has the system's layout
// (seam_layout_tests).
#include "win32/SystemHeaders.h"

#include "plat/SetupApi.h"

namespace plat {

// On failure the system returns INVALID_HANDLE_VALUE, not null, so a caller that tests for null
// takes a failed call for a device set. A valid set belongs to the caller until
// SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, const WCHAR* Enumerator, HWND hwndParent,
                              DWORD Flags) {
  return ::SetupDiGetClassDevsW(reinterpret_cast<const ::GUID*>(ClassGuid),
                                reinterpret_cast<PCWSTR>(Enumerator),
                                static_cast<::HWND>(hwndParent), Flags);
}

// The caller sets cbSize in DeviceInfoData before the call, or the system rejects it. MemberIndex
// counts from 0 until the call returns FALSE with ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData) {
  return ::SetupDiEnumDeviceInfo(DeviceInfoSet, MemberIndex,
                                 reinterpret_cast<::PSP_DEVINFO_DATA>(DeviceInfoData));
}

// PropertyBufferSize is in bytes, also for text: 10 UTF-16 units need 20. When the buffer is too
// small the call fails with ERROR_INSUFFICIENT_BUFFER and RequiredSize tells the size for a second
// call.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, DWORD* PropertyRegDataType,
                                       BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       DWORD* RequiredSize) {
  return ::SetupDiGetDeviceRegistryPropertyW(
      DeviceInfoSet, reinterpret_cast<::PSP_DEVINFO_DATA>(DeviceInfoData), Property,
      reinterpret_cast<PDWORD>(PropertyRegDataType), PropertyBuffer, PropertyBufferSize,
      reinterpret_cast<PDWORD>(RequiredSize));
}

// Ends the set, so the SP_DEVINFO_DATA elements enumerated from it must not be used with it
// afterwards.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  return ::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
}

}  // namespace plat
