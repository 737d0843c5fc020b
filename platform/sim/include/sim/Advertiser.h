// Control API: phones advertising around the PC, and the PC's advertisement watchers.
//
// A phone's advertising is played as packets: an advertisement or a scan response from an
// address, carrying AD structures (type + data) in advertised order. The platform derives
// what a watcher sees from them: the service UUID list from the 16-, 32- and 128-bit UUID
// list sections (AD types 0x02 to 0x07), the local name from 0x08/0x09, and the sections
// themselves.
//
// Which watchers receive a packet: every watcher that is Started when the packet is sent
// and whose filter it passes (each service UUID of the filter is in the packet's list; for a
// scan response, in its list or in that of the latest advertisement from the same address).
// A passive watcher sends no scan requests; it still receives the scan responses that
// reach the PC because another scanner on the PC asks for them, unless
// SetScanResponsesReachPassiveWatchers(false) makes the PC quiet.
//
// Delivery is in flight from the moment a packet is sent: the handlers registered then are
// called on a platform worker thread (after `delayMs` when given), even if the watcher is
// stopped or the handler removed meanwhile. That is how a late event after a stop is played.
//
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/Foundation.h"
#include "sim/World.h"

namespace sim {

struct SIM_API AdSection {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> data;
};

// BluetoothLEAdvertisementType values.
enum class AdvertisementKind : std::int32_t {
  ConnectableUndirected = 0,
  ConnectableDirected = 1,
  ScannableUndirected = 2,
  NonConnectableUndirected = 3,
  ScanResponse = 4,
  Extended = 5,
};

struct SIM_API AdvertisementPacket {
  std::uint64_t address = 0;
  AdvertisementKind kind = AdvertisementKind::ConnectableUndirected;
  std::vector<AdSection> sections;
  std::int16_t rssi = -60;
};

// Building blocks.
SIM_API AdSection ServiceData16(std::uint16_t uuid, const std::vector<std::uint8_t>& data);
SIM_API AdSection CompleteLocalName(const std::string& utf8);
SIM_API AdSection ServiceUuidList16(const std::vector<std::uint16_t>& uuids);
// The phone's link advertisement: flags, the 16-bit service UUID list holding 0x5246 and
// the service data of 0x5246 carrying `serviceData`.
SIM_API AdvertisementPacket LinkAdvertisement(std::uint64_t address,
                                              const std::vector<std::uint8_t>& serviceData);
// The phone's scan response: the service data of 0x0720 carrying `data` (left out when
// empty) and its complete local name (left out when empty).
SIM_API AdvertisementPacket LinkScanResponse(std::uint64_t address,
                                             const std::vector<std::uint8_t>& data,
                                             const std::string& name);

// Sends a packet; returns the number of watchers it is delivered to.
SIM_API int Advertise(const AdvertisementPacket& packet, std::uint32_t delayMs = 0);

SIM_API void SetScanResponsesReachPassiveWatchers(bool reach);  // default true

// The platform stops every Started watcher by itself (the radio went off, another scanner
// took the resource, ...): its status becomes Aborted (Stopped for Success) and Stopped is
// raised with `error` (a BluetoothError value) on a worker thread. Returns how many.
SIM_API int StopAdvertisementWatchers(std::int32_t error);

// The watchers that exist now, oldest first.
struct SIM_API WatcherInfo {
  std::int32_t status = 0;        // BluetoothLEAdvertisementWatcherStatus
  std::int32_t scanningMode = 0;  // BluetoothLEScanningMode: 0 Passive, 1 Active
  std::vector<plat::guid> filterServiceUuids;
  std::size_t receivedHandlers = 0;
  std::size_t stoppedHandlers = 0;
  std::uint32_t starts = 0;  // successful Start calls
};
SIM_API std::vector<WatcherInfo> AdvertisementWatchers();

}  // namespace sim
