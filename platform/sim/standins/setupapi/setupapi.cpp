// setupapi.dll stand-in: the simulated world's setup devices (sim/Wlan.h: SetupDeviceConfig,
// and the network function of the phone's USB tethering). The four functions the product
// calls, by the system's names, passed to the world's; a failure's code is carried over into
// the thread's last error, where the system leaves it. Under Wine the device list holds the
// machine's own devices, never the phone.
#define _SETUPAPI_  // the functions are defined here, not imported
#include <windows.h>
#include <setupapi.h>

#include "StandIn.h"
#include "plat/SetupApi.h"

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                                     DWORD Flags) {
  HDEVINFO list = plat::SetupDiGetClassDevsW(reinterpret_cast<const plat::GUID*>(ClassGuid),
                                             reinterpret_cast<const plat::WCHAR*>(Enumerator),
                                             hwndParent, Flags);
  standin::PassLastError();
  return list;
}

WINBOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                     PSP_DEVINFO_DATA DeviceInfoData) {
  BOOL found = plat::SetupDiEnumDeviceInfo(DeviceInfoSet, MemberIndex,
                                           reinterpret_cast<plat::PSP_DEVINFO_DATA>(DeviceInfoData));
  standin::PassLastError();
  return found;
}

WINBOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet,
                                                 PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                                 PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                 DWORD PropertyBufferSize, PDWORD RequiredSize) {
  BOOL read = plat::SetupDiGetDeviceRegistryPropertyW(
      DeviceInfoSet, reinterpret_cast<plat::PSP_DEVINFO_DATA>(DeviceInfoData), Property,
      reinterpret_cast<plat::DWORD*>(PropertyRegDataType), PropertyBuffer, PropertyBufferSize,
      reinterpret_cast<plat::DWORD*>(RequiredSize));
  standin::PassLastError();
  return read;
}

WINBOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  BOOL destroyed = plat::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
  standin::PassLastError();
  return destroyed;
}

}  // extern "C"
