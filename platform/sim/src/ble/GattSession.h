// Internal: the object behind a plat::GattSession, for both sides of the simulated link.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plat/GattSession.h"

namespace plat::detail {

struct GattSessionObject {
  std::uint64_t phone = 0;         // the remote device's address
  std::u16string deviceId;         // its device id text
  std::atomic<bool> closed{false}; // Close() was called
};

}  // namespace plat::detail
