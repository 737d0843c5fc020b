// wlanapi.dll stand-in: Native Wifi over the simulated world's Wi-Fi (sim/Wlan.h). Every function
// the product calls, by the system's name, passed to the world's: the structures the service
// hands out are the world's, in the system's layout, and go back to it through WlanFreeMemory.
// Under Wine the WLAN service has no interface at all; this gives the product the PC, the
// networks and the phone's hotspot of the world instead.
#include <windows.h>
#include <wlanapi.h>

#include "StandIn.h"
#include "plat/Wlan.h"

namespace {

const plat::GUID* Guid(const GUID* guid) { return reinterpret_cast<const plat::GUID*>(guid); }

}  // namespace

extern "C" {

DWORD WINAPI WlanOpenHandle(DWORD dwClientVersion, PVOID pReserved, PDWORD pdwNegotiatedVersion,
                            PHANDLE phClientHandle) {
  return plat::WlanOpenHandle(dwClientVersion, pReserved,
                              reinterpret_cast<plat::DWORD*>(pdwNegotiatedVersion), phClientHandle);
}

DWORD WINAPI WlanCloseHandle(HANDLE hClientHandle, PVOID pReserved) {
  return plat::WlanCloseHandle(hClientHandle, pReserved);
}

DWORD WINAPI WlanEnumInterfaces(HANDLE hClientHandle, PVOID pReserved,
                                PWLAN_INTERFACE_INFO_LIST* ppInterfaceList) {
  return plat::WlanEnumInterfaces(hClientHandle, pReserved,
                                  reinterpret_cast<plat::PWLAN_INTERFACE_INFO_LIST*>(ppInterfaceList));
}

DWORD WINAPI WlanQueryInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                WLAN_INTF_OPCODE OpCode, PVOID pReserved, PDWORD pdwDataSize,
                                PVOID* ppData, PWLAN_OPCODE_VALUE_TYPE pWlanOpcodeValueType) {
  return plat::WlanQueryInterface(
      hClientHandle, Guid(pInterfaceGuid), static_cast<plat::WLAN_INTF_OPCODE>(OpCode), pReserved,
      reinterpret_cast<plat::DWORD*>(pdwDataSize), ppData,
      reinterpret_cast<plat::PWLAN_OPCODE_VALUE_TYPE>(pWlanOpcodeValueType));
}

DWORD WINAPI WlanSetInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                              WLAN_INTF_OPCODE OpCode, DWORD dwDataSize, const PVOID pData,
                              PVOID pReserved) {
  return plat::WlanSetInterface(hClientHandle, Guid(pInterfaceGuid),
                                static_cast<plat::WLAN_INTF_OPCODE>(OpCode), dwDataSize, pData,
                                pReserved);
}

DWORD WINAPI WlanScan(HANDLE hClientHandle, const GUID* pInterfaceGuid, const PDOT11_SSID pDot11Ssid,
                      const PWLAN_RAW_DATA pIeData, PVOID pReserved) {
  return plat::WlanScan(hClientHandle, Guid(pInterfaceGuid),
                        reinterpret_cast<const plat::DOT11_SSID*>(pDot11Ssid),
                        reinterpret_cast<const plat::WLAN_RAW_DATA*>(pIeData), pReserved);
}

DWORD WINAPI WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                         DWORD dwFlags, PVOID pReserved,
                                         PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList) {
  return plat::WlanGetAvailableNetworkList(
      hClientHandle, Guid(pInterfaceGuid), dwFlags, pReserved,
      reinterpret_cast<plat::PWLAN_AVAILABLE_NETWORK_LIST*>(ppAvailableNetworkList));
}

DWORD WINAPI WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                            LPCWSTR strProfileXml, LPCWSTR strAllUserProfileSecurity,
                            WINBOOL bOverwrite, PVOID pReserved, DWORD* pdwReasonCode) {
  return plat::WlanSetProfile(hClientHandle, Guid(pInterfaceGuid), dwFlags,
                              reinterpret_cast<const plat::WCHAR*>(strProfileXml),
                              reinterpret_cast<const plat::WCHAR*>(strAllUserProfileSecurity),
                              bOverwrite, pReserved, reinterpret_cast<plat::DWORD*>(pdwReasonCode));
}

DWORD WINAPI WlanGetProfileList(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved,
                                PWLAN_PROFILE_INFO_LIST* ppProfileList) {
  return plat::WlanGetProfileList(hClientHandle, Guid(pInterfaceGuid), pReserved,
                                  reinterpret_cast<plat::PWLAN_PROFILE_INFO_LIST*>(ppProfileList));
}

DWORD WINAPI WlanDeleteProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                               LPCWSTR strProfileName, PVOID pReserved) {
  return plat::WlanDeleteProfile(hClientHandle, Guid(pInterfaceGuid),
                                 reinterpret_cast<const plat::WCHAR*>(strProfileName), pReserved);
}

DWORD WINAPI WlanConnect(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                         const PWLAN_CONNECTION_PARAMETERS pConnectionParameters, PVOID pReserved) {
  return plat::WlanConnect(
      hClientHandle, Guid(pInterfaceGuid),
      reinterpret_cast<const plat::WLAN_CONNECTION_PARAMETERS*>(pConnectionParameters), pReserved);
}

DWORD WINAPI WlanDisconnect(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved) {
  return plat::WlanDisconnect(hClientHandle, Guid(pInterfaceGuid), pReserved);
}

VOID WINAPI WlanFreeMemory(PVOID pMemory) { plat::WlanFreeMemory(pMemory); }

}  // extern "C"
