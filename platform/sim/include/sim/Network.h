// Control API: the networks the simulated PC is on (the Network List Manager's view) and its
// IP interfaces (IP Helper's change notifications). docs/sim-network.md describes them.
//
// Changes raise the platform's events as the system does: on platform worker threads, one at
// a time and in the order the changes were made, to every INetworkEvents sink advised at the
// time of the change; IP interface changes call every NotifyIpInterfaceChange registration of
// the matching address family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// NLM_CONNECTIVITY bits.
constexpr std::int32_t kIpv4NoTraffic = 0x1;
constexpr std::int32_t kIpv6NoTraffic = 0x2;
constexpr std::int32_t kIpv4Subnet = 0x10;
constexpr std::int32_t kIpv4LocalNetwork = 0x20;
constexpr std::int32_t kIpv4Internet = 0x40;
constexpr std::int32_t kIpv6Subnet = 0x100;
constexpr std::int32_t kIpv6LocalNetwork = 0x200;
constexpr std::int32_t kIpv6Internet = 0x400;

// NLM_NETWORK_CATEGORY and NLM_DOMAIN_TYPE values.
constexpr std::int32_t kCategoryPublic = 0;
constexpr std::int32_t kCategoryPrivate = 1;
constexpr std::int32_t kCategoryDomainAuthenticated = 2;
constexpr std::int32_t kNonDomainNetwork = 0;
constexpr std::int32_t kDomainNetwork = 1;
constexpr std::int32_t kDomainAuthenticated = 2;

// A network as the Network List Manager sees it. It is connected (GetNetworks with
// NLM_ENUM_NETWORK_CONNECTED lists it) while its connectivity has a subnet, local network or
// internet bit; it is connected to the internet while it has an internet bit.
struct SIM_API NetworkConfig {
  // Registry-form GUID with braces, "{6C1D1A0E-0000-4000-8000-000000000001}"; empty: the
  // world makes one.
  std::string id;
  std::string name = "Network";  // UTF-8
  std::int32_t connectivity = kIpv4Internet | kIpv4LocalNetwork;
  std::int32_t category = kCategoryPrivate;
  std::int32_t domainType = kNonDomainNetwork;
  // get_IsConnectedToInternet's value is the platform's VARIANT_TRUE (-1); false here makes
  // the network report 1 instead (a boolean that is true but not VARIANT_TRUE).
  bool internetIsVariantTrue = true;
};

// The default world has one network, "Home" (id {6C1D1A0E-0000-4000-8000-000000000001}),
// private, not a domain network, with IPv4 internet and local connectivity (0x60).
SIM_API std::vector<NetworkConfig> Networks();

// Adds a network (NetworkAdded, then NetworkConnectivityChanged with its connectivity when
// that is not 0) and returns its id.
SIM_API std::string AddNetwork(const NetworkConfig& config);
// The network goes away: NetworkConnectivityChanged with 0 if it had connectivity, then
// NetworkDeleted. False for an unknown id.
SIM_API bool RemoveNetwork(const std::string& id);
// Removes every network without raising anything (a clean slate for a test or a scene).
SIM_API void ClearNetworks();
// New connectivity bits: NetworkConnectivityChanged with them (also when unchanged).
SIM_API bool SetNetworkConnectivity(const std::string& id, std::int32_t connectivity);
// New category: NetworkPropertyChanged with NLM_NETWORK_PROPERTY_CHANGE_CATEGORY_VALUE (0x10).
SIM_API bool SetNetworkCategory(const std::string& id, std::int32_t category);
SIM_API bool SetNetworkDomainType(const std::string& id, std::int32_t domainType);

// Raises one event as given, whatever the networks are (for events the system sends that
// the world's changes would not: other property bits, odd connectivity values).
SIM_API void RaiseNetworkConnectivityChanged(const std::string& id, std::int32_t connectivity);
SIM_API void RaiseNetworkPropertyChanged(const std::string& id, std::int32_t flags);

// INetworkEvents sinks advised now, and Network List Managers alive now.
SIM_API std::size_t NetworkEventSinks();
SIM_API std::size_t NetworkListManagers();

// ---- IP interfaces -----------------------------------------------------------------------

// MIB_NOTIFICATION_TYPE values.
constexpr std::int32_t kMibParameterNotification = 0;
constexpr std::int32_t kMibAddInstance = 1;
constexpr std::int32_t kMibDeleteInstance = 2;

// An IP interface changes: every registration for `family` (2 IPv4, 23 IPv6; registrations for
// AF_UNSPEC hear both) is called once with a row of that interface. Returns how many
// registrations were called.
SIM_API int ChangeIpInterface(std::uint32_t interfaceIndex,
                              std::int32_t notificationType = kMibParameterNotification,
                              std::uint16_t family = 2);

// NotifyIpInterfaceChange registrations alive now.
SIM_API std::size_t IpInterfaceRegistrations();

}  // namespace sim
