// The link service that the PC and the phone share, on either side of the GATT link: one
// primary service with the characteristics "channel" and "message", all three 16-bit UUIDs
// in the Bluetooth base UUID. The short UUIDs double as the `id` of BLE data at the C
// boundary (1826 "channel", 1830 "message").
#pragma once

#include <cstdint>

#include "plat/Bluetooth.h"

namespace nativeapi {

inline constexpr std::uint16_t kLinkServiceUuid = 0x5246;
inline constexpr std::uint16_t kChannelUuid = 0x0722;  // 1826
inline constexpr std::uint16_t kMessageUuid = 0x0726;  // 1830

// BLE status codes of ble_connect and ble_send, on both sides of the link.
inline constexpr std::int32_t kBleOk = 0;
inline constexpr std::int32_t kBleNotDone = 33;   // not done (no such thing, or a platform failure)
inline constexpr std::int32_t kBleTimeout = 34;   // the wait ran out (or ended cancelled or in error)
inline constexpr std::int32_t kBleNoClient = 37;  // no registered client connection

// The full UUID of a short id of the link service.
inline plat::guid LinkUuid(std::uint16_t shortId) {
  return plat::BluetoothUuidHelper::FromShortId(shortId);
}

}  // namespace nativeapi
