// The GATT session of the platform (plat/GattSession.h) over the system's IGattSession, for
// both sides of the link: the session of a central that subscribed to or wrote to the PC's
// service (GattServer.cpp), and the session behind a remote service the PC uses as a client.
//
// One seam session per system session: the library compares sessions with ==, and the system
// hands out the same session again and again (with every subscribed client and write request).
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include "plat/GattSession.h"
#include "runtime/kit/ComPtr.h"

namespace plat::detail {

struct GattSessionObject {
  winplat::ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattSession> abi;
};

}  // namespace plat::detail

namespace winplat {

// The seam's session for `session` (the same seam object while one is alive); none for null.
plat::GattSession SessionFromAbi(
    const ComPtr<ABI::Windows::Devices::Bluetooth::GenericAttributeProfile::IGattSession>& session);

}  // namespace winplat
