// Fuzzes the scanner's advertisement decision with arbitrary advertisements: any type, any
// service UUID count, any number of 0x16 and 0x09 sections of any length. Every section
// lives in its own allocation of exactly its length, so AddressSanitizer catches a read one
// byte past it; the result must lie inside the section it names.
//
// Input: byte 0 the advertisement type, byte 1 the service UUID count, then the
// advertisement's AD structures as they travel over the air (length, type, data...).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ble/AdvertisementData.h"

using nativeapi::AdSectionBytes;

namespace {

struct Section {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t length;
};

bool Inside(const nativeapi::AdvertisedData& found, const std::vector<AdSectionBytes>& sections) {
  for (const auto& s : sections) {
    if (s.data == nullptr) {
      if (found.length == 0) return true;
      continue;
    }
    auto begin = reinterpret_cast<std::uintptr_t>(s.data);
    auto at = reinterpret_cast<std::uintptr_t>(found.data);
    if (at >= begin && at <= begin + s.length && found.length <= begin + s.length - at) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t type = data[0] % 8;
  const std::size_t uuidCount = data[1] % 4;
  std::vector<Section> owned;
  std::vector<AdSectionBytes> serviceData;
  std::vector<AdSectionBytes> names;
  std::size_t at = 2;
  while (at < size) {
    std::size_t length = data[at];  // covers the type byte and the data
    if (length == 0 || at + 1 + length > size) break;
    std::uint8_t adType = data[at + 1];
    std::size_t dataLength = length - 1;
    Section section{dataLength ? std::make_unique<std::uint8_t[]>(dataLength) : nullptr, dataLength};
    for (std::size_t i = 0; i < dataLength; ++i) section.bytes[i] = data[at + 2 + i];
    AdSectionBytes view{section.bytes.get(), dataLength};
    // Odd types feed the name list, even ones the service data, so both fill up quickly.
    if (adType == 0x09 || (adType != 0x16 && adType % 2)) {
      names.push_back(view);
    } else {
      serviceData.push_back(view);
    }
    owned.push_back(std::move(section));
    at += 1 + length;
  }

  nativeapi::ReceivedAdvertisement advertisement{type, uuidCount, serviceData, names};
  auto found = nativeapi::DecideAdvertisedData(advertisement);
  if (!found) return 0;
  const auto& from = found->id == nativeapi::kLocalNameId ? names : serviceData;
  if (!Inside(*found, from)) std::abort();
  // Touch every byte handed out, as the host would copy them.
  volatile std::uint8_t sink = 0;
  for (std::uint32_t i = 0; i < found->length; ++i) sink = sink ^ found->data[i];
  (void)sink;
  return 0;
}
