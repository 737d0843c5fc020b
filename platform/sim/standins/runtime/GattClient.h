// The remote side of GATT of the simulated world as the binary interface's objects, for the LE
// device (Bluetooth.cpp): the result of a service lookup, a new object for the receiver.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include "plat/GattClient.h"
#include "runtime/kit/ComPtr.h"

namespace standins {

winplat::ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattDeviceServicesResult>
ToAbiServicesResult(const plat::GattDeviceServicesResult& result);

}  // namespace standins
