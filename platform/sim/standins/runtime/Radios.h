// Radios of the simulated world as the binary interface's IRadio (for the Bluetooth adapter's
// GetRadioAsync): a new object for the receiver, or null for none.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.radios.h"

#include "plat/Radios.h"
#include "runtime/kit/ComPtr.h"

namespace standins {

winplat::ComPtr<ABI::Windows::Devices::Radios::IRadio> ToAbiRadio(const plat::Radio& radio);

}  // namespace standins
