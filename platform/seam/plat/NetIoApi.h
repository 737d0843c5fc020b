// IP Helper's change notifications (netioapi.h) as the library uses them: IP interface change
// notifications with NotifyIpInterfaceChange and their end with CancelMibChangeNotify2.
//
// Calls return a Win32 result code (NO_ERROR, i.e. ERROR_SUCCESS, on success) and never throw.
// On Windows the names, layouts and values below are the system's own (tests/test_seam_layout.cpp
// compares them with the system's headers in the Windows build), so the Windows platform
// passes them through.
//
// Threads: the callback runs on a platform worker thread, one notification at a time per
// registration. CancelMibChangeNotify2 returns only once no callback of that registration
// runs any more, so that the caller may then free the context it registered; it must not be
// called from inside that registration's own callback.
#pragma once

#include <cstdint>

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

using ADDRESS_FAMILY = std::uint16_t;
constexpr ADDRESS_FAMILY AF_UNSPEC = 0;
constexpr ADDRESS_FAMILY AF_INET = 2;
constexpr ADDRESS_FAMILY AF_INET6 = 23;

using BOOLEAN = std::uint8_t;
using NET_IFINDEX = std::uint32_t;

// The locally unique identifier of an interface.
union NET_LUID {
  std::uint64_t Value;
  struct {
    std::uint64_t Reserved : 24;
    std::uint64_t NetLuidIndex : 24;
    std::uint64_t IfType : 16;
  } Info;
};

enum MIB_NOTIFICATION_TYPE : std::int32_t {
  MibParameterNotification = 0,  // a parameter of the interface changed
  MibAddInstance = 1,            // an interface came
  MibDeleteInstance = 2,         // an interface went
  MibInitialNotification = 3,    // the notification asked for at registration
};

// How an interface takes part in router discovery and link-local addressing (nldef.h).
enum NL_ROUTER_DISCOVERY_BEHAVIOR : std::int32_t {
  RouterDiscoveryDisabled = 0,
  RouterDiscoveryEnabled = 1,
  RouterDiscoveryDhcp = 2,
  RouterDiscoveryUnchanged = -1,
};
enum NL_LINK_LOCAL_ADDRESS_BEHAVIOR : std::int32_t {
  LinkLocalAlwaysOff = 0,
  LinkLocalDelayed = 1,
  LinkLocalAlwaysOn = 2,
  LinkLocalUnchanged = -1,
};

// The offloads of an interface: one byte of flag bits (nldef.h).
struct NL_INTERFACE_OFFLOAD_ROD {
  BOOLEAN NlChecksumSupported : 1;
  BOOLEAN NlOptionsSupported : 1;
  BOOLEAN TlDatagramChecksumSupported : 1;
  BOOLEAN TlStreamChecksumSupported : 1;
  BOOLEAN TlStreamOptionsSupported : 1;
  BOOLEAN FastPathCompatible : 1;
  BOOLEAN TlLargeSendOffloadSupported : 1;
  BOOLEAN TlGiantSendOffloadSupported : 1;
};

// Scope levels of the zone indices (SCOPE_LEVEL: 16 entries).
constexpr std::uint32_t ScopeLevelCount = 16;

// The IP parameters of one interface for one address family, in the system's layout (168
// bytes on 64-bit Windows, Connected at offset 156).
struct MIB_IPINTERFACE_ROW {
  ADDRESS_FAMILY Family;
  NET_LUID InterfaceLuid;
  NET_IFINDEX InterfaceIndex;
  std::uint32_t MaxReassemblySize;
  std::uint64_t InterfaceIdentifier;
  std::uint32_t MinRouterAdvertisementInterval;
  std::uint32_t MaxRouterAdvertisementInterval;
  BOOLEAN AdvertisingEnabled;
  BOOLEAN ForwardingEnabled;
  BOOLEAN WeakHostSend;
  BOOLEAN WeakHostReceive;
  BOOLEAN UseAutomaticMetric;
  BOOLEAN UseNeighborUnreachabilityDetection;
  BOOLEAN ManagedAddressConfigurationSupported;
  BOOLEAN OtherStatefulConfigurationSupported;
  BOOLEAN AdvertiseDefaultRoute;
  NL_ROUTER_DISCOVERY_BEHAVIOR RouterDiscoveryBehavior;
  std::uint32_t DadTransmits;
  std::uint32_t BaseReachableTime;
  std::uint32_t RetransmitTime;
  std::uint32_t PathMtuDiscoveryTimeout;
  NL_LINK_LOCAL_ADDRESS_BEHAVIOR LinkLocalAddressBehavior;
  std::uint32_t LinkLocalAddressTimeout;
  std::uint32_t ZoneIndices[ScopeLevelCount];
  std::uint32_t SitePrefixLength;
  std::uint32_t Metric;
  std::uint32_t NlMtu;
  BOOLEAN Connected;
  BOOLEAN SupportsWakeUpPatterns;
  BOOLEAN SupportsNeighborDiscovery;
  BOOLEAN SupportsRouterDiscovery;
  std::uint32_t ReachableTime;
  NL_INTERFACE_OFFLOAD_ROD TransmitOffload;
  NL_INTERFACE_OFFLOAD_ROD ReceiveOffload;
  BOOLEAN DisableDefaultRoutes;
};
static_assert(sizeof(MIB_IPINTERFACE_ROW) == 168, "the system's layout");
using PMIB_IPINTERFACE_ROW = MIB_IPINTERFACE_ROW*;

// Called for each change; `row` (valid only during the call) describes the interface, or is
// null for MibInitialNotification.
using PIPINTERFACE_CHANGE_CALLBACK = void (*)(void* callerContext, PMIB_IPINTERFACE_ROW row,
                                              MIB_NOTIFICATION_TYPE notificationType);

// Registers `callback` for changes of IP interfaces of `family` (AF_INET, AF_INET6 or
// AF_UNSPEC for both), with `callerContext` passed back on every call. With
// initialNotification non-zero the callback is called once soon with MibInitialNotification.
// NO_ERROR and the registration's handle in *notificationHandle; ERROR_INVALID_PARAMETER for
// another family, a null callback or a null handle pointer; ERROR_NOT_ENOUGH_MEMORY.
PLAT_API DWORD NotifyIpInterfaceChange(ADDRESS_FAMILY family, PIPINTERFACE_CHANGE_CALLBACK callback,
                                       void* callerContext, BOOLEAN initialNotification,
                                       HANDLE* notificationHandle);

// Ends a registration; NO_ERROR, or ERROR_INVALID_HANDLE (ERROR_INVALID_PARAMETER for null)
// for a handle that is not one.
PLAT_API DWORD CancelMibChangeNotify2(HANDLE notificationHandle);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
