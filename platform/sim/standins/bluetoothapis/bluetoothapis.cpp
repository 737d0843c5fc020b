// bluetoothapis.dll stand-in: the classic radio search over the simulated world's radio
// (sim/Radio.h: a search finds a radio while the adapter is present and its radio on). Under Wine
// the system's BluetoothFindFirstRadio aborts the process, so every program of the
// real-platform suite uses this one, also the one that otherwise runs on Wine's own services.
//
// The search handle is the world's and comes back through BluetoothFindRadioClose. The radio
// handle is a kernel handle that the caller closes with the system's CloseHandle, so the
// world's radio handle (a handle of the world's kernel) is closed here and the caller gets a
// handle of the system's own: an event that stands for the radio.
#include <windows.h>
#include <bluetoothapis.h>

#include "StandIn.h"
#include "plat/BluetoothApis.h"

extern "C" {

HBLUETOOTH_RADIO_FIND WINAPI BluetoothFindFirstRadio(BLUETOOTH_FIND_RADIO_PARAMS* pbtfrp,
                                                     HANDLE* phRadio) {
  plat::HANDLE worldRadio = nullptr;
  plat::HBLUETOOTH_RADIO_FIND find = plat::BluetoothFindFirstRadio(
      reinterpret_cast<const plat::BLUETOOTH_FIND_RADIO_PARAMS*>(pbtfrp),
      phRadio ? &worldRadio : nullptr);
  if (!find) {
    standin::PassLastError();
    return nullptr;
  }
  plat::CloseHandle(worldRadio);
  HANDLE radio = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!radio) {
    const DWORD error = ::GetLastError();
    plat::BluetoothFindRadioClose(find);
    ::SetLastError(error);
    return nullptr;
  }
  *phRadio = radio;
  ::SetLastError(ERROR_SUCCESS);
  return find;
}

WINBOOL WINAPI BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND hFind) {
  BOOL closed = plat::BluetoothFindRadioClose(hFind);
  if (!closed) standin::PassLastError();
  return closed;
}

}  // extern "C"
