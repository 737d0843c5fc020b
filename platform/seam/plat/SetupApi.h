// SetupAPI (setupapi.h) as the library uses it: the list of present devices and their
// registry properties (hardware id, friendly name). CLSIDFromString, which turns a device
// setup class text into its GUID, is COM's: plat/Com.h.
//
// The SetupDi calls return TRUE/FALSE (or a handle) and set the thread's last error
// (GetLastError(), plat/Win32.h), as the platform does; none of them throws. On Windows
// the names, layouts and values below are the system's own (tests/test_seam_layout.cpp
// compares them with the system's headers in the Windows build), so the Windows platform
// passes them through.
#pragma once

#include <cstdint>

#include "plat/Com.h"
#include "plat/Foundation.h"
#include "plat/Registry.h"
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

// A device information set; INVALID_HANDLE_VALUE when SetupDiGetClassDevsW fails.
using HDEVINFO = PVOID;

// Flags of SetupDiGetClassDevsW.
constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;     // only devices present now
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;  // every setup class: ClassGuid is ignored
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// Properties of SetupDiGetDeviceRegistryPropertyW.
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;    // REG_SZ
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;    // REG_MULTI_SZ, most specific id first
constexpr DWORD SPDRP_COMPATIBLEIDS = 0x00000002; // REG_MULTI_SZ
constexpr DWORD SPDRP_SERVICE = 0x00000004;
constexpr DWORD SPDRP_CLASS = 0x00000007;         // REG_SZ, e.g. "Net"
constexpr DWORD SPDRP_CLASSGUID = 0x00000008;     // REG_SZ, "{4D36E972-...}"
constexpr DWORD SPDRP_DRIVER = 0x00000009;
constexpr DWORD SPDRP_MFG = 0x0000000B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;  // REG_SZ; not every device has one

// The registry data types reported in *PropertyRegDataType (REG_SZ, REG_MULTI_SZ) are those
// of plat/Registry.h.

// Last errors of the SetupDi calls besides ERROR_INSUFFICIENT_BUFFER (122, plat/Win32.h),
// ERROR_INVALID_HANDLE (6), ERROR_INVALID_PARAMETER (87) and ERROR_NO_MORE_ITEMS (259, index
// past the last device) of plat/Types.h.
constexpr DWORD ERROR_INVALID_DATA = 13;         // the device has no such property
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784; // SP_DEVINFO_DATA::cbSize is wrong

// One device of a set. Set cbSize to sizeof(SP_DEVINFO_DATA) before passing it in.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;  // the device's setup class
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

// The devices of a setup class (or of all classes with DIGCF_ALLCLASSES). Enumerator and
// hwndParent may be null. Release the set with SetupDiDestroyDeviceInfoList.
PLAT_API HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, const WCHAR* Enumerator,
                                       HWND hwndParent, DWORD Flags);
// The device at MemberIndex (from 0); FALSE with ERROR_NO_MORE_ITEMS past the last one.
PLAT_API BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                    PSP_DEVINFO_DATA DeviceInfoData);
// One registry property of a device. Sizes are in bytes, texts UTF-16 with their NULs (a
// REG_MULTI_SZ ends with two). When the buffer is null or too small: FALSE with
// ERROR_INSUFFICIENT_BUFFER and *RequiredSize set; when the device lacks the property: FALSE
// with ERROR_INVALID_DATA. PropertyRegDataType and RequiredSize may be null.
PLAT_API BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet,
                                                PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                                DWORD* PropertyRegDataType, BYTE* PropertyBuffer,
                                                DWORD PropertyBufferSize, DWORD* RequiredSize);
PLAT_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
