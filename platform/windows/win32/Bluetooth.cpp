// The classic Bluetooth radio search (plat/BluetoothApis.h) on the system's bluetoothapis.dll,
// looked up at first use (win32/SystemLibrary.h). Without it the PC has no radio:
// BluetoothFindFirstRadio finds none (ERROR_NO_MORE_ITEMS), as on a PC without Bluetooth.
#include "win32/SystemHeaders.h"

#include "plat/BluetoothApis.h"
#include "win32/SystemLibrary.h"

namespace plat {

HBLUETOOTH_RADIO_FIND BluetoothFindFirstRadio(const BLUETOOTH_FIND_RADIO_PARAMS* params,
                                              HANDLE* radio) {
  using Function = HBLUETOOTH_RADIO_FIND(WINAPI*)(const BLUETOOTH_FIND_RADIO_PARAMS*, HANDLE*);
  static const Function f = winplat::SystemFunctionAs<Function>(
      winplat::SystemLibrary::Bluetooth, "BluetoothFindFirstRadio");
  if (!f) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return nullptr;
  }
  return f(params, radio);
}

BOOL BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find) {
  using Function = BOOL(WINAPI*)(HBLUETOOTH_RADIO_FIND);
  static const Function f = winplat::SystemFunctionAs<Function>(
      winplat::SystemLibrary::Bluetooth, "BluetoothFindRadioClose");
  if (!f) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return f(find);
}

}  // namespace plat
