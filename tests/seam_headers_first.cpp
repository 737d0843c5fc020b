// Every seam header in one unit, before the system's headers: the seam sets the system's
// macros aside only while it declares its own names, so the system's headers that follow
// compile as usual and keep their macros (built for Windows only, beside
// test_seam_layout.cpp, which includes the system's headers first).
#include "plat/Advertisement.h"
#include "plat/AppModel.h"
#include "plat/Async.h"
#include "plat/AudioPlayback.h"
#include "plat/Bluetooth.h"
#include "plat/BluetoothAdapter.h"
#include "plat/BluetoothApis.h"
#include "plat/Com.h"
#include "plat/ComBaseApi.h"
#include "plat/D3D9.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "plat/Dxva2.h"
#include "plat/Foundation.h"
#include "plat/GattClient.h"
#include "plat/GattServer.h"
#include "plat/GattSession.h"
#include "plat/IpHlpApi.h"
#include "plat/LibLoader.h"
#include "plat/Module.h"
#include "plat/ModulePath.h"
#include "plat/NetIoApi.h"
#include "plat/NetworkList.h"
#include "plat/Notifications.h"
#include "plat/Radios.h"
#include "plat/Registry.h"
#include "plat/SetupApi.h"
#include "plat/Types.h"
#include "plat/Version.h"
#include "plat/WiFiDirect.h"
#include "plat/Win32.h"
#include "plat/Wlan.h"
#include "plat/XmlDom.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <activation.h>
#include <bluetoothapis.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>
#include <roapi.h>
#include <setupapi.h>
#include <winstring.h>
#include <wlanapi.h>

// The system's macros are in force again.
static_assert(S_OK == 0 && ERROR_SUCCESS == 0L && TRUE == 1, "the system's macros");
static_assert(sizeof(plat::MIB_IPINTERFACE_ROW) == sizeof(::MIB_IPINTERFACE_ROW), "one layout");
