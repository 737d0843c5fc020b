// IP Helper (iphlpapi.h / iptypes.h) as the library uses it: the IPv4 adapter list of
// GetAdaptersInfo; and the text-to-address conversion of Winsock (ws2tcpip.h) that goes with it.
//
// Calls return their result code and never throw. On Windows
// the names, layouts and values below are the system's own (tests/test_seam_layout.cpp
// compares them with the system's headers in the Windows build), so the Windows platform
// passes them through.
#pragma once

#include <cstdint>
#include <ctime>

#include "plat/NetIoApi.h"  // the address families, as iphlpapi.h has them
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

constexpr DWORD MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr DWORD MAX_ADAPTER_NAME_LENGTH = 256;
constexpr DWORD MAX_ADAPTER_ADDRESS_LENGTH = 8;

// Adapter types (IP_ADAPTER_INFO::Type; ipifcons.h).
constexpr UINT MIB_IF_TYPE_OTHER = 1;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;  // also USB network adapters (Remote NDIS)
constexpr UINT MIB_IF_TYPE_TOKENRING = 9;
constexpr UINT MIB_IF_TYPE_PPP = 23;
constexpr UINT MIB_IF_TYPE_LOOPBACK = 24;
constexpr UINT MIB_IF_TYPE_SLIP = 28;
constexpr UINT IF_TYPE_IEEE80211 = 71;  // Wi-Fi

// Result codes of GetAdaptersInfo besides ERROR_SUCCESS, ERROR_INVALID_PARAMETER (87),
// ERROR_NOT_SUPPORTED (50) and ERROR_NOT_ENOUGH_MEMORY (8) of plat/Types.h.
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;  // *SizePointer now holds the size needed
constexpr DWORD ERROR_NO_DATA = 232;          // the PC has no IPv4 adapter

// A dotted IPv4 text, NUL-terminated ("192.168.43.1").
struct IP_ADDRESS_STRING {
  char String[4 * 4];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

// One entry of an address list; the first entry is inside IP_ADAPTER_INFO, further ones are
// chained through Next (null at the end).
struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};
using PIP_ADDR_STRING = IP_ADDR_STRING*;

// One IPv4 adapter. An adapter without an address shows "0.0.0.0" as its address (and its
// gateway), never an empty list.
struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];          // "{GUID}"
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];   // NUL-terminated
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  std::time_t LeaseObtained;
  std::time_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// Fills AdapterInfo (a caller buffer of *SizePointer bytes) with the chain of IPv4 adapters;
// every entry and list node lives inside that buffer. ERROR_BUFFER_OVERFLOW when the buffer
// is too small (or null), with *SizePointer set to the size needed; ERROR_INVALID_PARAMETER
// when SizePointer is null; ERROR_NO_DATA when there is no adapter.
PLAT_API ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer);

// ---- Winsock address text ---------------------------------------------------------------------

// The binary form of an IPv4 address, in network byte order.
struct IN_ADDR {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};

// 1 and the address in *pAddrBuf when pszAddrString is one dotted IPv4 address ("a.b.c.d",
// decimal 0..255 each); 0 when it is not; -1 (WSAEAFNOSUPPORT) for a family other than AF_INET.
PLAT_API int inet_pton(int Family, const char* pszAddrString, void* pAddrBuf);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
