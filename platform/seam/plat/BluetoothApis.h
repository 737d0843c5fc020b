// The classic Bluetooth radio search of the Win32 Bluetooth API (bluetoothapis):
// BluetoothFindFirstRadio and BluetoothFindRadioClose.
//
// Win32 manner: failures return NULL or FALSE with the code in GetLastError(); nothing throws.
// The radio handle a search returns is a kernel handle, released with CloseHandle
// (plat/Win32.h); the search handle is released with BluetoothFindRadioClose.
//
// Threads: any thread; a search may take as long as the Bluetooth stack needs to answer.
#pragma once

#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// ERROR_NO_MORE_ITEMS (259): plat/Types.h.
constexpr DWORD ERROR_REVISION_MISMATCH = 1306;

// The search parameters: dwSize must hold the size of the structure.
struct BLUETOOTH_FIND_RADIO_PARAMS {
  DWORD dwSize;
};
static_assert(sizeof(BLUETOOTH_FIND_RADIO_PARAMS) == 4, "the platform's layout");

using HBLUETOOTH_RADIO_FIND = void*;

// Starts a search for the PC's local radios. Returns the search handle and stores the first
// radio's handle in *radio; NULL when there is no radio (ERROR_NO_MORE_ITEMS), `params` is
// null (ERROR_INVALID_PARAMETER) or of the wrong size (ERROR_REVISION_MISMATCH).
PLAT_API HBLUETOOTH_RADIO_FIND BluetoothFindFirstRadio(const BLUETOOTH_FIND_RADIO_PARAMS* params,
                                                       HANDLE* radio);
// Ends a search; FALSE with ERROR_INVALID_HANDLE for a handle that is not an open search.
PLAT_API BOOL BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
