// DirectX Video Acceleration 2 (dxva2.dll), as the decode probe uses it: the Direct3D device
// manager, the video decoder service it hands out and the decoder device GUIDs the adapter
// reports.
//
// The library is not linked: the probe loads dxva2.dll at run time (plat/LibLoader.h) and
// looks up DXVA2CreateDirect3DDeviceManager9 by name, so a PC without it still loads the
// library. COM shape as in plat/D3D9.h: HRESULT results, out-parameters, one reference per
// object handed out, given back with Release(). None of these calls throws. The values and
// vtables are the system's own, as in plat/D3D9.h.
#pragma once

#include <cstdint>

#include "plat/D3D9.h"
#include "plat/ComBaseApi.h"  // E_NOTIMPL
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// Results of COM and DXVA2 calls (E_NOINTERFACE and E_POINTER: plat/Types.h).
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT DXVA2_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80041000u);
constexpr HRESULT DXVA2_E_NEW_VIDEO_DEVICE = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT DXVA2_E_VIDEO_DEVICE_LOCKED = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT DXVA2_E_NOT_AVAILABLE = static_cast<HRESULT>(0x80041003u);

// The interface id of IDirectXVideoDecoderService, for GetVideoService.
inline constexpr GUID IID_IDirectXVideoDecoderService{
    0xfc51a551, 0xd5e7, 0x11d9, {0xaf, 0x55, 0x00, 0x05, 0x4e, 0x43, 0xff, 0x02}};

// Decoder device GUIDs.
inline constexpr GUID DXVA2_ModeMPEG2_VLD{
    0xee27417f, 0x5e28, 0x4e65, {0xbe, 0xea, 0x1d, 0x26, 0xb5, 0x08, 0xad, 0xc9}};
inline constexpr GUID DXVA2_ModeH264_E{  // H.264 VLD, no film grain technology
    0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
inline constexpr GUID DXVA2_ModeH264_F{  // H.264 VLD with film grain technology
    0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
inline constexpr GUID DXVA2_ModeHEVC_VLD_Main{
    0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
inline constexpr GUID DXVA2_ModeHEVC_VLD_Main10{
    0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};

// Frees memory a COM call allocated for its caller (the GUID array of
// GetDecoderDeviceGuids). Null is allowed and does nothing.
PLAT_API void CoTaskMemFree(void* memory);

// Types of the system's methods that the probe does not call; only their shape matters.
using D3DPOOL = std::uint32_t;
class IDirect3DSurface9;

// The system's slots of IDirectXVideoDecoderService up to GetDecoderDeviceGuids (the slots
// after it are not declared: the probe never calls them).
class IDirectXVideoDecoderService : public IUnknown {
 public:
  // From IDirectXVideoAccelerationService; not called by the probe.
  virtual HRESULT CreateSurface(UINT, UINT, UINT, D3DFORMAT, D3DPOOL, DWORD, DWORD,
                                IDirect3DSurface9**, HANDLE*) {
    return E_NOTIMPL;
  }
  // The decoder devices the adapter offers: *count GUIDs in *guids, an array the caller
  // frees with CoTaskMemFree. On failure the out-parameters are not written.
  virtual HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) = 0;

 protected:
  ~IDirectXVideoDecoderService() = default;
};

// Shares one Direct3D device between components through device handles: the system's slots
// in the system's order (those with a body are not called by the probe).
class IDirect3DDeviceManager9 : public IUnknown {
 public:
  // Sets the device (also after it was reset); `resetToken` is the token the manager was
  // created with (E_INVALIDARG otherwise). Invalidates every open device handle.
  virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) = 0;
  // A handle to the current device (DXVA2_E_NOT_INITIALIZED before ResetDevice).
  virtual HRESULT OpenDeviceHandle(HANDLE* deviceHandle) = 0;
  virtual HRESULT CloseDeviceHandle(HANDLE deviceHandle) = 0;
  virtual HRESULT TestDevice(HANDLE) { return E_NOTIMPL; }
  virtual HRESULT LockDevice(HANDLE, IDirect3DDevice9**, BOOL) { return E_NOTIMPL; }
  virtual HRESULT UnlockDevice(HANDLE, BOOL) { return E_NOTIMPL; }
  // The video service `riid` of the device behind `deviceHandle`; for
  // IID_IDirectXVideoDecoderService *service is an IDirectXVideoDecoderService*.
  virtual HRESULT GetVideoService(HANDLE deviceHandle, const GUID& riid, void** service) = 0;

 protected:
  ~IDirect3DDeviceManager9() = default;
};

// The type of dxva2.dll's export "DXVA2CreateDirect3DDeviceManager9": creates a device
// manager and gives the token that ResetDevice needs.
using PFN_DXVA2CreateDirect3DDeviceManager9 = HRESULT (*)(UINT* resetToken,
                                                          IDirect3DDeviceManager9** manager);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
