// The scanner's decision on a received advertisement (see AdvertisementData.h).
#include "ble/AdvertisementData.h"

#include <limits>

namespace nativeapi {

namespace {

// The section's little-endian 16-bit UUID, or nothing when the section is too short to hold
// one (the platform's reader fails there; nothing reaches the host).
std::optional<std::uint16_t> LeadingUuid(const AdSectionBytes& section) {
  if (section.data == nullptr || section.length < 2) return std::nullopt;
  return static_cast<std::uint16_t>(section.data[0] | (section.data[1] << 8));
}

std::optional<AdvertisedData> Payload(std::uint16_t id, const std::uint8_t* data,
                                      std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return AdvertisedData{id, data, static_cast<std::uint32_t>(length)};
}

}  // namespace

std::optional<AdvertisedData> DecideAdvertisedData(const ReceivedAdvertisement& advertisement) {
  if (advertisement.type == kAdvertisementTypeScanResponse) {
    if (advertisement.serviceData.size() == 1) {
      const AdSectionBytes& section = advertisement.serviceData[0];
      // At least one byte after the UUID; a shorter section is never read.
      if (section.data == nullptr || section.length < 3) return std::nullopt;
      if (LeadingUuid(section) != kScanResponseDataId) return std::nullopt;
      return Payload(kScanResponseDataId, section.data + 2, section.length - 2);
    }
    if (advertisement.localNames.size() != 1) return std::nullopt;
    const AdSectionBytes& name = advertisement.localNames[0];
    if (name.data == nullptr && name.length != 0) return std::nullopt;
    return Payload(kLocalNameId, name.data, name.length);
  }
  if (advertisement.serviceUuidCount == 0) return std::nullopt;
  if (advertisement.serviceData.size() != 1) return std::nullopt;
  const AdSectionBytes& section = advertisement.serviceData[0];
  if (LeadingUuid(section) != kLinkServiceDataId) return std::nullopt;
  return Payload(kLinkServiceDataId, section.data + 2, section.length - 2);
}

}  // namespace nativeapi
