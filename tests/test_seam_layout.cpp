// The seam's Win32 declarations against the system's own headers (MinGW-w64's), so that the
// Windows platform (platform/windows/) may hand the seam's structures to the system and back
// as they are: every constant's value, every enumerator, every structure's size and the offset
// of each of its fields. Built for Windows only. This unit includes the system's headers before
// every seam header; seam_headers_first.cpp the other way round.
//
// The system's headers define many of these names as macros; the seam's headers set those
// aside while they declare them (plat/SystemMacrosOff.h). So each system value is taken first,
// while its macro is in force, and compared with the seam's where the macros are set aside.
#define INITGUID  // the system's GUID constants are defined in this unit
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <activation.h>
#include <bluetoothapis.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>
#include <roapi.h>
#include <setupapi.h>
#include <winstring.h>
#include <wlanapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plat/Advertisement.h"
#include "plat/AppModel.h"
#include "plat/Async.h"
#include "plat/AudioPlayback.h"
#include "plat/Bluetooth.h"
#include "plat/BluetoothAdapter.h"
#include "plat/BluetoothApis.h"
#include "plat/Com.h"
#include "plat/ComBaseApi.h"
#include "plat/D3D9.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "plat/Dxva2.h"
#include "plat/Foundation.h"
#include "plat/GattClient.h"
#include "plat/GattServer.h"
#include "plat/GattSession.h"
#include "plat/IpHlpApi.h"
#include "plat/LibLoader.h"
#include "plat/Module.h"
#include "plat/ModulePath.h"
#include "plat/NetIoApi.h"
#include "plat/NetworkList.h"
#include "plat/Notifications.h"
#include "plat/Radios.h"
#include "plat/Registry.h"
#include "plat/SetupApi.h"
#include "plat/Types.h"
#include "plat/Version.h"
#include "plat/WiFiDirect.h"
#include "plat/Win32.h"
#include "plat/Wlan.h"
#include "plat/XmlDom.h"

namespace {

// Widens any listed constant to one signed type, so that handles, macros, enumerators and the
// seam's own constants can be compared in a single way. The conversion keeps the sign of the
// source type: 0x80004005 held in a signed 32-bit type gives -2147467259, while the same bits held
// in an unsigned one give 2147500037. A constant declared with the wrong signedness therefore
// fails the comparison even though its bits are right.
template <class T>
long long Value(T v) {
  // The choice must be made at compile time. For a pointer the static_cast below would not
  // compile, and for an int the reinterpret_cast to an integer of another type would not either;
  // if constexpr drops the branch that does not fit T.
  if constexpr (std::is_pointer_v<T>) {
    // Going through intptr_t reads the handle at pointer width and as signed, so
    // INVALID_HANDLE_VALUE becomes -1 in 32-bit and 64-bit builds alike.
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(v));
  } else {
    // Takes integers and both scoped and unscoped enumerators. An unsigned 32-bit value fits
    // without loss: INFINITE, 0xFFFFFFFF, arrives as 4294967295 and not as -1.
    return static_cast<long long>(v);
  }
}

// Every constant the seam declares that MinGW-w64's headers have too. The seam's other
// values (the newer WLAN reason codes, flags, cipher and authentication algorithms and PHY
// types, ERROR_NDIS_DOT11_POWER_STATE_INVALID, WLAN_API_VERSION_*, the Windows Runtime's
// E_ILLEGAL_* codes, PACKAGE_FAMILY_NAME_MAX_LENGTH, the notification activation callback's
// interface id and input record) are absent from those headers: they are taken from the
// platform's documentation, and platform/windows/ declares what it needs of them itself.
#define SEAM_CONSTANTS(X) \
  X(CONNECT_E_NOCONNECTION) \
  X(CONNECT_E_ADVISELIMIT) \
  X(CONNECT_E_CANNOTCONNECT) \
  X(TRUE) \
  X(FALSE) \
  X(INFINITE) \
  X(WAIT_OBJECT_0) \
  X(WAIT_TIMEOUT) \
  X(WAIT_FAILED) \
  X(INVALID_HANDLE_VALUE) \
  X(ERROR_SUCCESS) \
  X(ERROR_ACCESS_DENIED) \
  X(ERROR_INVALID_HANDLE) \
  X(ERROR_NOT_ENOUGH_MEMORY) \
  X(ERROR_NOT_READY) \
  X(ERROR_NOT_SUPPORTED) \
  X(ERROR_INVALID_PARAMETER) \
  X(ERROR_MOD_NOT_FOUND) \
  X(ERROR_ALREADY_EXISTS) \
  X(ERROR_NO_MORE_ITEMS) \
  X(ERROR_CANCELLED) \
  X(S_OK) \
  X(E_FAIL) \
  X(E_NOINTERFACE) \
  X(E_POINTER) \
  X(E_INVALIDARG) \
  X(E_OUTOFMEMORY) \
  X(E_ACCESSDENIED) \
  X(CP_ACP) \
  X(CP_UTF8) \
  X(MB_ERR_INVALID_CHARS) \
  X(WC_ERR_INVALID_CHARS) \
  X(ERROR_INSUFFICIENT_BUFFER) \
  X(ERROR_NO_UNICODE_TRANSLATION) \
  X(WLAN_MAX_NAME_LENGTH) \
  X(DOT11_SSID_MAX_LENGTH) \
  X(WLAN_MAX_PHY_TYPE_NUMBER) \
  X(WLAN_MAX_PHY_INDEX) \
  X(ERROR_SERVICE_NOT_ACTIVE) \
  X(ERROR_NOT_FOUND) \
  X(ERROR_NO_MATCH) \
  X(ERROR_BAD_PROFILE) \
  X(ERROR_REMOTE_SESSION_LIMIT_EXCEEDED) \
  X(ERROR_INVALID_STATE) \
  X(WLAN_CONNECTION_HIDDEN_NETWORK) \
  X(WLAN_CONNECTION_ADHOC_JOIN_ONLY) \
  X(WLAN_CONNECTION_IGNORE_PRIVACY_BIT) \
  X(WLAN_CONNECTION_EAPOL_PASSTHROUGH) \
  X(WLAN_PROFILE_USER) \
  X(MAX_ADAPTER_DESCRIPTION_LENGTH) \
  X(MAX_ADAPTER_NAME_LENGTH) \
  X(MAX_ADAPTER_ADDRESS_LENGTH) \
  X(MIB_IF_TYPE_OTHER) \
  X(MIB_IF_TYPE_ETHERNET) \
  X(MIB_IF_TYPE_TOKENRING) \
  X(MIB_IF_TYPE_PPP) \
  X(MIB_IF_TYPE_LOOPBACK) \
  X(MIB_IF_TYPE_SLIP) \
  X(IF_TYPE_IEEE80211) \
  X(ERROR_BUFFER_OVERFLOW) \
  X(ERROR_NO_DATA) \
  X(AF_UNSPEC) \
  X(AF_INET) \
  X(AF_INET6) \
  X(ScopeLevelCount) \
  X(DIGCF_DEFAULT) \
  X(DIGCF_PRESENT) \
  X(DIGCF_ALLCLASSES) \
  X(DIGCF_PROFILE) \
  X(DIGCF_DEVICEINTERFACE) \
  X(SPDRP_DEVICEDESC) \
  X(SPDRP_HARDWAREID) \
  X(SPDRP_COMPATIBLEIDS) \
  X(SPDRP_SERVICE) \
  X(SPDRP_CLASS) \
  X(SPDRP_CLASSGUID) \
  X(SPDRP_DRIVER) \
  X(SPDRP_MFG) \
  X(SPDRP_FRIENDLYNAME) \
  X(ERROR_INVALID_DATA) \
  X(ERROR_INVALID_USER_BUFFER) \
  X(HKEY_CLASSES_ROOT) \
  X(HKEY_CURRENT_USER) \
  X(HKEY_LOCAL_MACHINE) \
  X(REG_NONE) \
  X(REG_SZ) \
  X(REG_EXPAND_SZ) \
  X(REG_BINARY) \
  X(REG_DWORD) \
  X(REG_MULTI_SZ) \
  X(RRF_RT_REG_SZ) \
  X(RRF_RT_REG_DWORD) \
  X(RRF_RT_ANY) \
  X(ERROR_FILE_NOT_FOUND) \
  X(ERROR_BAD_LENGTH) \
  X(ERROR_MORE_DATA) \
  X(ERROR_UNSUPPORTED_TYPE) \
  X(S_FALSE) \
  X(E_UNEXPECTED) \
  X(CLASS_E_NOAGGREGATION) \
  X(CLASS_E_CLASSNOTAVAILABLE) \
  X(REGDB_E_CLASSNOTREG) \
  X(CO_E_CLASSSTRING) \
  X(CLSCTX_INPROC_SERVER) \
  X(CLSCTX_LOCAL_SERVER) \
  X(REGCLS_SINGLEUSE) \
  X(REGCLS_MULTIPLEUSE) \
  X(CLSCTX_INPROC_HANDLER) \
  X(CLSCTX_REMOTE_SERVER) \
  X(CLSCTX_ALL) \
  X(E_NOTIMPL) \
  X(CO_E_NOTINITIALIZED) \
  X(VARIANT_TRUE) \
  X(VARIANT_FALSE) \
  X(NLM_CONNECTIVITY_DISCONNECTED) \
  X(NLM_CONNECTIVITY_IPV4_NOTRAFFIC) \
  X(NLM_CONNECTIVITY_IPV6_NOTRAFFIC) \
  X(NLM_CONNECTIVITY_IPV4_SUBNET) \
  X(NLM_CONNECTIVITY_IPV4_LOCALNETWORK) \
  X(NLM_CONNECTIVITY_IPV4_INTERNET) \
  X(NLM_CONNECTIVITY_IPV6_SUBNET) \
  X(NLM_CONNECTIVITY_IPV6_LOCALNETWORK) \
  X(NLM_CONNECTIVITY_IPV6_INTERNET) \
  X(NLM_NETWORK_CATEGORY_PUBLIC) \
  X(NLM_NETWORK_CATEGORY_PRIVATE) \
  X(NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED) \
  X(NLM_DOMAIN_TYPE_NON_DOMAIN_NETWORK) \
  X(NLM_DOMAIN_TYPE_DOMAIN_NETWORK) \
  X(NLM_DOMAIN_TYPE_DOMAIN_AUTHENTICATED) \
  X(NLM_ENUM_NETWORK_CONNECTED) \
  X(NLM_ENUM_NETWORK_DISCONNECTED) \
  X(NLM_ENUM_NETWORK_ALL) \
  X(NLM_NETWORK_PROPERTY_CHANGE_CONNECTION) \
  X(NLM_NETWORK_PROPERTY_CHANGE_DESCRIPTION) \
  X(NLM_NETWORK_PROPERTY_CHANGE_NAME) \
  X(NLM_NETWORK_PROPERTY_CHANGE_ICON) \
  X(NLM_NETWORK_PROPERTY_CHANGE_CATEGORY_VALUE) \
  X(D3D_SDK_VERSION) \
  X(D3DADAPTER_DEFAULT) \
  X(D3DERR_NOTAVAILABLE) \
  X(D3DERR_INVALIDCALL) \
  X(D3DERR_DEVICELOST) \
  X(D3DERR_OUTOFVIDEOMEMORY) \
  X(MAX_DEVICE_IDENTIFIER_STRING) \
  X(D3DENUM_WHQL_LEVEL) \
  X(D3DCREATE_SOFTWARE_VERTEXPROCESSING) \
  X(D3DCREATE_HARDWARE_VERTEXPROCESSING) \
  X(D3DCREATE_MIXED_VERTEXPROCESSING) \
  X(D3DFMT_UNKNOWN) \
  X(E_HANDLE) \
  X(DXVA2_E_NOT_INITIALIZED) \
  X(DXVA2_E_NEW_VIDEO_DEVICE) \
  X(DXVA2_E_VIDEO_DEVICE_LOCKED) \
  X(DXVA2_E_NOT_AVAILABLE) \
  X(ERROR_REVISION_MISMATCH) \
  X(ERROR_OLD_WIN_VERSION) \
  X(VER_MINORVERSION) \
  X(VER_MAJORVERSION) \
  X(VER_BUILDNUMBER) \
  X(VER_PLATFORMID) \
  X(VER_SERVICEPACKMINOR) \
  X(VER_SERVICEPACKMAJOR) \
  X(VER_EQUAL) \
  X(VER_GREATER) \
  X(VER_GREATER_EQUAL) \
  X(VER_LESS) \
  X(VER_LESS_EQUAL) \
  X(GET_MODULE_HANDLE_EX_FLAG_PIN) \
  X(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) \
  X(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) \
  X(MAX_PATH) \
  X(ERROR_PROC_NOT_FOUND) \
  X(APPMODEL_ERROR_NO_PACKAGE) \

// The GUID constants.
#define SEAM_GUIDS(X) \
  X(IID_IUnknown) \
  X(IID_IClassFactory) \
  X(CLSID_NetworkListManager) \
  X(IID_INetworkListManager) \
  X(IID_INetwork) \
  X(IID_IEnumNetworks) \
  X(IID_INetworkEvents) \
  X(IID_IConnectionPointContainer) \
  X(IID_IConnectionPoint) \
  X(IID_IDirectXVideoDecoderService) \
  X(DXVA2_ModeMPEG2_VLD) \
  X(DXVA2_ModeH264_E) \
  X(DXVA2_ModeH264_F) \
  X(DXVA2_ModeHEVC_VLD_Main) \
  X(DXVA2_ModeHEVC_VLD_Main10) \

// The system's values, taken while its macros are in force.
#define TAKE(name) const long long system_##name = Value(name);
// Each entry becomes one variable. For TRUE the ## operand keeps its spelling while the argument
// of Value is expanded, which gives system_TRUE = Value(1). This has to stand above the include of
// plat/SystemMacrosOff.h: afterwards such a name no longer yields the system's value.
SEAM_CONSTANTS(TAKE)
#undef TAKE
#define TAKE(name) const GUID& system_##name = name;
SEAM_GUIDS(TAKE)
#undef TAKE

}  // namespace

#include "plat/SystemMacrosOff.h"

namespace {

// Both types are found by the same name, one in plat and one in the global namespace. The size
// also covers what the offsets can't show: the width of the last field and the padding at the end.
// Like the two macros below it uses EXPECT and not ASSERT, so one run reports all the mismatches
// of a test.
#define SAME_SIZE(T) EXPECT_EQ(sizeof(plat::T), sizeof(::T)) << #T
// Compares where the field begins. A change in its width shows indirectly, by moving the next
// field or changing the size checked with SAME_SIZE. The adjacent string literals join, so a
// failure is labelled in the form DOT11_SSID.ucSSID.
#define SAME_FIELD(T, f) EXPECT_EQ(offsetof(plat::T, f), offsetof(::T, f)) << #T "." #f
// The two enumerators belong to different enum types, so both pass through Value and are compared
// as numbers. The system's is named directly with ::, which works only for a real enumerator; a
// constant that is a macro needs the system_ copy taken earlier.
#define SAME_ENUMERATOR(e) EXPECT_EQ(Value(plat::e), Value(::e)) << #e

// Second pass over SEAM_CONSTANTS. A name added to that list is both captured above and compared
// here, so no other line has to change.
TEST(SeamLayoutTest, ConstantsHaveTheSystemsValues) {
// The macros must be set aside by now: with TRUE still defined, plat::TRUE would expand to plat::1
// and not compile. The semicolon is part of the macro because the list puts nothing between its
// entries.
#define SAME(name) EXPECT_EQ(Value(plat::name), system_##name) << #name;
  SEAM_CONSTANTS(SAME)
#undef SAME
}

// The system_ names of the GUIDs are references, not copies, so the bytes compared are those of
// the system's own objects.
TEST(SeamLayoutTest, GuidsAreTheSystems) {
// plat::guid and GUID are distinct types, so the comparison is made on raw bytes. That is exact
// because a GUID has no padding: 4 + 2 + 2 + 8 = 16 bytes. It also relies on the two types having
// the same layout, which StructuresHaveTheSystemsLayout checks.
#define SAME(name) \
  EXPECT_EQ(std::memcmp(&plat::name, &system_##name, sizeof(GUID)), 0) << #name;
  SEAM_GUIDS(SAME)
#undef SAME
}

// Each group first compares the size of the enum type, since these types are also used as
// structure fields and another width would move what follows them. The values come next, one by
// one, because an enumerator left out or misplaced shifts the implicitly numbered ones after it.
TEST(SeamLayoutTest, EnumeratorsHaveTheSystemsValues) {
  // DOT11_BSS_TYPE
  EXPECT_EQ(sizeof(plat::DOT11_BSS_TYPE), sizeof(::DOT11_BSS_TYPE));
  // The system numbers this enum from 1, not 0. Declared without an explicit first value, all
  // three would come out one too low.
  SAME_ENUMERATOR(dot11_BSS_type_infrastructure);
  SAME_ENUMERATOR(dot11_BSS_type_independent);
  SAME_ENUMERATOR(dot11_BSS_type_any);
  // DOT11_PHY_TYPE
  EXPECT_EQ(sizeof(plat::DOT11_PHY_TYPE), sizeof(::DOT11_PHY_TYPE));
  SAME_ENUMERATOR(dot11_phy_type_unknown);
  // On the system this is a second name for 0, the value of dot11_phy_type_unknown. The next
  // enumerator is therefore 1; plain counting from unknown would make it 2.
  SAME_ENUMERATOR(dot11_phy_type_any);
  SAME_ENUMERATOR(dot11_phy_type_fhss);
  SAME_ENUMERATOR(dot11_phy_type_dsss);
  SAME_ENUMERATOR(dot11_phy_type_irbaseband);
  SAME_ENUMERATOR(dot11_phy_type_ofdm);
  SAME_ENUMERATOR(dot11_phy_type_hrdsss);
  SAME_ENUMERATOR(dot11_phy_type_erp);
  SAME_ENUMERATOR(dot11_phy_type_ht);
  // DOT11_AUTH_ALGORITHM
  EXPECT_EQ(sizeof(plat::DOT11_AUTH_ALGORITHM), sizeof(::DOT11_AUTH_ALGORITHM));
  // Counting starts at 1 here as well, up to 7 for DOT11_AUTH_ALGO_RSNA_PSK.
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_80211_OPEN);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_80211_SHARED_KEY);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_WPA);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_WPA_PSK);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_WPA_NONE);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_RSNA);
  SAME_ENUMERATOR(DOT11_AUTH_ALGO_RSNA_PSK);
  // DOT11_CIPHER_ALGORITHM
  EXPECT_EQ(sizeof(plat::DOT11_CIPHER_ALGORITHM), sizeof(::DOT11_CIPHER_ALGORITHM));
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_NONE);
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_WEP40);
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_TKIP);
  // The numbering has a gap: TKIP is 2 and CCMP is 4, so this value must be written out rather
  // than counted.
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_CCMP);
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_WEP104);
  // This and the next enumerator are both 0x100 on the system, and DOT11_CIPHER_ALGO_WEP follows
  // at 0x101. Code that switches over the cipher can't have a case for each of the two.
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_WPA_USE_GROUP);
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_RSN_USE_GROUP);
  SAME_ENUMERATOR(DOT11_CIPHER_ALGO_WEP);
  // DOT11_RADIO_STATE
  EXPECT_EQ(sizeof(plat::DOT11_RADIO_STATE), sizeof(::DOT11_RADIO_STATE));
  // The order is unknown 0, on 1, off 2. The value can't be read as a boolean, since off is not
  // zero.
  SAME_ENUMERATOR(dot11_radio_state_unknown);
  SAME_ENUMERATOR(dot11_radio_state_on);
  SAME_ENUMERATOR(dot11_radio_state_off);
  // WLAN_INTERFACE_STATE
  EXPECT_EQ(sizeof(plat::WLAN_INTERFACE_STATE), sizeof(::WLAN_INTERFACE_STATE));
  // The system reports these values in the isState fields of WLAN_INTERFACE_INFO and
  // WLAN_CONNECTION_ATTRIBUTES, so a shift by one would silently turn one connection state into
  // another.
  SAME_ENUMERATOR(wlan_interface_state_not_ready);
  SAME_ENUMERATOR(wlan_interface_state_connected);
  SAME_ENUMERATOR(wlan_interface_state_ad_hoc_network_formed);
  SAME_ENUMERATOR(wlan_interface_state_disconnecting);
  SAME_ENUMERATOR(wlan_interface_state_disconnected);
  SAME_ENUMERATOR(wlan_interface_state_associating);
  SAME_ENUMERATOR(wlan_interface_state_discovering);
  SAME_ENUMERATOR(wlan_interface_state_authenticating);
  // WLAN_INTF_OPCODE
  EXPECT_EQ(sizeof(plat::WLAN_INTF_OPCODE), sizeof(::WLAN_INTF_OPCODE));
  // The opcodes are split into ranges, each opened by a _start and closed by an _end marker.
  // Within this first range the system counts on from 0, so radio_state is 4 and
  // current_connection is 7; dropping one from the middle would make the later ones ask for
  // something else.
  SAME_ENUMERATOR(wlan_intf_opcode_autoconf_start);
  SAME_ENUMERATOR(wlan_intf_opcode_autoconf_enabled);
  SAME_ENUMERATOR(wlan_intf_opcode_background_scan_enabled);
  SAME_ENUMERATOR(wlan_intf_opcode_media_streaming_mode);
  SAME_ENUMERATOR(wlan_intf_opcode_radio_state);
  SAME_ENUMERATOR(wlan_intf_opcode_bss_type);
  SAME_ENUMERATOR(wlan_intf_opcode_interface_state);
  SAME_ENUMERATOR(wlan_intf_opcode_current_connection);
  SAME_ENUMERATOR(wlan_intf_opcode_channel_number);
  SAME_ENUMERATOR(wlan_intf_opcode_supported_infrastructure_auth_cipher_pairs);
  SAME_ENUMERATOR(wlan_intf_opcode_supported_adhoc_auth_cipher_pairs);
  SAME_ENUMERATOR(wlan_intf_opcode_supported_country_or_region_string_list);
  SAME_ENUMERATOR(wlan_intf_opcode_current_operation_mode);
  SAME_ENUMERATOR(wlan_intf_opcode_supported_safe_mode);
  SAME_ENUMERATOR(wlan_intf_opcode_certified_safe_mode);
  SAME_ENUMERATOR(wlan_intf_opcode_hosted_network_capable);
  // The marker is 0x0FFFFFFF, far beyond the last opcode in use, and the next range opens at
  // 0x10000100. Both need explicit values, after which statistics and rssi count on as 0x10000101
  // and 0x10000102.
  SAME_ENUMERATOR(wlan_intf_opcode_autoconf_end);
  SAME_ENUMERATOR(wlan_intf_opcode_msm_start);
  SAME_ENUMERATOR(wlan_intf_opcode_statistics);
  SAME_ENUMERATOR(wlan_intf_opcode_rssi);
  SAME_ENUMERATOR(wlan_intf_opcode_msm_end);
  SAME_ENUMERATOR(wlan_intf_opcode_security_start);
  SAME_ENUMERATOR(wlan_intf_opcode_security_end);
  SAME_ENUMERATOR(wlan_intf_opcode_ihv_start);
  SAME_ENUMERATOR(wlan_intf_opcode_ihv_end);
  // WLAN_OPCODE_VALUE_TYPE
  EXPECT_EQ(sizeof(plat::WLAN_OPCODE_VALUE_TYPE), sizeof(::WLAN_OPCODE_VALUE_TYPE));
  SAME_ENUMERATOR(wlan_opcode_value_type_query_only);
  SAME_ENUMERATOR(wlan_opcode_value_type_set_by_group_policy);
  SAME_ENUMERATOR(wlan_opcode_value_type_set_by_user);
  SAME_ENUMERATOR(wlan_opcode_value_type_invalid);
  // WLAN_CONNECTION_MODE
  EXPECT_EQ(sizeof(plat::WLAN_CONNECTION_MODE), sizeof(::WLAN_CONNECTION_MODE));
  // These values travel both ways: to the system in WLAN_CONNECTION_PARAMETERS and back from it in
  // WLAN_CONNECTION_ATTRIBUTES.
  SAME_ENUMERATOR(wlan_connection_mode_profile);
  SAME_ENUMERATOR(wlan_connection_mode_temporary_profile);
  SAME_ENUMERATOR(wlan_connection_mode_discovery_secure);
  SAME_ENUMERATOR(wlan_connection_mode_discovery_unsecure);
  SAME_ENUMERATOR(wlan_connection_mode_auto);
  SAME_ENUMERATOR(wlan_connection_mode_invalid);
  // MIB_NOTIFICATION_TYPE
  EXPECT_EQ(sizeof(plat::MIB_NOTIFICATION_TYPE), sizeof(::MIB_NOTIFICATION_TYPE));
  SAME_ENUMERATOR(MibParameterNotification);
  SAME_ENUMERATOR(MibAddInstance);
  SAME_ENUMERATOR(MibDeleteInstance);
  SAME_ENUMERATOR(MibInitialNotification);
  // NL_ROUTER_DISCOVERY_BEHAVIOR
  EXPECT_EQ(sizeof(plat::NL_ROUTER_DISCOVERY_BEHAVIOR), sizeof(::NL_ROUTER_DISCOVERY_BEHAVIOR));
  SAME_ENUMERATOR(RouterDiscoveryDisabled);
  SAME_ENUMERATOR(RouterDiscoveryEnabled);
  SAME_ENUMERATOR(RouterDiscoveryDhcp);
  // The system's value is -1, not the next number after RouterDiscoveryDhcp, which is 2. Value
  // keeps it as -1; the same bits in an enum with an unsigned underlying type would give
  // 4294967295 and fail.
  SAME_ENUMERATOR(RouterDiscoveryUnchanged);
  // NL_LINK_LOCAL_ADDRESS_BEHAVIOR
  EXPECT_EQ(sizeof(plat::NL_LINK_LOCAL_ADDRESS_BEHAVIOR), sizeof(::NL_LINK_LOCAL_ADDRESS_BEHAVIOR));
  SAME_ENUMERATOR(LinkLocalAlwaysOff);
  SAME_ENUMERATOR(LinkLocalDelayed);
  SAME_ENUMERATOR(LinkLocalAlwaysOn);
  // Again -1, with the same need for a signed underlying type.
  SAME_ENUMERATOR(LinkLocalUnchanged);
  // D3DDEVTYPE
  EXPECT_EQ(sizeof(plat::D3DDEVTYPE), sizeof(::D3DDEVTYPE));
  // The Direct3D enums in this test start at 1, so a zero in such a field names none of the listed
  // choices.
  SAME_ENUMERATOR(D3DDEVTYPE_HAL);
  SAME_ENUMERATOR(D3DDEVTYPE_REF);
  SAME_ENUMERATOR(D3DDEVTYPE_SW);
  SAME_ENUMERATOR(D3DDEVTYPE_NULLREF);
  // D3DSWAPEFFECT
  EXPECT_EQ(sizeof(plat::D3DSWAPEFFECT), sizeof(::D3DSWAPEFFECT));
  SAME_ENUMERATOR(D3DSWAPEFFECT_DISCARD);
  SAME_ENUMERATOR(D3DSWAPEFFECT_FLIP);
  SAME_ENUMERATOR(D3DSWAPEFFECT_COPY);
}

// For most structures the size comes first and then the fields in declaration order, so the first
// offset that fails points at the field just before it. Offsets after a pointer or handle depend
// on the build: such a field takes 4 bytes in a 32-bit build and 8 in a 64-bit one.
TEST(SeamLayoutTest, StructuresHaveTheSystemsLayout) {
  // Written out by hand because the two names differ, guid and GUID, while the SAME_ macros use
  // one name for both sides.
  EXPECT_EQ(sizeof(plat::guid), sizeof(::GUID));
  EXPECT_EQ(offsetof(plat::guid, Data1), offsetof(::GUID, Data1));
  EXPECT_EQ(offsetof(plat::guid, Data2), offsetof(::GUID, Data2));
  EXPECT_EQ(offsetof(plat::guid, Data3), offsetof(::GUID, Data3));
  EXPECT_EQ(offsetof(plat::guid, Data4), offsetof(::GUID, Data4));
  SAME_SIZE(DOT11_SSID);
  SAME_FIELD(DOT11_SSID, uSSIDLength);
  SAME_FIELD(DOT11_SSID, ucSSID);
  SAME_SIZE(NDIS_OBJECT_HEADER);
  SAME_FIELD(NDIS_OBJECT_HEADER, Type);
  SAME_FIELD(NDIS_OBJECT_HEADER, Revision);
  SAME_FIELD(NDIS_OBJECT_HEADER, Size);
  // An example of padding at the end: a 4-byte header, two 4-byte counts and one 6-byte address
  // make 18 bytes, which 4-byte alignment rounds up to 20.
  SAME_SIZE(DOT11_BSSID_LIST);
  SAME_FIELD(DOT11_BSSID_LIST, Header);
  SAME_FIELD(DOT11_BSSID_LIST, uNumOfEntries);
  SAME_FIELD(DOT11_BSSID_LIST, uTotalNumOfEntries);
  SAME_FIELD(DOT11_BSSID_LIST, BSSIDs);
  SAME_SIZE(WLAN_INTERFACE_INFO);
  SAME_FIELD(WLAN_INTERFACE_INFO, InterfaceGuid);
  // The array holds WLAN_MAX_NAME_LENGTH characters of two bytes. After the 16-byte GUID it takes
  // 256 * 2 = 512 bytes, which puts isState at 528 and makes the structure 532 bytes long.
  SAME_FIELD(WLAN_INTERFACE_INFO, strInterfaceDescription);
  SAME_FIELD(WLAN_INTERFACE_INFO, isState);
  // MinGW-w64 declares this list's array flexible ([]); the seam, as the Windows SDK, with one
  // element ([1]), so only the offsets are the same.
  SAME_FIELD(WLAN_INTERFACE_INFO_LIST, dwNumberOfItems);
  SAME_FIELD(WLAN_INTERFACE_INFO_LIST, dwIndex);
  // The entries start here, at offset 8, and lie one after another: entry i is at 8 + i * 532.
  // Walking the list thus relies on this offset and on the size of WLAN_INTERFACE_INFO, compared
  // above.
  SAME_FIELD(WLAN_INTERFACE_INFO_LIST, InterfaceInfo);
  SAME_SIZE(WLAN_PHY_RADIO_STATE);
  SAME_FIELD(WLAN_PHY_RADIO_STATE, dwPhyIndex);
  SAME_FIELD(WLAN_PHY_RADIO_STATE, dot11SoftwareRadioState);
  SAME_FIELD(WLAN_PHY_RADIO_STATE, dot11HardwareRadioState);
  SAME_SIZE(WLAN_RADIO_STATE);
  SAME_FIELD(WLAN_RADIO_STATE, dwNumberOfPhys);
  // A fixed array of WLAN_MAX_PHY_INDEX entries, not a variable tail: 4 + 64 * 12 = 772 bytes.
  // That constant therefore decides the size of the structure.
  SAME_FIELD(WLAN_RADIO_STATE, PhyRadioState);
  SAME_SIZE(WLAN_ASSOCIATION_ATTRIBUTES);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, dot11Ssid);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, dot11BssType);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, dot11Bssid);
  // The address before this field is 6 bytes long and ends at 46, so two bytes of padding put the
  // enum at 48.
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, dot11PhyType);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, uDot11PhyIndex);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, wlanSignalQuality);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, ulRxRate);
  SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, ulTxRate);
  SAME_SIZE(WLAN_SECURITY_ATTRIBUTES);
  SAME_FIELD(WLAN_SECURITY_ATTRIBUTES, bSecurityEnabled);
  SAME_FIELD(WLAN_SECURITY_ATTRIBUTES, bOneXEnabled);
  SAME_FIELD(WLAN_SECURITY_ATTRIBUTES, dot11AuthAlgorithm);
  SAME_FIELD(WLAN_SECURITY_ATTRIBUTES, dot11CipherAlgorithm);
  SAME_SIZE(WLAN_CONNECTION_ATTRIBUTES);
  SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, isState);
  SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, wlanConnectionMode);
  SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, strProfileName);
  // A whole structure is embedded here by value. It starts at 4 + 4 + 512 = 520 and is 68 bytes
  // long, so the security attributes begin at 588; an error inside it would show up here too.
  SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes);
  SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, wlanSecurityAttributes);
  SAME_SIZE(WLAN_CONNECTION_PARAMETERS);
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, wlanConnectionMode);
  // The first pointer after a 4-byte enum. A 64-bit build pads it to offset 8, a 32-bit build
  // leaves it at 4.
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, strProfile);
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, pDot11Ssid);
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, pDesiredBssidList);
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, dot11BssType);
  SAME_FIELD(WLAN_CONNECTION_PARAMETERS, dwFlags);
  SAME_SIZE(WLAN_AVAILABLE_NETWORK);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, strProfileName);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dot11Ssid);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dot11BssType);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, uNumberOfBssids);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, bNetworkConnectable);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, wlanNotConnectableReason);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, uNumberOfPhyTypes);
  // Room for WLAN_MAX_PHY_TYPE_NUMBER entries, 8 * 4 = 32 bytes, which takes the array from 568 to
  // 600, where bMorePhyTypes begins.
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dot11PhyTypes);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, bMorePhyTypes);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, wlanSignalQuality);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, bSecurityEnabled);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dot11DefaultAuthAlgorithm);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dot11DefaultCipherAlgorithm);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dwFlags);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK, dwReserved);
  SAME_SIZE(WLAN_AVAILABLE_NETWORK_LIST);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK_LIST, dwNumberOfItems);
  SAME_FIELD(WLAN_AVAILABLE_NETWORK_LIST, dwIndex);
  // Declared with one element, so the size of the list already includes one network: 8 + 628 =
  // 636. Space for n networks is the offset of this field plus n * 628.
  SAME_FIELD(WLAN_AVAILABLE_NETWORK_LIST, Network);
  SAME_SIZE(WLAN_RAW_DATA);
  SAME_FIELD(WLAN_RAW_DATA, dwDataSize);
  // The data starts at offset 4, but the structure is 8 bytes long, because the single byte
  // declared here is padded. The length of a buffer for it must be worked out from this offset,
  // not from sizeof.
  SAME_FIELD(WLAN_RAW_DATA, DataBlob);
  SAME_SIZE(WLAN_PROFILE_INFO);
  SAME_FIELD(WLAN_PROFILE_INFO, strProfileName);
  SAME_FIELD(WLAN_PROFILE_INFO, dwFlags);
  SAME_SIZE(WLAN_PROFILE_INFO_LIST);
  SAME_FIELD(WLAN_PROFILE_INFO_LIST, dwNumberOfItems);
  SAME_FIELD(WLAN_PROFILE_INFO_LIST, dwIndex);
  SAME_FIELD(WLAN_PROFILE_INFO_LIST, ProfileInfo);
  SAME_SIZE(IP_ADDRESS_STRING);
  SAME_FIELD(IP_ADDRESS_STRING, String);
  SAME_SIZE(IP_ADDR_STRING);
  SAME_FIELD(IP_ADDR_STRING, Next);
  SAME_FIELD(IP_ADDR_STRING, IpAddress);
  SAME_FIELD(IP_ADDR_STRING, IpMask);
  SAME_FIELD(IP_ADDR_STRING, Context);
  SAME_SIZE(IP_ADAPTER_INFO);
  SAME_FIELD(IP_ADAPTER_INFO, Next);
  SAME_FIELD(IP_ADAPTER_INFO, ComboIndex);
  // The system adds 4 to the length constants for both text arrays. In a 64-bit build this one
  // starts at 12 and takes 256 + 4 = 260 bytes, so Description begins at 272 and, with 128 + 4 =
  // 132 bytes, ends at 404.
  SAME_FIELD(IP_ADAPTER_INFO, AdapterName);
  SAME_FIELD(IP_ADAPTER_INFO, Description);
  SAME_FIELD(IP_ADAPTER_INFO, AddressLength);
  SAME_FIELD(IP_ADAPTER_INFO, Address);
  SAME_FIELD(IP_ADAPTER_INFO, Index);
  SAME_FIELD(IP_ADAPTER_INFO, Type);
  SAME_FIELD(IP_ADAPTER_INFO, DhcpEnabled);
  SAME_FIELD(IP_ADAPTER_INFO, CurrentIpAddress);
  // The first node of the address list lies inside the structure; only further nodes are reached
  // through its Next. The size of IP_ADDR_STRING, 48 bytes in a 64-bit build, therefore moves all
  // the fields after it.
  SAME_FIELD(IP_ADAPTER_INFO, IpAddressList);
  SAME_FIELD(IP_ADAPTER_INFO, GatewayList);
  SAME_FIELD(IP_ADAPTER_INFO, DhcpServer);
  SAME_FIELD(IP_ADAPTER_INFO, HaveWins);
  SAME_FIELD(IP_ADAPTER_INFO, PrimaryWinsServer);
  SAME_FIELD(IP_ADAPTER_INFO, SecondaryWinsServer);
  // A time_t on the system, whose width depends on how the unit is built. The offset of
  // LeaseExpires shows whether the seam chose the same width.
  SAME_FIELD(IP_ADAPTER_INFO, LeaseObtained);
  SAME_FIELD(IP_ADAPTER_INFO, LeaseExpires);
  SAME_SIZE(IN_ADDR);
  // A union, whose members all start at 0, so its size is the useful thing to compare. One of its
  // views is made of bit-fields, to which offsetof can't be applied.
  SAME_SIZE(NET_LUID);
  // Made of one-bit fields, so again only the size can be compared. It counts because
  // MIB_IPINTERFACE_ROW embeds two of these.
  SAME_SIZE(NL_INTERFACE_OFFLOAD_ROD);
  SAME_SIZE(MIB_IPINTERFACE_ROW);
  SAME_FIELD(MIB_IPINTERFACE_ROW, Family);
  // The 64-bit identifier needs 8-byte alignment, so it starts at 8 although Family takes only the
  // first two bytes.
  SAME_FIELD(MIB_IPINTERFACE_ROW, InterfaceLuid);
  SAME_FIELD(MIB_IPINTERFACE_ROW, InterfaceIndex);
  SAME_FIELD(MIB_IPINTERFACE_ROW, MaxReassemblySize);
  SAME_FIELD(MIB_IPINTERFACE_ROW, InterfaceIdentifier);
  SAME_FIELD(MIB_IPINTERFACE_ROW, MinRouterAdvertisementInterval);
  SAME_FIELD(MIB_IPINTERFACE_ROW, MaxRouterAdvertisementInterval);
  // The first of nine flags that are one-byte BOOLEANs on the system, at offsets 40 to 48.
  // Declared as a 4-byte BOOL, the second flag would already be out of place.
  SAME_FIELD(MIB_IPINTERFACE_ROW, AdvertisingEnabled);
  SAME_FIELD(MIB_IPINTERFACE_ROW, ForwardingEnabled);
  SAME_FIELD(MIB_IPINTERFACE_ROW, WeakHostSend);
  SAME_FIELD(MIB_IPINTERFACE_ROW, WeakHostReceive);
  SAME_FIELD(MIB_IPINTERFACE_ROW, UseAutomaticMetric);
  SAME_FIELD(MIB_IPINTERFACE_ROW, UseNeighborUnreachabilityDetection);
  SAME_FIELD(MIB_IPINTERFACE_ROW, ManagedAddressConfigurationSupported);
  SAME_FIELD(MIB_IPINTERFACE_ROW, OtherStatefulConfigurationSupported);
  SAME_FIELD(MIB_IPINTERFACE_ROW, AdvertiseDefaultRoute);
  // The flags end at 49, and the 4-byte enum is aligned up to 52.
  SAME_FIELD(MIB_IPINTERFACE_ROW, RouterDiscoveryBehavior);
  SAME_FIELD(MIB_IPINTERFACE_ROW, DadTransmits);
  SAME_FIELD(MIB_IPINTERFACE_ROW, BaseReachableTime);
  SAME_FIELD(MIB_IPINTERFACE_ROW, RetransmitTime);
  SAME_FIELD(MIB_IPINTERFACE_ROW, PathMtuDiscoveryTimeout);
  SAME_FIELD(MIB_IPINTERFACE_ROW, LinkLocalAddressBehavior);
  SAME_FIELD(MIB_IPINTERFACE_ROW, LinkLocalAddressTimeout);
  // One 4-byte index for each scope level: ScopeLevelCount is 16, so the array runs from 80 to
  // 144.
  SAME_FIELD(MIB_IPINTERFACE_ROW, ZoneIndices);
  SAME_FIELD(MIB_IPINTERFACE_ROW, SitePrefixLength);
  SAME_FIELD(MIB_IPINTERFACE_ROW, Metric);
  SAME_FIELD(MIB_IPINTERFACE_ROW, NlMtu);
  SAME_FIELD(MIB_IPINTERFACE_ROW, Connected);
  SAME_FIELD(MIB_IPINTERFACE_ROW, SupportsWakeUpPatterns);
  SAME_FIELD(MIB_IPINTERFACE_ROW, SupportsNeighborDiscovery);
  SAME_FIELD(MIB_IPINTERFACE_ROW, SupportsRouterDiscovery);
  SAME_FIELD(MIB_IPINTERFACE_ROW, ReachableTime);
  SAME_FIELD(MIB_IPINTERFACE_ROW, TransmitOffload);
  SAME_FIELD(MIB_IPINTERFACE_ROW, ReceiveOffload);
  SAME_FIELD(MIB_IPINTERFACE_ROW, DisableDefaultRoutes);
  SAME_SIZE(SP_DEVINFO_DATA);
  // By the platform's convention the caller stores the size of the structure here before the call,
  // so sizeof on the seam's type must give the number the system expects.
  SAME_FIELD(SP_DEVINFO_DATA, cbSize);
  SAME_FIELD(SP_DEVINFO_DATA, ClassGuid);
  SAME_FIELD(SP_DEVINFO_DATA, DevInst);
  // A pointer-sized integer, which makes the structure 32 bytes long in a 64-bit build and 28 in a
  // 32-bit one.
  SAME_FIELD(SP_DEVINFO_DATA, Reserved);
  SAME_SIZE(D3DADAPTER_IDENTIFIER9);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, Driver);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, Description);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, DeviceName);
  // The three text arrays before it take 512 + 512 + 32 = 1056 bytes. That is a multiple of 8, so
  // the 64-bit version follows without padding.
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, DriverVersion);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, VendorId);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, DeviceId);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, SubSysId);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, Revision);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, DeviceIdentifier);
  SAME_FIELD(D3DADAPTER_IDENTIFIER9, WHQLLevel);
  SAME_SIZE(D3DPRESENT_PARAMETERS);
  SAME_FIELD(D3DPRESENT_PARAMETERS, BackBufferWidth);
  SAME_FIELD(D3DPRESENT_PARAMETERS, BackBufferHeight);
  SAME_FIELD(D3DPRESENT_PARAMETERS, BackBufferFormat);
  SAME_FIELD(D3DPRESENT_PARAMETERS, BackBufferCount);
  SAME_FIELD(D3DPRESENT_PARAMETERS, MultiSampleType);
  SAME_FIELD(D3DPRESENT_PARAMETERS, MultiSampleQuality);
  SAME_FIELD(D3DPRESENT_PARAMETERS, SwapEffect);
  // Seven 4-byte fields end at 28. In a 64-bit build the window handle is aligned up to 32; in a
  // 32-bit build it stays at 28.
  SAME_FIELD(D3DPRESENT_PARAMETERS, hDeviceWindow);
  SAME_FIELD(D3DPRESENT_PARAMETERS, Windowed);
  SAME_FIELD(D3DPRESENT_PARAMETERS, EnableAutoDepthStencil);
  SAME_FIELD(D3DPRESENT_PARAMETERS, AutoDepthStencilFormat);
  SAME_FIELD(D3DPRESENT_PARAMETERS, Flags);
  SAME_FIELD(D3DPRESENT_PARAMETERS, FullScreen_RefreshRateInHz);
  SAME_FIELD(D3DPRESENT_PARAMETERS, PresentationInterval);
  SAME_SIZE(BLUETOOTH_FIND_RADIO_PARAMS);
  // The only field, and it too carries the size of the structure, as stated by the caller.
  SAME_FIELD(BLUETOOTH_FIND_RADIO_PARAMS, dwSize);
  SAME_SIZE(OSVERSIONINFOEXW);
  SAME_FIELD(OSVERSIONINFOEXW, dwOSVersionInfoSize);
  SAME_FIELD(OSVERSIONINFOEXW, dwMajorVersion);
  SAME_FIELD(OSVERSIONINFOEXW, dwMinorVersion);
  SAME_FIELD(OSVERSIONINFOEXW, dwBuildNumber);
  SAME_FIELD(OSVERSIONINFOEXW, dwPlatformId);
  // A fixed array of 128 two-byte characters after five 4-byte numbers: it runs from 20 to 276,
  // where the service pack numbers begin.
  SAME_FIELD(OSVERSIONINFOEXW, szCSDVersion);
  SAME_FIELD(OSVERSIONINFOEXW, wServicePackMajor);
  SAME_FIELD(OSVERSIONINFOEXW, wServicePackMinor);
  SAME_FIELD(OSVERSIONINFOEXW, wSuiteMask);
  // One byte wide, unlike the 2-byte fields before it. It sits at 282 and wReserved at 283, which
  // brings the structure to exactly 284 bytes without padding.
  SAME_FIELD(OSVERSIONINFOEXW, wProductType);
  SAME_FIELD(OSVERSIONINFOEXW, wReserved);
}

}  // namespace

#include "plat/SystemMacrosOn.h"
