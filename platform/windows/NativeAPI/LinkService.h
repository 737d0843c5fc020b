// The link service both sides of the BLE link share: the service and its two
// characteristics, all short UUIDs in the Bluetooth base UUID.
#pragma once

#include <cstdint>

#include "plat/Bluetooth.h"

namespace nativeapi {

inline constexpr std::uint16_t kLinkServiceUuid = 0x5246;
inline constexpr std::uint16_t kChannelUuid = 0x0722;  // "channel": id 1826
inline constexpr std::uint16_t kMessageUuid = 0x0726;  // "message": id 1830

// The full UUID of a short id of the link service.
inline plat::guid LinkUuid(std::uint16_t shortId) {
  return plat::BluetoothUuidHelper::FromShortId(shortId);
}

}  // namespace nativeapi
