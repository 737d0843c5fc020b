// Device information of the platform (plat/DeviceEnumeration.h) over the system's
// IDeviceInformation, for every area that gets one from the system: the lookups and watchers
// (DeviceEnumeration.cpp), a Bluetooth device's DeviceInformation, a Wi-Fi Direct connection
// request's, pairing. What the detail objects hold is the system's object; the members of
// DeviceInformation, DevicePropertyMap and DevicePropertyValue are in DeviceEnumeration.cpp,
// those of DeviceInformationPairing with the pairing (DevicePairing.cpp).
//
// The system makes a new device information for every lookup and event, and the library never
// compares two of them: a seam object per call is what the system does too.
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"

#include "plat/DeviceEnumeration.h"
#include "runtime/kit/ComPtr.h"

namespace plat::detail {

struct DeviceInformationObject {
  winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> abi;
};

// A value of a property map: the system's boxed value (never null: a property without a value
// is a none DevicePropertyValue).
struct DevicePropertyValueObject {
  winplat::ComPtr<IInspectable> value;
};

// What DeviceInformation::Pairing hands out: the system's pairing of that device information.
struct DeviceInformationPairingObject {
  winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformationPairing> abi;
};

}  // namespace plat::detail

namespace winplat {

// The seam's device information for `info`; none for null.
plat::DeviceInformation DeviceInformationFromAbi(
    const ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation>& info);

// The system's object behind `info`; null for none.
ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> DeviceInformationAbi(
    const plat::DeviceInformation& info);

}  // namespace winplat
