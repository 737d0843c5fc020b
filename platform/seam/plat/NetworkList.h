// The Network List Manager (netlistmgr.h) and COM connection points (ocidl.h) as the library
// uses them: the list manager created with CoCreateInstance (plat/ComBaseApi.h), its connected
// networks with their category, domain type, connectivity and id, and the INetworkEvents
// sink advised on the manager's connection point.
//
// Every method returns an HRESULT and never throws. Out-parameters are set only on success,
// except that interface out-parameters are set to null on failure. The names, values and
// vtables are the system's own (every slot in the system's order, up to the last one the
// library calls), so the Windows platform hands the system's objects to the library as they
// are; the slots the library never calls have a body that answers E_NOTIMPL, so that an
// implementation such as the simulated world leaves them out.
//
// Threads: the manager and its objects may be used from any thread. The manager calls an
// advised sink on its own worker threads, one event at a time, in the order the changes
// happened; an event that is already on its way may still arrive after Unadvise returned.
#pragma once

#include <cstdint>

#include "plat/ComBaseApi.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// The automation boolean: VARIANT_TRUE has every bit set.
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Connectivity of a network: a set of bits. 0 is disconnected.
using NLM_CONNECTIVITY = std::int32_t;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_DISCONNECTED = 0x0000;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x0001;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x0002;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV4_SUBNET = 0x0010;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x0020;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV4_INTERNET = 0x0040;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV6_SUBNET = 0x0100;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x0200;
constexpr NLM_CONNECTIVITY NLM_CONNECTIVITY_IPV6_INTERNET = 0x0400;

// The category (firewall profile) of a network.
using NLM_NETWORK_CATEGORY = std::int32_t;
constexpr NLM_NETWORK_CATEGORY NLM_NETWORK_CATEGORY_PUBLIC = 0x00;
constexpr NLM_NETWORK_CATEGORY NLM_NETWORK_CATEGORY_PRIVATE = 0x01;
constexpr NLM_NETWORK_CATEGORY NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED = 0x02;

// Whether a network is an Active Directory domain network.
using NLM_DOMAIN_TYPE = std::int32_t;
constexpr NLM_DOMAIN_TYPE NLM_DOMAIN_TYPE_NON_DOMAIN_NETWORK = 0x0;
constexpr NLM_DOMAIN_TYPE NLM_DOMAIN_TYPE_DOMAIN_NETWORK = 0x1;
constexpr NLM_DOMAIN_TYPE NLM_DOMAIN_TYPE_DOMAIN_AUTHENTICATED = 0x2;

// Which networks GetNetworks enumerates.
using NLM_ENUM_NETWORK = std::int32_t;
constexpr NLM_ENUM_NETWORK NLM_ENUM_NETWORK_CONNECTED = 0x01;
constexpr NLM_ENUM_NETWORK NLM_ENUM_NETWORK_DISCONNECTED = 0x02;
constexpr NLM_ENUM_NETWORK NLM_ENUM_NETWORK_ALL = 0x03;

// What changed in NetworkPropertyChanged: a set of bits.
using NLM_NETWORK_PROPERTY_CHANGE = std::int32_t;
constexpr NLM_NETWORK_PROPERTY_CHANGE NLM_NETWORK_PROPERTY_CHANGE_CONNECTION = 0x01;
constexpr NLM_NETWORK_PROPERTY_CHANGE NLM_NETWORK_PROPERTY_CHANGE_DESCRIPTION = 0x02;
constexpr NLM_NETWORK_PROPERTY_CHANGE NLM_NETWORK_PROPERTY_CHANGE_NAME = 0x04;
constexpr NLM_NETWORK_PROPERTY_CHANGE NLM_NETWORK_PROPERTY_CHANGE_ICON = 0x08;
constexpr NLM_NETWORK_PROPERTY_CHANGE NLM_NETWORK_PROPERTY_CHANGE_CATEGORY_VALUE = 0x10;

// Failures of the connection point.
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);  // unknown cookie
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);  // sink lacks the interface

// {DCB00C01-570F-4A9B-8D69-199FDBA5723B}
inline constexpr guid CLSID_NetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// {DCB00000-570F-4A9B-8D69-199FDBA5723B}
inline constexpr guid IID_INetworkListManager = {
    0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// {DCB00002-570F-4A9B-8D69-199FDBA5723B}
inline constexpr guid IID_INetwork = {
    0xDCB00002, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// {DCB00003-570F-4A9B-8D69-199FDBA5723B}
inline constexpr guid IID_IEnumNetworks = {
    0xDCB00003, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// {DCB00004-570F-4A9B-8D69-199FDBA5723B}
inline constexpr guid IID_INetworkEvents = {
    0xDCB00004, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// {B196B284-BAB4-101A-B69C-00AA00341D07}
inline constexpr guid IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B286-BAB4-101A-B69C-00AA00341D07}
inline constexpr guid IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Types of the system's methods that the library does not call; only their shape matters.
using BSTR = char16_t*;
using LCID = DWORD;
using DISPID = std::int32_t;
using WORD = std::uint16_t;
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
class IEnumVARIANT;
class IEnumNetworkConnections;
class INetworkConnection;
class IEnumConnectionPoints;
class IEnumConnections;

// The automation part of INetworkListManager, INetwork and IEnumNetworks (oaidl.h). The
// library never calls it; an implementation that does not offer it keeps these defaults.
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
  virtual HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
  virtual HRESULT GetIDsOfNames(REFIID, BSTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
  virtual HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
  }

 protected:
  ~IDispatch() = default;
};

// One network the PC knows. The methods with a body are the system's slots the library does
// not call (E_NOTIMPL unless an implementation offers them).
class INetwork : public IDispatch {
 public:
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT SetName(BSTR) { return E_NOTIMPL; }
  virtual HRESULT GetDescription(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT SetDescription(BSTR) { return E_NOTIMPL; }
  virtual HRESULT GetNetworkId(guid* networkId) = 0;
  virtual HRESULT GetDomainType(NLM_DOMAIN_TYPE* domainType) = 0;
  virtual HRESULT GetNetworkConnections(IEnumNetworkConnections**) { return E_NOTIMPL; }
  virtual HRESULT GetTimeCreatedAndConnected(DWORD*, DWORD*, DWORD*, DWORD*) { return E_NOTIMPL; }
  // VARIANT_TRUE (all bits set) when the network has internet connectivity.
  virtual HRESULT get_IsConnectedToInternet(VARIANT_BOOL* connected) = 0;
  virtual HRESULT get_IsConnected(VARIANT_BOOL* connected) = 0;
  virtual HRESULT GetConnectivity(NLM_CONNECTIVITY* connectivity) = 0;
  virtual HRESULT GetCategory(NLM_NETWORK_CATEGORY* category) = 0;
  virtual HRESULT SetCategory(NLM_NETWORK_CATEGORY) { return E_NOTIMPL; }

 protected:
  ~INetwork() = default;
};

// The networks of one GetNetworks call, as they were then.
class IEnumNetworks : public IDispatch {
 public:
  virtual HRESULT get__NewEnum(IEnumVARIANT**) { return E_NOTIMPL; }
  // Hands out up to `count` networks (counted) into `networks`; S_OK when `count` were handed
  // out, S_FALSE when fewer (none at the end). `fetched` may be null when `count` is 1.
  virtual HRESULT Next(ULONG count, INetwork** networks, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumNetworks**) { return E_NOTIMPL; }

 protected:
  ~IEnumNetworks() = default;
};

// The system's slots up to GetConnectivity (the simulated-profile methods that follow are not
// declared: the library never calls them).
class INetworkListManager : public IDispatch {
 public:
  virtual HRESULT GetNetworks(NLM_ENUM_NETWORK flags, IEnumNetworks** networks) = 0;
  virtual HRESULT GetNetwork(guid networkId, INetwork** network) = 0;
  virtual HRESULT GetNetworkConnections(IEnumNetworkConnections**) { return E_NOTIMPL; }
  virtual HRESULT GetNetworkConnection(guid, INetworkConnection**) { return E_NOTIMPL; }
  virtual HRESULT get_IsConnectedToInternet(VARIANT_BOOL* connected) = 0;
  virtual HRESULT get_IsConnected(VARIANT_BOOL* connected) = 0;
  // The union of the connectivity of every connected network.
  virtual HRESULT GetConnectivity(NLM_CONNECTIVITY* connectivity) = 0;

 protected:
  ~INetworkListManager() = default;
};

// The sink a client implements to hear of network changes. The return values are ignored.
class INetworkEvents : public IUnknown {
 public:
  virtual HRESULT NetworkAdded(guid networkId) = 0;
  virtual HRESULT NetworkDeleted(guid networkId) = 0;
  virtual HRESULT NetworkConnectivityChanged(guid networkId, NLM_CONNECTIVITY newConnectivity) = 0;
  virtual HRESULT NetworkPropertyChanged(guid networkId, NLM_NETWORK_PROPERTY_CHANGE flags) = 0;

 protected:
  ~INetworkEvents() = default;
};

class IConnectionPointContainer;

// One outgoing interface of an object.
class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(guid* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // Asks `sink` for the outgoing interface (QueryInterface) and keeps that reference until
  // Unadvise; the cookie names the connection. CONNECT_E_CANNOTCONNECT when the sink lacks it.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // Ends the connection and releases the sink; CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections**) { return E_NOTIMPL; }

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints**) { return E_NOTIMPL; }
  // The connection point for the outgoing interface `iid` (counted), or CONNECT_E_NOCONNECTION.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
