// Direct3D 9, as the decode probe uses it: the Direct3D object, the default adapter's
// identifier and a device created on the desktop window.
//
// COM shape: methods return an HRESULT and hand out objects through out-parameters; every
// object handed out carries one reference, which its receiver gives back with Release().
// Direct3DCreate9 returns the object itself, or null when Direct3D 9 cannot be used (no
// display driver yet, or none at all). None of these calls throws. The structures, values and
// vtables are the system's own (each interface has the system's slots in the system's order,
// up to the last one the probe calls), so the Windows platform hands the system's objects to
// the probe as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Com.h"
#include "plat/Foundation.h"
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {


// The SDK version every Direct3D 9 client passes to Direct3DCreate9.
constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Direct3D 9 results.
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

// Lengths of the identifier texts, including their terminating NUL.
constexpr std::size_t MAX_DEVICE_IDENTIFIER_STRING = 512;

// What identifies an adapter. The texts are NUL-terminated narrow texts in the system's code
// page; VendorId and DeviceId are the PCI ids (0 when unknown).
struct D3DADAPTER_IDENTIFIER9 {
  char Driver[MAX_DEVICE_IDENTIFIER_STRING];
  char Description[MAX_DEVICE_IDENTIFIER_STRING];
  char DeviceName[32];  // the GDI device name, such as "\\.\DISPLAY1"
  std::int64_t DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

// GetAdapterIdentifier flags: 0, or D3DENUM_WHQL_LEVEL to fill WHQLLevel.
constexpr DWORD D3DENUM_WHQL_LEVEL = 0x00000002u;

// Device types.
enum D3DDEVTYPE : std::uint32_t {
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
  D3DDEVTYPE_NULLREF = 4,
};

// Device creation behaviour: exactly one way of vertex processing is given.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020u;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040u;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080u;

using D3DFORMAT = std::uint32_t;
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;

enum D3DSWAPEFFECT : std::uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
};

// How a device presents; a windowed device may leave the back-buffer size and format 0 to
// take the window's.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  std::uint32_t MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// Types of the system's methods that the probe does not call; only their shape matters.
using HMONITOR = void*;
using D3DRESOURCETYPE = std::uint32_t;
using D3DMULTISAMPLE_TYPE = std::uint32_t;
struct D3DDISPLAYMODE;
struct D3DCAPS9;

// A rendering device. The probe only hands it to the DXVA2 device manager, so only the
// system's first slots (IUnknown's) are declared.
class IDirect3DDevice9 : public IUnknown {
 protected:
  ~IDirect3DDevice9() = default;
};

// The Direct3D 9 object: the system's slots in the system's order. The methods with a body
// are those the probe does not call (D3DERR_NOTAVAILABLE unless an implementation offers them).
class IDirect3D9 : public IUnknown {
 public:
  virtual HRESULT RegisterSoftwareDevice(void*) { return D3DERR_NOTAVAILABLE; }
  virtual UINT GetAdapterCount() = 0;
  // Fills `identifier` for adapter `adapter` (D3DADAPTER_DEFAULT is the primary display).
  // D3DERR_INVALIDCALL for an adapter that does not exist or a null record.
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                       D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT, D3DFORMAT) { return 0; }
  virtual HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) { return D3DERR_NOTAVAILABLE; }
  virtual HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                    D3DFORMAT) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE, DWORD*) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) {
    return D3DERR_NOTAVAILABLE;
  }
  virtual HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) { return D3DERR_NOTAVAILABLE; }
  virtual HMONITOR GetAdapterMonitor(UINT) { return nullptr; }
  // Creates a device on `adapter`; `focusWindow` receives the device's focus (the desktop
  // window for a device that never renders to the screen). On failure *device stays null.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentation,
                               IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3D9() = default;
};

// The Direct3D 9 object, or null when Direct3D 9 cannot be used (also for an SDK version the
// runtime does not know).
PLAT_API IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The desktop window: never null, never destroyed.
PLAT_API HWND GetDesktopWindow();

}  // namespace plat

#include "plat/SystemMacrosOn.h"
