// The Wi-Fi hotspot link (CWiFiHelper): the WLAN profile for the phone's hotspot, the Wi-Fi
// interface and its radio, the adapter query for the Wi-Fi adapter and for the phone's USB
// tethering adapter, the hotspot connection worker racing the USB tethering check, and leaving
// the hotspot again: restoring the previous network and clearing hotspot profiles.
//
// Threads. TurnOnWiFi, GetWlanAdapterInfo, StartTessalyHotSpotThread, StopTessalyHotSpotThread,
// DisConnectWiFi (StopWiFi) and ClearAllTessalyHotSpot run on the host's calling thread. Each
// run of StartTessalyHotSpotThread starts two library threads through the seam: the connection
// worker (ConnectWiFiThread) and the tethering check (CheckUSBTethering). The worker itself
// runs DisConnectWiFi when it gives up after having moved the PC off its network. Status
// reports reach the host from those two threads, concurrently and in no guaranteed order.
//
// Runs. Everything a run shares between its two threads lives in one control block
// (HotspotRun, WiFiHelper.cpp) that both threads own together: the copied arguments, the
// tethering event, two flags that are set once and never cleared (the run's stop, both threads;
// the worker's end, StopTessalyHotSpotThread, the worker only) and one gate per thread. A
// thread checks its flag between steps, and whatever it does that the host sees or that changes
// the PC goes through its gate: every report, every WLAN call that changes the PC's network,
// profiles or radio, every write of the last Wi-Fi name or of the tethering result. A stop
// (StopTessalyHotSpotThread: the worker's gate; a newer start: both gates of every earlier run;
// StopWiFi's stop procedure: both gates of the stored run, the worker's unless it is restoring)
// closes the gates, and before it returns waits until the passes already under way through any
// closed gate are done. So once it has returned, the
// stopped thread reports nothing and changes nothing, also when it outlived the stop inside a
// slow WLAN call; only what the WLAN service itself still does for a call that returned before
// (a connection it had started) may follow. A gate's lock is held only to count passes, never
// across a pass; the wait holds no lock and goes through the seam, and it does not wait for
// passes of threads that are waiting in a stop themselves (among them the caller's own), so a
// host callback may call any of the exports, also two callbacks of one run at once. The
// worker's own restore after giving up stops its run's tethering check first and then goes on
// only while the worker was not ended and no later start has begun (a StopWiFi lets it finish).
// No thread is terminated. The process-wide slots of the current run (the stored worker, the
// stored tethering check), the list of runs still going, the tethering result and the SSID of
// the last Wi-Fi name are guarded by one lock inside WiFiHelper.cpp, held only to read or
// replace them (a gate's lock may be taken under it, never the other way round).
//
// The last Wi-Fi name. The context keeps it as text (UTF-16), as every user of it reads it; the
// SSID bytes it was made from are kept beside it here (WiFiHelper.cpp), so that a network whose
// bytes the code page cannot convert is still compared and reconnected by its own bytes.
//
// Everything here logs at level 2 under "WiFiHelper", except the worker body, the tethering
// check and the two "WlanConnect...." lines ("WIFIHelper") and the clearing ("CWiFiHelper").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NativeAPI.h"
#include "plat/IpHlpApi.h"
#include "plat/Types.h"
#include "plat/Wlan.h"

namespace nativeapi {

// ---- Texts and limits ----------------------------------------------------------------------

// Hotspot profiles are named like the hotspot, so every hotspot profile starts with this.
inline constexpr std::string_view kHotspotPrefix = "Wavelace-";
inline constexpr std::u16string_view kHotspotPrefixWide = u"Wavelace-";
// A description starting with this asks the adapter query for USB tethering adapters.
inline constexpr const char* kTetheringQueryKey = "Remote NDIS Compatible Device";
// Description prefix of a USB tethering adapter (the last character is a blank).
inline constexpr std::string_view kTetheringAdapterPrefix = "Remote NDIS ";
// The network adapter device class.
inline constexpr const char16_t* kNetClassGuidText = u"{4D36E972-E325-11CE-BFC1-08002BE10318}";

inline constexpr std::size_t kMaxSsidBytes = 32;         // the 802.11 limit
inline constexpr std::size_t kMaxPassPhraseBytes = 127;  // a WPA pass phrase
inline constexpr std::size_t kMaxAddressEntries = 10;    // addresses joined per list

// The WLAN profile template: 588 characters with five "%s" (profile name, SSID, authentication,
// encryption, key material).
extern const std::u16string_view kWlanProfileTemplate;

// ---- The adapter record --------------------------------------------------------------------

struct WlanAdapterInfo {
  char name[132];     // tethering: the adapter's description; Wi-Fi: the caller's description
  char ip[256];       // IPv4 addresses, the first 10, joined with ","
  char gateway[256];  // gateways, the same way
  std::uint8_t connected;
  std::uint8_t isWifi;
  std::uint8_t isPhoneUsb;
};

// ---- Pure decisions (no platform state, any thread) -----------------------------------------

// The authentication text of a security type: 0 "open", 1 "shared", 2 "WPA", 3 "WPAPSK",
// 4 and 6 "WPA2PSK", 5 "WPA3SAE", 7 and above empty.
std::u16string_view AuthenticationText(std::uint32_t securityType);

// `text` with & < > " ' replaced by their XML entities, so that a name or pass phrase can
// never change the profile document it is put into, and tab, line feed and carriage return
// written as character references (&#9; &#10; &#13;), so that XML keeps them as they are.
// Texts without any of these come back unchanged.
std::u16string EscapeXml(std::u16string_view text);

// The SSID of a visible network is the hotspot `name`: the same non-zero length (at most 32)
// and the same bytes. Only the network's own length is read from `ssid`.
bool SsidEquals(const plat::DOT11_SSID& ssid, std::string_view name);
// The SSID starts with `prefix` (so it is at least as long).
bool SsidHasPrefix(const plat::DOT11_SSID& ssid, std::string_view prefix);

// A description that asks the adapter query for USB tethering (null asks for Wi-Fi).
bool IsTetheringQuery(const char* description);
// The adapter that answers a query: for tethering an Ethernet adapter whose description starts
// with "Remote NDIS ", for Wi-Fi any IEEE 802.11 adapter.
bool AdapterFitsQuery(bool tethering, plat::UINT type, const char* description);
// The first 10 entries of an address list in dotted form, joined with ",".
std::string JoinAddresses(const plat::IP_ADDR_STRING& first);
// One valid, non-zero dotted IPv4 address (a list of several is not one address).
bool IsUsableAddress(const char* text);
// Both the record's ip and gateway are usable addresses.
bool IsUsableRecord(const WlanAdapterInfo& record);
// What the Wi-Fi query makes of the interface state once the network is found connected:
// append with connected 1 (connected), append with connected 0 (disconnecting, disconnected),
// or nothing (any other state).
enum class WifiRecordAppend { Connected, NotConnected, Nothing };
WifiRecordAppend DecideWifiRecord(plat::WLAN_INTERFACE_STATE state);
// A hardware id of the phone maker's USB device: "USB\VID_" and the maker's vendor id.
bool IsPhoneHardwareId(std::u16string_view hardwareId);
// The hotspot input a connection attempt refuses: an empty name, a pass phrase that is a
// single tab, carriage return, blank or "d", a name over 32 bytes or a pass phrase over 127.
bool IsInvalidHotspotInput(std::string_view ssid, std::string_view passPhrase);
// Copies at most size - 1 bytes of `text` and NUL-terminates (size > 0).
void CopyBounded(char* out, std::size_t size, std::string_view text);

// ---- The component ----------------------------------------------------------------------

class CWiFiHelper {
 public:
  // The profile text for the hotspot `ssid` with pass phrase `passPhrase`: the template with
  // the escaped name (twice), the authentication text, "AES" and the escaped pass phrase,
  // cut at 20479 characters.
  static std::u16string BuildWlanProfileXml(std::u16string_view ssid,
                                            std::u16string_view passPhrase,
                                            std::uint32_t securityType);

  // The adapter query: at most one record in `list` (cleared first); true when an adapter of
  // the requested kind exists. A Wi-Fi query asks the IEEE 802.11 adapter whose description is
  // `description` (the interface a report named), else the first one in the adapter chain.
  // Opens its own WLAN handle for the Wi-Fi query, so concurrent calls do not interfere.
  // `description` and `ssid` may be null.
  static bool GetAdapterInfoList(const char* description, const char* ssid,
                                 std::vector<WlanAdapterInfo>& list);

  // Software radio state of the interface's first PHY: 1 on, 2 off, 0 the query failed.
  static plat::DWORD QueryRadioState(plat::HANDLE wlan, const plat::GUID& interfaceGuid);

  // The exports of the WLAN building blocks (calling thread; the callback at most once,
  // before returning).
  static std::uint8_t TurnOnWiFi(WiFiResultCallback callback);
  static void GetWlanAdapterInfo(const char* interfaceDescription, const char* ssid,
                                 char** ipOut, char** gatewayOut, std::uint8_t* connectedOut);

  // The hotspot run. Start stops a run that is still stored (polling for at most 2.65 s),
  // then starts both threads and returns the worker's handle (null when it could not start).
  static void* StartTessalyHotSpotThread(const char* ssid, const char* password,
                                         std::uint32_t timeoutSeconds, std::uint32_t securityType,
                                         HotspotStatusCallback statusCallback,
                                         std::uint8_t forceRadioOn);
  // Ends the stored worker at once: nonzero when one was stored. Waits only for what a stopped
  // worker has under way (a report, a change of the PC), not for the worker to come back.
  static std::int32_t StopTessalyHotSpotThread();
  // Asks the stored run to stop, closes its gates and polls until both of its threads are gone
  // (at most 11 x 50 ms and 21 x 100 ms), logging the caller's two texts; then waits for what a
  // stopped run still has under way. Never blocks on the threads themselves, so the worker may
  // run it on its own thread. Returns the milliseconds it took, or -1 when no worker was
  // stored.
  static std::int32_t StopHotspotWorker(const char* startText, const char* endText);

  // Leaves the hotspot `ssid` and reconnects the last Wi-Fi network (calling thread; the
  // callback, if any, with 2 at most once before returning). Always true.
  static bool DisConnectWiFi(const char* ssid, DisconnectCallback callback);
  // Leaves a connected hotspot, reconnects the last Wi-Fi network, deletes hotspot profiles.
  static void ClearAllTessalyHotSpot();
};

}  // namespace nativeapi
