// Device information of the simulated world as the binary interface's IDeviceInformation, for
// every stand-in that hands one out (the lookups and watchers here, a Bluetooth device's
// DeviceInformation, a Wi-Fi Direct connection request's): a new object for the receiver, or
// null for none.
//
// Its Pairing is the pairing stand-in's: that one registers how a seam pairing becomes an
// IDeviceInformationPairing (SetPairingToAbi, at load time); until one is registered, a device
// with a pairing answers E_NOTIMPL there.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"

#include "plat/DeviceEnumeration.h"
#include "runtime/kit/ComPtr.h"

namespace standins {

winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> ToAbiDeviceInformation(
    const plat::DeviceInformation& info);

// A new IDeviceInformationPairing for a seam pairing that is not none.
using PairingToAbi = winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformationPairing> (*)(
    const plat::DeviceInformationPairing& pairing);
// Called once, while the DLL loads (static initialisation); returns true.
bool SetPairingToAbi(PairingToAbi toAbi);

}  // namespace standins
