// Native Wifi (the WLAN client API of wlanapi.h / wlantypes.h / windot11.h) as the library uses
// it: the client handle, the interface list, radio state, the visible networks, profiles,
// connect and disconnect, and the memory the service hands out.
//
// Every call returns its result code (ERROR_SUCCESS or a Win32 error code) and never throws.
// Every list or record the service returns through an out-pointer is allocated by the service
// and must be released with WlanFreeMemory, exactly once. Texts are UTF-16 (WCHAR).
//
// On Windows the names, layouts and values below are the system's own (tests/test_seam_layout.cpp
// compares them with the system's headers in the Windows build), so the Windows platform
// passes them through.
#pragma once

#include <cstdint>

#include "plat/Foundation.h"
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// GUIDs in the Win32 layout (guiddef.h); plat::guid has exactly that layout.

// ---- Sizes -----------------------------------------------------------------------------------

constexpr DWORD WLAN_MAX_NAME_LENGTH = 256;     // WCHARs of a profile name or description
constexpr DWORD DOT11_SSID_MAX_LENGTH = 32;     // bytes of an SSID
constexpr DWORD WLAN_MAX_PHY_TYPE_NUMBER = 8;
constexpr DWORD WLAN_MAX_PHY_INDEX = 64;

// Client versions for WlanOpenHandle.
constexpr DWORD WLAN_API_VERSION_1_0 = 0x00000001;  // Windows XP SP2/SP3 clients
constexpr DWORD WLAN_API_VERSION_2_0 = 0x00000002;  // Windows Vista and later

// ---- Error codes the WLAN calls return (winerror.h values) --------------------------------
// ERROR_SUCCESS, ERROR_ACCESS_DENIED (5), ERROR_INVALID_HANDLE (6), ERROR_NOT_ENOUGH_MEMORY (8),
// ERROR_NOT_SUPPORTED (50), ERROR_INVALID_PARAMETER (87) and ERROR_ALREADY_EXISTS (183) are in
// plat/Types.h.

constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;             // the WLAN AutoConfig service is stopped
constexpr DWORD ERROR_NOT_FOUND = 1168;                      // no such interface or profile
constexpr DWORD ERROR_NO_MATCH = 1169;                       // the interface cannot do what the profile asks
constexpr DWORD ERROR_BAD_PROFILE = 1206;                    // the profile is not valid (see the reason code)
constexpr DWORD ERROR_REMOTE_SESSION_LIMIT_EXCEEDED = 1220;  // too many client handles
constexpr DWORD ERROR_INVALID_STATE = 5023;                  // e.g. no current connection to query
// The NIC's radio is off (an NDIS status returned as the result of WlanScan / WlanConnect).
constexpr DWORD ERROR_NDIS_DOT11_POWER_STATE_INVALID = 0x80342002u;

// ---- Basic 802.11 types (wlantypes.h, windot11.h) -----------------------------------------

struct DOT11_SSID {
  ULONG uSSIDLength;                    // 0..32; bytes beyond it are meaningless
  UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];  // not NUL-terminated
};
using PDOT11_SSID = DOT11_SSID*;

using DOT11_MAC_ADDRESS = UCHAR[6];

enum DOT11_BSS_TYPE : std::int32_t {
  dot11_BSS_type_infrastructure = 1,
  dot11_BSS_type_independent = 2,
  dot11_BSS_type_any = 3,
};

enum DOT11_PHY_TYPE : std::int32_t {
  dot11_phy_type_unknown = 0,
  dot11_phy_type_any = 0,
  dot11_phy_type_fhss = 1,
  dot11_phy_type_dsss = 2,
  dot11_phy_type_irbaseband = 3,
  dot11_phy_type_ofdm = 4,    // 802.11a
  dot11_phy_type_hrdsss = 5,  // 802.11b
  dot11_phy_type_erp = 6,     // 802.11g
  dot11_phy_type_ht = 7,      // 802.11n
  dot11_phy_type_vht = 8,     // 802.11ac
  dot11_phy_type_dmg = 9,     // 802.11ad
  dot11_phy_type_he = 10,     // 802.11ax
  dot11_phy_type_eht = 11,    // 802.11be
};

enum DOT11_AUTH_ALGORITHM : std::int32_t {
  DOT11_AUTH_ALGO_80211_OPEN = 1,
  DOT11_AUTH_ALGO_80211_SHARED_KEY = 2,
  DOT11_AUTH_ALGO_WPA = 3,
  DOT11_AUTH_ALGO_WPA_PSK = 4,
  DOT11_AUTH_ALGO_WPA_NONE = 5,
  DOT11_AUTH_ALGO_RSNA = 6,      // WPA2-Enterprise
  DOT11_AUTH_ALGO_RSNA_PSK = 7,  // WPA2-Personal
  DOT11_AUTH_ALGO_WPA3 = 8,      // WPA3-Enterprise 192-bit
  DOT11_AUTH_ALGO_WPA3_SAE = 9,  // WPA3-Personal
  DOT11_AUTH_ALGO_OWE = 10,
  DOT11_AUTH_ALGO_WPA3_ENT = 11,
};

enum DOT11_CIPHER_ALGORITHM : std::int32_t {
  DOT11_CIPHER_ALGO_NONE = 0x00,
  DOT11_CIPHER_ALGO_WEP40 = 0x01,
  DOT11_CIPHER_ALGO_TKIP = 0x02,
  DOT11_CIPHER_ALGO_CCMP = 0x04,  // "AES" in a profile
  DOT11_CIPHER_ALGO_WEP104 = 0x05,
  DOT11_CIPHER_ALGO_BIP = 0x06,
  DOT11_CIPHER_ALGO_GCMP = 0x08,
  DOT11_CIPHER_ALGO_GCMP_256 = 0x09,
  DOT11_CIPHER_ALGO_CCMP_256 = 0x0a,
  DOT11_CIPHER_ALGO_WPA_USE_GROUP = 0x100,
  DOT11_CIPHER_ALGO_RSN_USE_GROUP = 0x100,
  DOT11_CIPHER_ALGO_WEP = 0x101,
};

enum DOT11_RADIO_STATE : std::int32_t {
  dot11_radio_state_unknown = 0,
  dot11_radio_state_on = 1,
  dot11_radio_state_off = 2,
};

// An NDIS object header, as the start of DOT11_BSSID_LIST.
struct NDIS_OBJECT_HEADER {
  UCHAR Type;
  UCHAR Revision;
  USHORT Size;
};

struct DOT11_BSSID_LIST {
  NDIS_OBJECT_HEADER Header;
  ULONG uNumOfEntries;
  ULONG uTotalNumOfEntries;
  DOT11_MAC_ADDRESS BSSIDs[1];
};
using PDOT11_BSSID_LIST = DOT11_BSSID_LIST*;

// Why a WLAN operation failed (WlanSetProfile's pdwReasonCode).
using WLAN_REASON_CODE = DWORD;
using WLAN_SIGNAL_QUALITY = ULONG;  // 0 (-100 dBm) .. 100 (-50 dBm)

// ---- Reason codes -------------------------------------------------------------------------

constexpr WLAN_REASON_CODE WLAN_REASON_CODE_SUCCESS = 0;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_UNKNOWN = 0x00010001;

// Profile validation (WLAN_REASON_CODE_PROFILE_BASE = 0x80000).
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_PROFILE_BASE = 0x00080000;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA = WLAN_REASON_CODE_PROFILE_BASE + 1;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_PROFILE_MISSING = WLAN_REASON_CODE_PROFILE_BASE + 2;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_INVALID_PROFILE_NAME = WLAN_REASON_CODE_PROFILE_BASE + 3;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_INVALID_PROFILE_TYPE = WLAN_REASON_CODE_PROFILE_BASE + 4;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_INVALID_PHY_TYPE = WLAN_REASON_CODE_PROFILE_BASE + 5;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSM_SECURITY_MISSING = WLAN_REASON_CODE_PROFILE_BASE + 6;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_SECURITY_MISSING = WLAN_REASON_CODE_PROFILE_BASE + 12;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_INVALID_BSS_TYPE = WLAN_REASON_CODE_PROFILE_BASE + 13;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_AUTO_SWITCH_SET_FOR_MANUAL_CONNECTION =
    WLAN_REASON_CODE_PROFILE_BASE + 17;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_PROFILE_SSID_INVALID = WLAN_REASON_CODE_PROFILE_BASE + 19;

// Security settings of a profile (WLAN_REASON_CODE_MSMSEC_BASE = 0x40000).
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_BASE = 0x00040000;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_KEY_INDEX = WLAN_REASON_CODE_MSMSEC_BASE + 1;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_PRESENT = WLAN_REASON_CODE_MSMSEC_BASE + 2;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_KEY_LENGTH = WLAN_REASON_CODE_MSMSEC_BASE + 3;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_PSK_LENGTH = WLAN_REASON_CODE_MSMSEC_BASE + 4;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_NO_AUTH_CIPHER_SPECIFIED =
    WLAN_REASON_CODE_MSMSEC_BASE + 5;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_INVALID_AUTH_CIPHER =
    WLAN_REASON_CODE_MSMSEC_BASE + 9;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_ONEX_DISABLED = WLAN_REASON_CODE_MSMSEC_BASE + 10;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_ONEX_ENABLED = WLAN_REASON_CODE_MSMSEC_BASE + 11;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_PASSPHRASE_CHAR = WLAN_REASON_CODE_MSMSEC_BASE + 22;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_KEYMATERIAL_CHAR = WLAN_REASON_CODE_MSMSEC_BASE + 23;
constexpr WLAN_REASON_CODE WLAN_REASON_CODE_MSMSEC_PROFILE_WRONG_KEYTYPE = WLAN_REASON_CODE_MSMSEC_BASE + 24;

// ---- Interfaces -----------------------------------------------------------------------------

enum WLAN_INTERFACE_STATE : std::int32_t {
  wlan_interface_state_not_ready = 0,
  wlan_interface_state_connected = 1,
  wlan_interface_state_ad_hoc_network_formed = 2,
  wlan_interface_state_disconnecting = 3,
  wlan_interface_state_disconnected = 4,
  wlan_interface_state_associating = 5,
  wlan_interface_state_discovering = 6,
  wlan_interface_state_authenticating = 7,
};

struct WLAN_INTERFACE_INFO {
  GUID InterfaceGuid;
  WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];  // NUL-terminated
  WLAN_INTERFACE_STATE isState;
};
using PWLAN_INTERFACE_INFO = WLAN_INTERFACE_INFO*;

// Variable length: InterfaceInfo holds dwNumberOfItems entries.
struct WLAN_INTERFACE_INFO_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_INTERFACE_INFO InterfaceInfo[1];
};
using PWLAN_INTERFACE_INFO_LIST = WLAN_INTERFACE_INFO_LIST*;

// Opcodes of WlanQueryInterface / WlanSetInterface.
enum WLAN_INTF_OPCODE : std::int32_t {
  wlan_intf_opcode_autoconf_start = 0x000000000,
  wlan_intf_opcode_autoconf_enabled = 1,
  wlan_intf_opcode_background_scan_enabled = 2,
  wlan_intf_opcode_media_streaming_mode = 3,
  wlan_intf_opcode_radio_state = 4,           // WLAN_RADIO_STATE / WLAN_PHY_RADIO_STATE
  wlan_intf_opcode_bss_type = 5,
  wlan_intf_opcode_interface_state = 6,       // WLAN_INTERFACE_STATE
  wlan_intf_opcode_current_connection = 7,    // WLAN_CONNECTION_ATTRIBUTES
  wlan_intf_opcode_channel_number = 8,
  wlan_intf_opcode_supported_infrastructure_auth_cipher_pairs = 9,
  wlan_intf_opcode_supported_adhoc_auth_cipher_pairs = 10,
  wlan_intf_opcode_supported_country_or_region_string_list = 11,
  wlan_intf_opcode_current_operation_mode = 12,
  wlan_intf_opcode_supported_safe_mode = 13,
  wlan_intf_opcode_certified_safe_mode = 14,
  wlan_intf_opcode_hosted_network_capable = 15,
  wlan_intf_opcode_management_frame_protection_capable = 16,
  wlan_intf_opcode_autoconf_end = 0x0fffffff,
  wlan_intf_opcode_msm_start = 0x10000100,
  wlan_intf_opcode_statistics = 0x10000101,
  wlan_intf_opcode_rssi = 0x10000102,
  wlan_intf_opcode_msm_end = 0x1fffffff,
  wlan_intf_opcode_security_start = 0x20010000,
  wlan_intf_opcode_security_end = 0x2fffffff,
  wlan_intf_opcode_ihv_start = 0x30000000,
  wlan_intf_opcode_ihv_end = 0x3fffffff,
};

enum WLAN_OPCODE_VALUE_TYPE : std::int32_t {
  wlan_opcode_value_type_query_only = 0,
  wlan_opcode_value_type_set_by_group_policy = 1,
  wlan_opcode_value_type_set_by_user = 2,
  wlan_opcode_value_type_invalid = 3,
};
using PWLAN_OPCODE_VALUE_TYPE = WLAN_OPCODE_VALUE_TYPE*;

// Radio state of one PHY: 12 bytes. The radio works only when both states are on; the
// hardware state (a switch on the PC) cannot be set by software.
struct WLAN_PHY_RADIO_STATE {
  DWORD dwPhyIndex;
  DOT11_RADIO_STATE dot11SoftwareRadioState;
  DOT11_RADIO_STATE dot11HardwareRadioState;
};
using PWLAN_PHY_RADIO_STATE = WLAN_PHY_RADIO_STATE*;

struct WLAN_RADIO_STATE {
  DWORD dwNumberOfPhys;  // valid entries of PhyRadioState
  WLAN_PHY_RADIO_STATE PhyRadioState[WLAN_MAX_PHY_INDEX];
};
using PWLAN_RADIO_STATE = WLAN_RADIO_STATE*;

// ---- Connections ----------------------------------------------------------------------------

enum WLAN_CONNECTION_MODE : std::int32_t {
  wlan_connection_mode_profile = 0,
  wlan_connection_mode_temporary_profile = 1,
  wlan_connection_mode_discovery_secure = 2,
  wlan_connection_mode_discovery_unsecure = 3,
  wlan_connection_mode_auto = 4,
  wlan_connection_mode_invalid = 5,
};

struct WLAN_ASSOCIATION_ATTRIBUTES {
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  DOT11_MAC_ADDRESS dot11Bssid;
  DOT11_PHY_TYPE dot11PhyType;
  ULONG uDot11PhyIndex;
  WLAN_SIGNAL_QUALITY wlanSignalQuality;
  ULONG ulRxRate;  // kbit/s
  ULONG ulTxRate;  // kbit/s
};

struct WLAN_SECURITY_ATTRIBUTES {
  BOOL bSecurityEnabled;
  BOOL bOneXEnabled;
  DOT11_AUTH_ALGORITHM dot11AuthAlgorithm;
  DOT11_CIPHER_ALGORITHM dot11CipherAlgorithm;
};

// The answer of WlanQueryInterface(wlan_intf_opcode_current_connection).
struct WLAN_CONNECTION_ATTRIBUTES {
  WLAN_INTERFACE_STATE isState;
  WLAN_CONNECTION_MODE wlanConnectionMode;
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];  // NUL-terminated
  WLAN_ASSOCIATION_ATTRIBUTES wlanAssociationAttributes;
  WLAN_SECURITY_ATTRIBUTES wlanSecurityAttributes;
};
using PWLAN_CONNECTION_ATTRIBUTES = WLAN_CONNECTION_ATTRIBUTES*;

// dwFlags of WLAN_CONNECTION_PARAMETERS.
constexpr DWORD WLAN_CONNECTION_HIDDEN_NETWORK = 0x00000001;
constexpr DWORD WLAN_CONNECTION_ADHOC_JOIN_ONLY = 0x00000002;
constexpr DWORD WLAN_CONNECTION_IGNORE_PRIVACY_BIT = 0x00000004;
constexpr DWORD WLAN_CONNECTION_EAPOL_PASSTHROUGH = 0x00000008;
constexpr DWORD WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE = 0x00000010;
constexpr DWORD WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE_CONNECTION_MODE_AUTO = 0x00000020;
constexpr DWORD WLAN_CONNECTION_PERSIST_DISCOVERY_PROFILE_OVERWRITE_EXISTING = 0x00000040;

struct WLAN_CONNECTION_PARAMETERS {
  WLAN_CONNECTION_MODE wlanConnectionMode;
  const WCHAR* strProfile;               // profile mode: the profile's name
  PDOT11_SSID pDot11Ssid;                // optional: the SSID to join with that profile
  PDOT11_BSSID_LIST pDesiredBssidList;   // optional
  DOT11_BSS_TYPE dot11BssType;
  DWORD dwFlags;
};
using PWLAN_CONNECTION_PARAMETERS = WLAN_CONNECTION_PARAMETERS*;

// ---- Visible networks -----------------------------------------------------------------------

// dwFlags of WLAN_AVAILABLE_NETWORK.
constexpr DWORD WLAN_AVAILABLE_NETWORK_CONNECTED = 0x00000001;    // the interface is on it now
constexpr DWORD WLAN_AVAILABLE_NETWORK_HAS_PROFILE = 0x00000002;  // a profile names it
constexpr DWORD WLAN_AVAILABLE_NETWORK_CONSOLE_USER_PROFILE = 0x00000004;
constexpr DWORD WLAN_AVAILABLE_NETWORK_INTERWORKING_SUPPORTED = 0x00000008;
constexpr DWORD WLAN_AVAILABLE_NETWORK_HOTSPOT2_ENABLED = 0x00000010;
constexpr DWORD WLAN_AVAILABLE_NETWORK_ANQP_SUPPORTED = 0x00000020;
constexpr DWORD WLAN_AVAILABLE_NETWORK_HOTSPOT2_DOMAIN = 0x00000040;
constexpr DWORD WLAN_AVAILABLE_NETWORK_HOTSPOT2_ROAMING = 0x00000080;
constexpr DWORD WLAN_AVAILABLE_NETWORK_AUTO_CONNECT_FAILED = 0x00000100;

// dwFlags of WlanGetAvailableNetworkList.
constexpr DWORD WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_ADHOC_PROFILES = 0x00000001;
constexpr DWORD WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES = 0x00000002;

// One visible network. A network that several profiles name appears once per profile; a
// hidden network shows an empty SSID (uSSIDLength 0) unless the interface is on it, and its
// profiles are listed only with WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES.
struct WLAN_AVAILABLE_NETWORK {
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];  // empty when no profile names the network
  DOT11_SSID dot11Ssid;
  DOT11_BSS_TYPE dot11BssType;
  ULONG uNumberOfBssids;
  BOOL bNetworkConnectable;
  WLAN_REASON_CODE wlanNotConnectableReason;
  ULONG uNumberOfPhyTypes;
  DOT11_PHY_TYPE dot11PhyTypes[WLAN_MAX_PHY_TYPE_NUMBER];
  BOOL bMorePhyTypes;
  WLAN_SIGNAL_QUALITY wlanSignalQuality;
  BOOL bSecurityEnabled;
  DOT11_AUTH_ALGORITHM dot11DefaultAuthAlgorithm;
  DOT11_CIPHER_ALGORITHM dot11DefaultCipherAlgorithm;
  DWORD dwFlags;
  DWORD dwReserved;
};
using PWLAN_AVAILABLE_NETWORK = WLAN_AVAILABLE_NETWORK*;

// Variable length: Network holds dwNumberOfItems entries.
struct WLAN_AVAILABLE_NETWORK_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_AVAILABLE_NETWORK Network[1];
};
using PWLAN_AVAILABLE_NETWORK_LIST = WLAN_AVAILABLE_NETWORK_LIST*;

// Information elements to add to a scan request (WlanScan's pIeData).
struct WLAN_RAW_DATA {
  DWORD dwDataSize;
  BYTE DataBlob[1];
};
using PWLAN_RAW_DATA = WLAN_RAW_DATA*;

// ---- Profiles -------------------------------------------------------------------------------

// dwFlags of WlanSetProfile and of WLAN_PROFILE_INFO (0: an all-user profile).
constexpr DWORD WLAN_PROFILE_GROUP_POLICY = 0x00000001;
constexpr DWORD WLAN_PROFILE_USER = 0x00000002;
constexpr DWORD WLAN_PROFILE_GET_PLAINTEXT_KEY = 0x00000004;

struct WLAN_PROFILE_INFO {
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];  // NUL-terminated, case-sensitive
  DWORD dwFlags;
};
using PWLAN_PROFILE_INFO = WLAN_PROFILE_INFO*;

// Variable length: ProfileInfo holds dwNumberOfItems entries, in the interface's preference
// order.
struct WLAN_PROFILE_INFO_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_PROFILE_INFO ProfileInfo[1];
};
using PWLAN_PROFILE_INFO_LIST = WLAN_PROFILE_INFO_LIST*;

// ---- Calls ----------------------------------------------------------------------------------

// Opens a client session with the WLAN service. pReserved must be null.
PLAT_API DWORD WlanOpenHandle(DWORD dwClientVersion, PVOID pReserved, DWORD* pdwNegotiatedVersion,
                              HANDLE* phClientHandle);
PLAT_API DWORD WlanCloseHandle(HANDLE hClientHandle, PVOID pReserved);

// The wireless interfaces of the PC; free the list with WlanFreeMemory.
PLAT_API DWORD WlanEnumInterfaces(HANDLE hClientHandle, PVOID pReserved,
                                  PWLAN_INTERFACE_INFO_LIST* ppInterfaceList);

// Queries one parameter of an interface; *ppData (freed with WlanFreeMemory) holds *pdwDataSize
// bytes. pWlanOpcodeValueType is optional.
PLAT_API DWORD WlanQueryInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                  WLAN_INTF_OPCODE OpCode, PVOID pReserved, DWORD* pdwDataSize,
                                  PVOID* ppData, PWLAN_OPCODE_VALUE_TYPE pWlanOpcodeValueType);
// Sets one parameter of an interface; for wlan_intf_opcode_radio_state pData is one
// WLAN_PHY_RADIO_STATE (dwDataSize 12) whose software state is applied.
PLAT_API DWORD WlanSetInterface(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                WLAN_INTF_OPCODE OpCode, DWORD dwDataSize, const PVOID pData,
                                PVOID pReserved);

// Asks the interface to scan; returns at once, the scan finishes within about 4 s.
PLAT_API DWORD WlanScan(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                        const DOT11_SSID* pDot11Ssid, const WLAN_RAW_DATA* pIeData,
                        PVOID pReserved);

// The networks the interface sees; free the list with WlanFreeMemory.
PLAT_API DWORD WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                           DWORD dwFlags, PVOID pReserved,
                                           PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList);

// Stores a profile (its XML text) on the interface. On ERROR_BAD_PROFILE *pdwReasonCode tells
// why; ERROR_ALREADY_EXISTS when a profile of that name exists and bOverwrite is FALSE.
PLAT_API DWORD WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD dwFlags,
                              const WCHAR* strProfileXml, const WCHAR* strAllUserProfileSecurity,
                              BOOL bOverwrite, PVOID pReserved, DWORD* pdwReasonCode);
// The profiles of the interface; free the list with WlanFreeMemory.
PLAT_API DWORD WlanGetProfileList(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                  PVOID pReserved, PWLAN_PROFILE_INFO_LIST* ppProfileList);
// ERROR_NOT_FOUND when the interface has no profile of that name.
PLAT_API DWORD WlanDeleteProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                                 const WCHAR* strProfileName, PVOID pReserved);

// Starts a connection and returns at once: ERROR_SUCCESS means the attempt was started, not
// that the network was joined. The interface then goes through associating / authenticating
// to connected, or back to disconnected when the attempt fails.
PLAT_API DWORD WlanConnect(HANDLE hClientHandle, const GUID* pInterfaceGuid,
                           const WLAN_CONNECTION_PARAMETERS* pConnectionParameters,
                           PVOID pReserved);
PLAT_API DWORD WlanDisconnect(HANDLE hClientHandle, const GUID* pInterfaceGuid, PVOID pReserved);

// Releases memory the WLAN service returned. Null is ignored.
PLAT_API void WlanFreeMemory(PVOID pMemory);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
