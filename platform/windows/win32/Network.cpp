// IP Helper (plat/IpHlpApi.h, plat/NetIoApi.h) and Winsock's address text on the system's:
// the structures have the system's layout (seam_layout_tests), so every call passes through.
#include "win32/SystemHeaders.h"

#include "plat/IpHlpApi.h"
#include "plat/NetIoApi.h"

namespace plat {

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer) {
  return ::GetAdaptersInfo(reinterpret_cast<::PIP_ADAPTER_INFO>(AdapterInfo),
                           reinterpret_cast<PULONG>(SizePointer));
}

DWORD NotifyIpInterfaceChange(ADDRESS_FAMILY family, PIPINTERFACE_CHANGE_CALLBACK callback,
                              void* callerContext, BOOLEAN initialNotification,
                              HANDLE* notificationHandle) {
  // The callback's row is the system's MIB_IPINTERFACE_ROW; one calling convention on x64.
  return ::NotifyIpInterfaceChange(family, reinterpret_cast<::PIPINTERFACE_CHANGE_CALLBACK>(callback),
                                   callerContext, initialNotification, notificationHandle);
}

DWORD CancelMibChangeNotify2(HANDLE notificationHandle) {
  return ::CancelMibChangeNotify2(notificationHandle);
}

int inet_pton(int Family, const char* pszAddrString, void* pAddrBuf) {
  return ::inet_pton(Family, pszAddrString, pAddrBuf);
}

}  // namespace plat
