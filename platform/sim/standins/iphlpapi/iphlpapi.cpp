// iphlpapi.dll stand-in: the IPv4 adapters and the IP interface change notifications of the
// simulated world (sim/Wlan.h: its IP adapters and the phone's USB tethering; sim/Network.h:
// ChangeIpInterface). The three functions the product calls, by the system's names, passed to
// the world's. Under Wine, GetAdaptersInfo lists the machine's own adapters (no Wi-Fi, no
// phone) and NotifyIpInterfaceChange never calls back.
//
// The callback the caller registers has the system's type; the world calls it with a row in the
// system's layout (MIB_IPINTERFACE_ROW) and the one calling convention of x64, so it is handed
// to the world as it is.
#include <winsock2.h>
#include <ws2tcpip.h>  // the IP types netioapi.h needs
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "StandIn.h"
#include "plat/IpHlpApi.h"
#include "plat/NetIoApi.h"

extern "C" {

ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  return plat::GetAdaptersInfo(reinterpret_cast<plat::PIP_ADAPTER_INFO>(AdapterInfo),
                               reinterpret_cast<plat::ULONG*>(SizePointer));
}

NETIO_STATUS WINAPI NotifyIpInterfaceChange(ADDRESS_FAMILY Family,
                                            PIPINTERFACE_CHANGE_CALLBACK Callback,
                                            PVOID CallerContext, BOOLEAN InitialNotification,
                                            HANDLE* NotificationHandle) {
  return plat::NotifyIpInterfaceChange(
      Family, reinterpret_cast<plat::PIPINTERFACE_CHANGE_CALLBACK>(Callback), CallerContext,
      InitialNotification, NotificationHandle);
}

NETIO_STATUS WINAPI CancelMibChangeNotify2(HANDLE NotificationHandle) {
  return plat::CancelMibChangeNotify2(NotificationHandle);
}

}  // extern "C"
