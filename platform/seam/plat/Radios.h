// Windows.Devices.Radios as the library uses it: a radio of the PC, its kind and state, and
// the request to switch it (Radio, RadioState, RadioKind, RadioAccessStatus).
//
// Objects are value handles: copies refer to the same platform object, a default-constructed
// handle is "none" (tests false). Every member may raise plat::hresult_error; the asynchronous
// calls complete on platform worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/Async.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

enum class RadioKind : std::int32_t { Other = 0, WiFi = 1, MobileBroadband = 2, Bluetooth = 3, FM = 4 };

// Disabled: off, and held off by firmware or a hardware switch; it cannot be changed from
// software.
enum class RadioState : std::int32_t { Unknown = 0, On = 1, Off = 2, Disabled = 3 };

enum class RadioAccessStatus : std::int32_t {
  Unspecified = 0,
  Allowed = 1,
  DeniedByUser = 2,
  DeniedBySystem = 3,
};

namespace detail {
struct RadioObject;
}  // namespace detail

// Windows.Devices.Radios.Radio.
class PLAT_API Radio {
 public:
  Radio() = default;
  explicit Radio(std::shared_ptr<detail::RadioObject> o) : object_(std::move(o)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }

  // Whether the app may control radios; asked once before the first change on a real system.
  static IAsyncOperation<RadioAccessStatus> RequestAccessAsync();

  RadioKind Kind() const;
  std::u16string Name() const;
  RadioState State() const;
  // Asks for the change. The operation completes with the access status once the platform
  // accepted or refused the request; the state itself may change later (State() tells).
  IAsyncOperation<RadioAccessStatus> SetStateAsync(RadioState value) const;

  const std::shared_ptr<detail::RadioObject>& object() const { return object_; }

 private:
  std::shared_ptr<detail::RadioObject> object_;
};

}  // namespace plat

#include "plat/SystemMacrosOn.h"
