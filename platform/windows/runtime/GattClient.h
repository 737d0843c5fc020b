// The remote side of GATT (plat/GattClient.h) over the system's objects: what the detail objects
// of a remote service and characteristic hold, and the seam's result of a service lookup, for
// the LE device (Bluetooth.cpp), whose GetGattServicesForUuidAsync completes with one.
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include "plat/GattClient.h"
#include "runtime/kit/ComPtr.h"

namespace plat::detail {

struct GattDeviceServiceObject {
  winplat::ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattDeviceService> abi;
};

struct GattCharacteristicObject {
  winplat::ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattCharacteristic> abi;
};

}  // namespace plat::detail

namespace winplat {

// The status and services of a system lookup result (null raises E_POINTER). A lookup that did
// not succeed may come without a list: no services then.
plat::GattDeviceServicesResult ServicesResultFromAbi(
    const ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattDeviceServicesResult>&
        result);

}  // namespace winplat
