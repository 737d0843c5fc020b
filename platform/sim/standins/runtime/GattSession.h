// The GATT session of the simulated world as the binary interface's IGattSession (with its
// BluetoothDeviceId and IClosable), for both sides of the link: the session of a central on the
// PC's server, and the session behind a remote service the PC uses as a client. The same ABI
// object for the same seam session while the product holds it.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include "plat/GattSession.h"
#include "runtime/kit/ComPtr.h"

namespace standins {

// A reference for the receiver, or null for none.
winplat::ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattSession> ToAbiSession(
    const plat::GattSession& session);

}  // namespace standins
