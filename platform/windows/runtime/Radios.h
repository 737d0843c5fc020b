// Radios of the platform (plat/Radios.h) over the system's IRadio, for the areas that get one
// from the system (the Bluetooth adapter's GetRadioAsync). The members are Radios.cpp's.
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.radios.h"

#include "plat/Radios.h"
#include "runtime/kit/ComPtr.h"

namespace winplat {

// The seam's radio for `radio`; none for null.
plat::Radio RadioFromAbi(const ComPtr<ABI::Windows::Devices::Radios::IRadio>& radio);

}  // namespace winplat
