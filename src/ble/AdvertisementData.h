// What the scanner hands to the host for one received advertisement: a plain decision on
// the advertisement's type, the size of its service UUID list and its data sections of AD
// types 0x16 (service data, 16-bit UUID) and 0x09 (complete local name).
//
// Pure: no platform, no state, any thread. A section shorter than its 16-bit UUID yields
// nothing; the result never points outside the section it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nativeapi {

// Identifiers of advertised data at the raw data callback.
inline constexpr std::uint16_t kLinkServiceDataId = 0x5246;    // 21062
inline constexpr std::uint16_t kScanResponseDataId = 0x0720;   // 1824
inline constexpr std::uint16_t kLocalNameId = 9;

inline constexpr std::uint8_t kAdTypeServiceData16 = 0x16;
inline constexpr std::uint8_t kAdTypeCompleteLocalName = 0x09;
inline constexpr std::int32_t kAdvertisementTypeScanResponse = 4;

// One data section's bytes (after its length and type).
struct AdSectionBytes {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

struct ReceivedAdvertisement {
  std::int32_t type = 0;  // BluetoothLEAdvertisementType; 4 is a scan response
  std::size_t serviceUuidCount = 0;
  std::span<const AdSectionBytes> serviceData;  // AD type 0x16, in advertised order
  std::span<const AdSectionBytes> localNames;   // AD type 0x09, in advertised order
};

// What to hand to the host: (id, bytes). `data` points into one of the given sections and
// `length` bytes from it lie inside that section.
struct AdvertisedData {
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

// Scan response: its one 0x16 section of UUID 0x0720 with at least one byte after the UUID
// (id 1824), or, when it has no or several 0x16 sections, its one 0x09 section (id 9).
// Any other type with a non-empty service UUID list: its one 0x16 section of UUID 0x5246
// (id 21062), possibly with no bytes after the UUID. Otherwise nothing.
std::optional<AdvertisedData> DecideAdvertisedData(const ReceivedAdvertisement& advertisement);

}  // namespace nativeapi
