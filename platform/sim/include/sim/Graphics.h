// Control API: the simulated PC's graphics: its display adapters as Direct3D 9 reports them,
// the DXVA2 decoder devices each offers, and the system directory with dxva2.dll in it.
// docs/sim-graphics.md describes the defaults and which calls can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/Dxva2.h"
#include "sim/World.h"

namespace sim {

// One display adapter. Texts are UTF-8 and are cut to the identifier's fields (511 bytes for
// driver and description, 31 for the device name), NUL-terminated, as the platform does.
struct SIM_API GraphicsAdapterConfig {
  std::uint32_t vendorId = 0x8086;
  std::uint32_t deviceId = 0x9A49;
  std::string deviceName = "\\\\.\\DISPLAY1";
  std::string description = "Simulated UHD Graphics";
  std::string driver = "simgfx.dll";
  // The decoder device GUIDs the video decoder service reports, in this order.
  std::vector<plat::GUID> decoderGuids = {plat::DXVA2_ModeMPEG2_VLD, plat::DXVA2_ModeH264_E,
                                          plat::DXVA2_ModeHEVC_VLD_Main,
                                          plat::DXVA2_ModeHEVC_VLD_Main10};
};

// Decoder sets for common adapters.
SIM_API std::vector<plat::GUID> DecodersHevcMain();    // MPEG-2, H.264, HEVC Main
SIM_API std::vector<plat::GUID> DecodersHevcMain10();  // MPEG-2, H.264, HEVC Main10
SIM_API std::vector<plat::GUID> DecodersH264Only();    // MPEG-2, H.264 (E and F)

struct SIM_API GraphicsConfig {
  // false: no Direct3D 9 at all; Direct3DCreate9 always gives none.
  bool direct3DAvailable = true;
  // The display driver is not up yet: this many further calls of Direct3DCreate9 give none
  // before it works (counted down by each call).
  std::uint32_t direct3DUnavailableCalls = 0;
  // The adapters, the default (primary) adapter first. None: Direct3D works, but there is no
  // adapter to identify or create a device on.
  std::vector<GraphicsAdapterConfig> adapters = {GraphicsAdapterConfig{}};
  // CreateDevice reports success but hands out no device (a broken driver).
  bool createDeviceGivesNoDevice = false;
  // The system directory, as GetSystemDirectoryW gives it (UTF-8).
  std::string systemDirectory = "C:\\Windows\\system32";
  // dxva2.dll exists in the system directory (and nowhere else).
  bool dxva2Installed = true;
  // dxva2.dll exports DXVA2CreateDirect3DDeviceManager9.
  bool dxva2ExportsDeviceManager = true;
};

SIM_API GraphicsConfig GetGraphics();
SIM_API void SetGraphics(const GraphicsConfig& config);

// The graphics objects the library holds now. Once a probe has released everything, all are 0.
struct SIM_API GraphicsResources {
  int direct3D = 0;        // IDirect3D9 objects
  int devices = 0;         // IDirect3DDevice9 objects
  int deviceManagers = 0;  // IDirect3DDeviceManager9 objects
  int deviceHandles = 0;   // open device handles
  int decoderServices = 0;  // IDirectXVideoDecoderService objects
  int guidArrays = 0;      // GUID arrays not yet given to CoTaskMemFree
  int libraries = 0;       // references to loaded libraries (LoadLibraryW without FreeLibrary)
};

SIM_API GraphicsResources GetGraphicsResources();

// The arguments of the latest CreateDevice call.
struct SIM_API DeviceCreation {
  std::uint32_t adapter = 0;
  std::uint32_t deviceType = 0;
  bool focusIsDesktopWindow = false;
  std::uint32_t behaviorFlags = 0;
  plat::D3DPRESENT_PARAMETERS presentation{};
};

// False when CreateDevice was never called.
SIM_API bool LastDeviceCreation(DeviceCreation* out);

// Every path LoadLibraryW was asked to load (UTF-8), oldest first.
SIM_API std::vector<std::string> LibraryLoads();

}  // namespace sim
