// Control API of the simulated Wi-Fi, IP adapters and setup devices of the PC.
//
// The world behind plat/Wlan.h (Native Wifi), plat/IpHlpApi.h (GetAdaptersInfo) and
// plat/SetupApi.h (SetupDi device lists): the PC's Wi-Fi interfaces with their radios, profile
// stores and connections; the networks in range (the user's own, the phone's hotspot, hidden
// ones); the PC's IP adapters with their addresses; its setup devices; the phone's USB
// tethering. Everything happens on the world's clock (virtual time in tests).
//
// Texts are UTF-8 here (SSIDs are raw bytes in a std::string, at most 32). Every function may
// be called from any thread. docs/sim-wlan.md describes the default world and every rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/Types.h"
#include "plat/Wlan.h"
#include "sim/World.h"

namespace sim {

// ---- Defaults --------------------------------------------------------------------------------

// The PC's Wi-Fi interface and its IP adapter in the default world.
SIM_API plat::GUID DefaultWlanInterfaceGuid();  // {5C1B7E2A-3D4F-4A6B-9C8D-0E1F2A3B4C5D}
inline constexpr const char* kDefaultWlanDescription = "Intel(R) Wi-Fi 6 AX201 160MHz";
// The user's own network, which the PC is on in the default world (profile of the same name).
inline constexpr const char* kHomeSsid = "HomeNet";
inline constexpr const char* kHomePassPhrase = "home-sweet-home";
// The phone's hotspot, in range in the default world (WPA2PSK / AES).
inline constexpr const char* kHotspotSsid = "Wavelace-5F3A";
inline constexpr const char* kHotspotPassPhrase = "wavelace-pass-01";
// Remote NDIS tethering: the description Windows gives a phone's tethering adapter.
inline constexpr const char* kTetheringDescription = "Remote NDIS based Internet Sharing Device";
// The class of network adapters, "{4D36E972-E325-11CE-BFC1-08002BE10318}".
SIM_API plat::GUID NetAdapterClassGuid();
SIM_API std::string GuidText(const plat::GUID& guid);  // "{XXXXXXXX-...}", upper case

// Back to the default world: one Wi-Fi interface (radio on) connected to kHomeSsid with an
// address, its profile stored; kHomeSsid and kHotspotSsid in range; a wired Ethernet adapter
// without cable; no tethering; the service running; open handles and lists forgotten.
SIM_API void ResetWlan();

// ---- The WLAN service ------------------------------------------------------------------------

// Stopped: WlanOpenHandle answers ERROR_SERVICE_NOT_ACTIVE (1062) and calls on handles opened
// before answer ERROR_INVALID_HANDLE (the sessions ended with the service).
SIM_API void SetWlanServiceRunning(bool running);
// WlanOpenHandle succeeds but hands out a null handle (a broken service stack).
SIM_API void SetWlanNullHandle(bool nullHandle);
SIM_API std::size_t OpenWlanHandleCount();
// Blocks the WLAN service handed out (lists, query answers) not yet given to WlanFreeMemory.
SIM_API std::size_t WlanMemoryOutstanding();

// ---- Wi-Fi interfaces ------------------------------------------------------------------------

struct SIM_API WlanInterfaceConfig {
  plat::GUID guid{};
  std::string description = kDefaultWlanDescription;
  // Description of the interface's IP adapter (GetAdaptersInfo); empty: the same text.
  std::string adapterDescription;
  std::vector<std::uint8_t> mac = {0x3C, 0x6A, 0xA7, 0x12, 0x34, 0x56};
  bool softwareRadioOn = true;
  bool hardwareRadioOn = true;  // the PC's radio switch; software cannot change it
  bool supportsWpa3 = true;     // WPA3SAE profiles are refused (ERROR_NO_MATCH) without it
  std::uint32_t disconnectMs = 50;  // time spent "disconnecting" after WlanDisconnect
};

struct SIM_API WlanInterfaceStatus {
  WlanInterfaceConfig config;
  std::int32_t state = 4;     // WLAN_INTERFACE_STATE: 1 connected, 3, 4 disconnected, 5, 7
  std::string ssid;           // network connected to or being joined; empty when none
  std::string profileName;    // profile of that connection
  std::string ip = "0.0.0.0";
  std::string gateway = "0.0.0.0";
  std::uint32_t connectCount = 0;     // WlanConnect calls accepted
  std::uint32_t disconnectCount = 0;  // WlanDisconnect calls accepted
};

// Adds an interface (disconnected, no profiles) and its IP adapter (type 71), after the others.
SIM_API void AddWlanInterface(const WlanInterfaceConfig& config);
SIM_API bool RemoveWlanInterface(const plat::GUID& guid);
SIM_API void RemoveAllWlanInterfaces();
SIM_API std::vector<WlanInterfaceStatus> WlanInterfaces();
SIM_API WlanInterfaceStatus WlanInterface(const plat::GUID& guid = DefaultWlanInterfaceGuid());
// Radio switches. Turning the radio off (either) drops the connection.
SIM_API bool SetWlanRadio(const plat::GUID& guid, bool softwareOn, bool hardwareOn);
// Forces the state the service reports (WlanEnumInterfaces, interface_state) without changing
// the connection, e.g. 5 "associating" while the network still shows as connected.
SIM_API bool SetWlanInterfaceState(const plat::GUID& guid, std::int32_t state);
// The user joins `ssid` now (a network in range): its profile (named like the SSID, WPA2PSK or
// what the network uses, with the network's key) is added if missing; the interface is
// connected with its address at once. False when the network is not in range. An SSID whose
// bytes are not UTF-8 names its profile as text with U+FFFD for what is not text ("Caf\xE9":
// "Caf\xEF\xBF\xBD"); the profile's SSID keeps the bytes, so joining it again needs them.
SIM_API bool ConnectWlanNow(const plat::GUID& guid, const std::string& ssid);
// The connection ends as if the network dropped the PC (state disconnected, no address).
SIM_API bool DropWlanConnection(const plat::GUID& guid);
// DHCP gives up on the current connection now: the adapter takes 169.254.x.y, no gateway.
SIM_API bool GiveApipaAddress(const plat::GUID& guid);

// ---- Profiles ----------------------------------------------------------------------------------

struct SIM_API WlanProfileRecord {
  std::string name;            // <name>
  std::string xml;             // the text as stored
  std::string ssid;            // SSIDConfig/SSID name (or hex) as bytes
  bool nonBroadcast = false;   // SSIDConfig/nonBroadcast
  std::string connectionType;  // "ESS" / "IBSS"
  std::string connectionMode;  // "auto" / "manual"
  std::string authentication;  // "WPA2PSK", ...
  std::string encryption;      // "AES", ...
  bool useOneX = false;
  std::string keyType;         // "passPhrase" / "networkKey"; empty without sharedKey
  bool keyProtected = false;
  std::string keyMaterial;
  std::uint32_t flags = 0;     // dwFlags of WlanSetProfile
};

SIM_API std::vector<WlanProfileRecord> WlanProfiles(const plat::GUID& guid = DefaultWlanInterfaceGuid());
// Stores a profile as WlanSetProfile(overwrite) would; returns the WLAN_REASON_CODE (0: stored)
// and puts the result code in *result when given.
SIM_API std::uint32_t AddWlanProfileXml(const plat::GUID& guid, const std::string& xml,
                                        std::uint32_t* result = nullptr);
SIM_API void ClearWlanProfiles(const plat::GUID& guid);
// What WlanSetProfile would say about `xml` (UTF-8): the reason code, 0 when valid. The parse
// is the one WlanSetProfile uses; `record` receives the profile when valid.
SIM_API std::uint32_t ValidateWlanProfileXml(const std::string& xml, WlanProfileRecord* record = nullptr);

// ---- Networks in range -----------------------------------------------------------------------

enum class DhcpAnswer : std::int32_t {
  Address,  // ip / gateways after dhcpDelayMs
  Apipa,    // 169.254.x.y and no gateway after dhcpDelayMs
  Never,    // 0.0.0.0 for as long as the connection lasts
};

struct SIM_API WlanNetworkConfig {
  std::string ssid;                        // bytes, 1..32
  std::string authentication = "WPA2PSK";  // profile words: open, shared, WPAPSK, WPA2PSK, WPA3SAE, WPA2, ...
  std::string encryption = "AES";          // none, WEP, TKIP, AES, GCMP256
  std::string passPhrase;                  // the key the network expects
  bool hidden = false;                     // no SSID in its beacons
  std::uint32_t signalQuality = 80;        // 0..100
  std::uint32_t associationMs = 1000;      // WlanConnect to connected (or to the failure)
  std::uint32_t dhcpDelayMs = 1000;        // connected to the address
  DhcpAnswer dhcp = DhcpAnswer::Address;
  std::string ip = "192.168.43.100";
  std::string mask = "255.255.255.0";
  std::vector<std::string> gateways = {"192.168.43.1"};
};

// Adds a network after the others, or replaces the one with the same SSID (its place stays).
// False for an SSID of 0 or more than 32 bytes.
SIM_API bool AddWlanNetwork(const WlanNetworkConfig& config);
// The network goes out of range: interfaces on it or joining it are disconnected.
SIM_API bool RemoveWlanNetwork(const std::string& ssid);
SIM_API std::vector<WlanNetworkConfig> WlanNetworks();
// The phone's hotspot, as the default world has it: kHotspotSsid / kHotspotPassPhrase.
SIM_API WlanNetworkConfig PhoneHotspot(const std::string& ssid = kHotspotSsid,
                                       const std::string& passPhrase = kHotspotPassPhrase);

// ---- IP adapters (GetAdaptersInfo) ---------------------------------------------------------------

struct SIM_API IpAdapterConfig {
  std::string adapterName;  // "{GUID}"; the key of the adapter
  std::string description;
  std::uint32_t type = 6;   // MIB_IF_TYPE_ETHERNET
  std::vector<std::uint8_t> mac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  std::vector<std::string> ips = {"0.0.0.0"};    // empty shows "0.0.0.0"
  std::vector<std::string> masks = {"0.0.0.0"};
  std::vector<std::string> gateways;             // empty shows "0.0.0.0"
  bool dhcpEnabled = true;
};

// Adds an adapter after the others (or replaces the one with that adapterName). Wi-Fi
// interfaces and tethering bring their own adapters; this is for the rest.
SIM_API void AddIpAdapter(const IpAdapterConfig& config);
SIM_API bool RemoveIpAdapter(const std::string& adapterName);
// The adapters as GetAdaptersInfo would list them now, in its order.
SIM_API std::vector<IpAdapterConfig> IpAdapters();

// ---- Setup devices (SetupDiGetClassDevsW) --------------------------------------------------------

struct SIM_API SetupDeviceConfig {
  std::string instanceId;                // "USB\\VID_F0F1&PID_7001&MI_00\\6&2A4F&0&0000"; the key
  plat::GUID classGuid{};
  std::vector<std::string> hardwareIds;  // SPDRP_HARDWAREID, most specific first
  std::string friendlyName;              // SPDRP_FRIENDLYNAME; empty: the device has none
  std::string deviceDescription;         // SPDRP_DEVICEDESC
  bool present = true;                   // only present devices are listed with DIGCF_PRESENT
};

SIM_API void AddSetupDevice(const SetupDeviceConfig& config);  // after the others, or replaces
SIM_API bool RemoveSetupDevice(const std::string& instanceId);
SIM_API bool SetSetupDevicePresent(const std::string& instanceId, bool present);
SIM_API std::vector<SetupDeviceConfig> SetupDevices();
SIM_API std::size_t OpenDeviceInfoListCount();

// ---- The phone's USB tethering ---------------------------------------------------------------------

struct SIM_API UsbTetheringConfig {
  std::string description = kTetheringDescription;  // adapter description = friendly name
  std::string friendlyName;                          // empty: the description
  // Hardware ids of the network function; the default is the phone maker's vendor id as the
  // library is built by default (NATIVEAPI_USB_VENDOR_ID_1 = F0F1).
  std::vector<std::string> hardwareIds = {"USB\\VID_F0F1&PID_7001&MI_00", "USB\\VID_F0F1&PID_7001"};
  std::string ip = "192.168.42.23";
  std::string mask = "255.255.255.0";
  std::vector<std::string> gateways = {"192.168.42.129"};
  std::uint32_t addressDelayMs = 0;  // 0.0.0.0 until then, after plugging in
};

// The phone is plugged in with tethering on: a Remote NDIS adapter (type 6) and its setup
// device (class Net) appear. Replaces an earlier tethering.
SIM_API void PlugInUsbTethering(const UsbTetheringConfig& config = UsbTetheringConfig());
// The phone is pulled out (or tethering turned off): the adapter goes, the setup device stays
// installed but is no longer present.
SIM_API void UnplugUsbTethering();
SIM_API bool UsbTetheringPlugged();

}  // namespace sim
