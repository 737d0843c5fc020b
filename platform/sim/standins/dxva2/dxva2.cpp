// dxva2.dll stand-in: the Direct3D device manager and the video decoder service of the
// simulated world's graphics (sim/Graphics.h: the decoder GUIDs its adapter offers), for the
// decode probe under Wine, where the system's GetDecoderDeviceGuids answers E_NOTIMPL. The
// Direct3D device itself stays the system's (Wine's Direct3D 9 under Xvfb): the world's manager
// takes it as a device on its default adapter.
//
// DXVA2CreateDirect3DDeviceManager9 is the world's own (its system directory's dxva2.dll, through
// the world's loader). The objects it hands out are wrapped in the system's interfaces for one
// reason: the GUID array a caller of the system frees with the system's CoTaskMemFree must be
// the system's task memory, so the decoder service copies the world's array into it.
#include <windows.h>
#include <objbase.h>
#include <d3d9.h>
#include <dxva2api.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "StandIn.h"
#include "plat/Dxva2.h"
#include "plat/LibLoader.h"

namespace {

bool Same(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Reference counting of the wrappers; each holds one reference to its world object.
template <class Interface, class World>
class Wrapper : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit Wrapper(World* world) : world_(world) {}
  virtual ~Wrapper() { world_->Release(); }
  World* const world_;

 private:
  std::atomic<ULONG> refs_{1};
};

class DecoderService final
    : public Wrapper<IDirectXVideoDecoderService, plat::IDirectXVideoDecoderService> {
 public:
  explicit DecoderService(plat::IDirectXVideoDecoderService* world) : Wrapper(world) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (Same(riid, __uuidof(IUnknown)) || Same(riid, __uuidof(IDirectXVideoAccelerationService)) ||
        Same(riid, __uuidof(IDirectXVideoDecoderService))) {
      AddRef();
      *object = static_cast<IDirectXVideoDecoderService*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateSurface(UINT width, UINT height, UINT backBuffers,
                                          D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                          DWORD dxvaType, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle) override {
    return world_->CreateSurface(width, height, backBuffers, static_cast<plat::D3DFORMAT>(format),
                                 static_cast<plat::D3DPOOL>(pool), usage, dxvaType,
                                 reinterpret_cast<plat::IDirect3DSurface9**>(surface),
                                 sharedHandle);
  }

  HRESULT STDMETHODCALLTYPE GetDecoderDeviceGuids(UINT* count, GUID** guids) override {
    if (!count || !guids) return E_POINTER;
    plat::UINT n = 0;
    plat::GUID* list = nullptr;
    HRESULT hr = world_->GetDecoderDeviceGuids(&n, &list);
    if (FAILED(hr)) return hr;
    GUID* copy = nullptr;
    if (n > 0) {
      copy = static_cast<GUID*>(::CoTaskMemAlloc(n * sizeof(GUID)));
      if (copy) std::memcpy(copy, list, n * sizeof(GUID));
    }
    plat::CoTaskMemFree(list);
    if (n > 0 && !copy) return E_OUTOFMEMORY;
    *count = n;
    *guids = copy;
    return S_OK;
  }

  // The world's adapters offer decoder devices to list, not to create.
  HRESULT STDMETHODCALLTYPE GetDecoderRenderTargets(REFGUID, UINT*, D3DFORMAT**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderConfigurations(REFGUID, const DXVA2_VideoDesc*, IUnknown*,
                                                     UINT*, DXVA2_ConfigPictureDecode**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateVideoDecoder(REFGUID, const DXVA2_VideoDesc*,
                                               DXVA2_ConfigPictureDecode*, IDirect3DSurface9**,
                                               UINT, IDirectXVideoDecoder**) override {
    return E_NOTIMPL;
  }
};

class DeviceManager final : public Wrapper<IDirect3DDeviceManager9, plat::IDirect3DDeviceManager9> {
 public:
  explicit DeviceManager(plat::IDirect3DDeviceManager9* world) : Wrapper(world) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (Same(riid, __uuidof(IUnknown)) || Same(riid, __uuidof(IDirect3DDeviceManager9))) {
      AddRef();
      *object = static_cast<IDirect3DDeviceManager9*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  // The device is the system's; the world's manager holds it through its IUnknown slots only.
  HRESULT STDMETHODCALLTYPE ResetDevice(IDirect3DDevice9* device, UINT resetToken) override {
    return world_->ResetDevice(reinterpret_cast<plat::IDirect3DDevice9*>(device), resetToken);
  }
  HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE* device) override {
    return world_->OpenDeviceHandle(device);
  }
  HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE device) override {
    return world_->CloseDeviceHandle(device);
  }
  HRESULT STDMETHODCALLTYPE TestDevice(HANDLE device) override { return world_->TestDevice(device); }
  HRESULT STDMETHODCALLTYPE LockDevice(HANDLE, IDirect3DDevice9** device, WINBOOL) override {
    // The world's device would be the caller's system device: not handed back.
    if (device) *device = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE device, WINBOOL saveState) override {
    return world_->UnlockDevice(device, saveState);
  }

  HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE device, REFIID riid, void** service) override {
    if (!service) return E_POINTER;
    *service = nullptr;
    void* world = nullptr;
    HRESULT hr = world_->GetVideoService(device, reinterpret_cast<const plat::GUID&>(riid), &world);
    if (FAILED(hr) || !world) return FAILED(hr) ? hr : E_NOINTERFACE;
    if (!Same(riid, __uuidof(IDirectXVideoDecoderService))) {
      // The world offers the decoder service only; anything else it gave could not be wrapped.
      static_cast<plat::IUnknown*>(world)->Release();
      return E_NOINTERFACE;
    }
    auto* wrapped = new (std::nothrow)
        DecoderService(static_cast<plat::IDirectXVideoDecoderService*>(world));
    if (!wrapped) {
      static_cast<plat::IDirectXVideoDecoderService*>(world)->Release();
      return E_OUTOFMEMORY;
    }
    *service = static_cast<IDirectXVideoDecoderService*>(wrapped);
    return S_OK;
  }
};

// The world's DXVA2CreateDirect3DDeviceManager9, looked up in its system directory's dxva2.dll
// as the decode probe looks it up in the simulated flavour. The library reference is given back
// at once (the function is the world's own and stays), so the world's count of loaded
// libraries is what it was.
plat::PFN_DXVA2CreateDirect3DDeviceManager9 WorldCreateDeviceManager() {
  char16_t directory[MAX_PATH];
  std::uint32_t length = plat::GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::u16string path(directory, length);
  path += u"\\dxva2.dll";
  plat::HMODULE module = plat::LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  auto create = reinterpret_cast<plat::PFN_DXVA2CreateDirect3DDeviceManager9>(
      plat::GetProcAddress(module, "DXVA2CreateDirect3DDeviceManager9"));
  plat::FreeLibrary(module);
  return create;
}

}  // namespace

extern "C" {

HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken,
                                                 IDirect3DDeviceManager9** ppDXVAManager) {
  if (ppDXVAManager) *ppDXVAManager = nullptr;
  if (!pResetToken || !ppDXVAManager) return E_POINTER;
  plat::PFN_DXVA2CreateDirect3DDeviceManager9 create = WorldCreateDeviceManager();
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  plat::IDirect3DDeviceManager9* world = nullptr;
  plat::UINT token = 0;
  HRESULT hr = create(&token, &world);
  if (FAILED(hr) || !world) return FAILED(hr) ? hr : E_FAIL;
  auto* wrapped = new (std::nothrow) DeviceManager(world);
  if (!wrapped) {
    world->Release();
    return E_OUTOFMEMORY;
  }
  *pResetToken = token;
  *ppDXVAManager = wrapped;
  return S_OK;
}

}  // extern "C"
