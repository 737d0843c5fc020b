// The simulated PC's graphics: Direct3D 9 with its adapters and devices, the system
// directory, dxva2.dll with its device manager and video decoder service, and CoTaskMemFree
// for the arrays that service hands out.
//
// One lock (Gfx().mu) guards the configuration and the resource counts; it is never held
// while an object is destroyed by a Release that goes on to release what it holds.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/SimKit.h"
#include "plat/D3D9.h"
#include "plat/Dxva2.h"
#include "plat/LibLoader.h"
#include "sim/Graphics.h"

namespace sim {

namespace {

// The shared state behind every object and function below. A call that takes `mu` must let go of
// it before it calls Count, Adapter, AdapterOf or GetGraphics, or creates or destroys a counted
// object, because those lock it again and a std::mutex cannot be locked twice by one thread.
struct GraphicsWorld {
  std::mutex mu;
  GraphicsConfig config;                       // guarded by mu
  GraphicsResources resources;                 // guarded by mu
  // Addresses of the GUID arrays handed out and not yet freed; CoTaskMemFree frees an address only
  // if it finds it here.
  std::set<void*> guidArrays;                  // guarded by mu
  // The world's own devices alive now, each with its adapter: a device manager may be handed
  // a device that is not one of them (the system's own Direct3D under the dxva2 stand-in).
  std::map<const void*, std::uint32_t> devices;  // guarded by mu
  std::optional<DeviceCreation> lastCreation;  // guarded by mu
  std::vector<std::string> loads;              // guarded by mu
};

// The world is allocated once and never destroyed, so objects released during process exit can
// still lock it and update its counts.
GraphicsWorld& Gfx() {
  static GraphicsWorld* world = new GraphicsWorld();
  return *world;
}

// Adds `delta` to one resource count.
void Count(int GraphicsResources::*field, int delta) {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  Gfx().resources.*field += delta;
}

// Gives a copy, so the caller can read the adapter's texts and GUID list without the lock even if
// SetGraphics replaces the configuration meanwhile. None for an index past the end of the list.
std::optional<GraphicsAdapterConfig> Adapter(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  if (index >= Gfx().config.adapters.size()) return std::nullopt;
  return Gfx().config.adapters[index];
}

// For the COM-style calls: records the call and gives the HRESULT a failure outcome asks for
// (Error or Throw with its code, Win32Error as HRESULT_FROM_WIN32), else S_OK.
plat::HRESULT InjectedHResult(const std::string& call) {
  Outcome outcome = detail::TakeOutcome(call);
  switch (outcome.kind) {
    case Outcome::Kind::Error:
    case Outcome::Kind::Throw:
      // A failure outcome must end in a negative HRESULT, since callers test `injected < 0`. An
      // Error with code 0 becomes E_FAIL, and a Win32Error with code 0 is treated as error 1,
      // giving 0x80070001.
      return outcome.hresult < 0 ? outcome.hresult : plat::E_FAIL;
    case Outcome::Kind::Win32Error:
      return plat::HRESULT_FROM_WIN32(outcome.win32 ? outcome.win32 : 1);
    default:
      return plat::S_OK;
  }
}

bool IsFailure(const Outcome& outcome) {
  return outcome.kind == Outcome::Kind::Error || outcome.kind == Outcome::Kind::Throw ||
         outcome.kind == Outcome::Kind::Win32Error;
}

// Cuts the text to fit and always ends it with a zero: "abcdef" into a field of 4 gives "abc".
// `size` must be at least 1, since `size - 1` would wrap around for 0.
void CopyText(char* field, std::size_t size, const std::string& text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Reference counting shared by every object: `OnLast` runs once the count reaches 0.
template <class Interface>
class Counted : public Interface {
 public:
  // Each object offers its one interface (and IUnknown); the probe never asks for another.
  plat::HRESULT QueryInterface(plat::REFIID iid, void** object) override {
    if (!object) return plat::E_POINTER;
    *object = nullptr;
    if (iid != plat::IID_IUnknown) return plat::E_NOINTERFACE;
    // The caller gets a reference of its own and has to Release it.
    AddRef();
    *object = static_cast<plat::IUnknown*>(this);
    return plat::S_OK;
  }
  plat::ULONG AddRef() override { return ++refs_; }
  plat::ULONG Release() override {
    // Only records the call: the outcome is dropped, so a Release cannot be made to fail. It comes
    // before the decrement because `name_` may be gone afterwards.
    detail::TakeOutcome(name_ + ".Release");
    // The new count is kept in a local, since `this` no longer exists after the delete. Taking the
    // value from the atomic decrement itself also means just one thread sees 0.
    plat::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit Counted(std::string name) : name_(std::move(name)) {}
  virtual ~Counted() = default;

 private:
  // Starts at 1: the creator owns the first reference, so a new object is handed out without an
  // AddRef.
  std::atomic<plat::ULONG> refs_{1};
  std::string name_;
};

class Device final : public Counted<plat::IDirect3DDevice9> {
 public:
  explicit Device(std::uint32_t adapter) : Counted("IDirect3DDevice9") {
    std::lock_guard<std::mutex> lock(Gfx().mu);
    ++Gfx().resources.devices;
    // The key is the address as an interface pointer, the same form AdapterOf looks up; the
    // destructor erases it in that form too.
    Gfx().devices.emplace(static_cast<plat::IDirect3DDevice9*>(this), adapter);
  }
  // Takes Gfx().mu, so the last Release of a device must not happen under that lock. Erasing the
  // entry keeps a later object at the same address from inheriting this adapter.
  ~Device() override {
    std::lock_guard<std::mutex> lock(Gfx().mu);
    --Gfx().resources.devices;
    Gfx().devices.erase(static_cast<plat::IDirect3DDevice9*>(this));
  }
};

// The adapter of `device`: its own for a device of the world; the default adapter for any other
// (a device of the system's Direct3D, which the dxva2 stand-in hands to the world's manager
// when the real-platform suite runs under Wine: the world's decoders stand for its adapter's).
std::uint32_t AdapterOf(plat::IDirect3DDevice9* device) {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  auto it = Gfx().devices.find(device);
  return it == Gfx().devices.end() ? plat::D3DADAPTER_DEFAULT : it->second;
}

class Direct3D final : public Counted<plat::IDirect3D9> {
 public:
  Direct3D() : Counted("IDirect3D9") { Count(&GraphicsResources::direct3D, 1); }
  ~Direct3D() override { Count(&GraphicsResources::direct3D, -1); }

  plat::UINT GetAdapterCount() override {
    std::lock_guard<std::mutex> lock(Gfx().mu);
    return static_cast<plat::UINT>(Gfx().config.adapters.size());
  }

  plat::HRESULT GetAdapterIdentifier(plat::UINT adapter, plat::DWORD flags,
                                     plat::D3DADAPTER_IDENTIFIER9* identifier) override {
    plat::HRESULT injected = InjectedHResult("IDirect3D9.GetAdapterIdentifier");
    if (injected < 0) return injected;
    auto config = Adapter(adapter);
    // An unknown adapter, a null identifier or any flag bit other than D3DENUM_WHQL_LEVEL refuses
    // the call before the output is touched.
    if (!identifier || !config || (flags & ~plat::D3DENUM_WHQL_LEVEL) != 0) {
      return plat::D3DERR_INVALIDCALL;
    }
    *identifier = plat::D3DADAPTER_IDENTIFIER9{};
    CopyText(identifier->Driver, sizeof identifier->Driver, config->driver);
    CopyText(identifier->Description, sizeof identifier->Description, config->description);
    CopyText(identifier->DeviceName, sizeof identifier->DeviceName, config->deviceName);
    identifier->VendorId = config->vendorId;
    identifier->DeviceId = config->deviceId;
    // Vendor in the high 16 bits, the low 16 bits of the device id below: vendor 0x1234 and device
    // 0x5678 give 0x12345678.
    identifier->DeviceIdentifier.Data1 = config->vendorId << 16 | (config->deviceId & 0xFFFF);
    // Filled in only on request; otherwise it keeps the zero from the reset above.
    if (flags & plat::D3DENUM_WHQL_LEVEL) identifier->WHQLLevel = 1;
    return plat::S_OK;
  }

  plat::HRESULT CreateDevice(plat::UINT adapter, plat::D3DDEVTYPE deviceType,
                             plat::HWND focusWindow, plat::DWORD behaviorFlags,
                             plat::D3DPRESENT_PARAMETERS* presentation,
                             plat::IDirect3DDevice9** device) override {
    plat::HRESULT injected = InjectedHResult("IDirect3D9.CreateDevice");
    if (device) *device = nullptr;
    // The attempt is noted before any check, so LastDeviceCreation also shows calls that are
    // refused or made to fail. A call without presentation parameters leaves the earlier record in
    // place.
    if (presentation) {
      std::lock_guard<std::mutex> lock(Gfx().mu);
      Gfx().lastCreation = DeviceCreation{adapter, static_cast<std::uint32_t>(deviceType),
                                          focusWindow == plat::GetDesktopWindow(),
                                          behaviorFlags, *presentation};
    }
    if (injected < 0) return injected;
    if (!device || !presentation || !Adapter(adapter)) return plat::D3DERR_INVALIDCALL;
    if (deviceType < plat::D3DDEVTYPE_HAL || deviceType > plat::D3DDEVTYPE_NULLREF) {
      return plat::D3DERR_INVALIDCALL;
    }
    // A device type in the valid range but other than HAL is a proper request this PC cannot
    // serve, hence NOTAVAILABLE and not INVALIDCALL.
    if (deviceType != plat::D3DDEVTYPE_HAL) return plat::D3DERR_NOTAVAILABLE;
    if (!focusWindow && !presentation->hDeviceWindow) return plat::D3DERR_INVALIDCALL;
    const plat::DWORD vertex = behaviorFlags & (plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                plat::D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                plat::D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing mode must be set. `vertex & (vertex - 1)` clears the lowest
    // set bit: 0x40 & 0x3F is 0 and passes, while 0x60 & 0x5F leaves 0x40 and is refused.
    if (vertex == 0 || (vertex & (vertex - 1)) != 0) return plat::D3DERR_INVALIDCALL;
    if (presentation->SwapEffect < plat::D3DSWAPEFFECT_DISCARD ||
        presentation->SwapEffect > plat::D3DSWAPEFFECT_COPY) {
      return plat::D3DERR_INVALIDCALL;
    }
    // Only a windowed device may leave the back buffer format unknown; full screen has to name
    // one.
    if (!presentation->Windowed && presentation->BackBufferFormat == plat::D3DFMT_UNKNOWN) {
      return plat::D3DERR_INVALIDCALL;
    }
    bool none;
    {
      std::lock_guard<std::mutex> lock(Gfx().mu);
      none = Gfx().config.createDeviceGivesNoDevice;
    }
    // With createDeviceGivesNoDevice set, the call reports S_OK while `*device` stays null. The
    // flag is copied out first because the Device constructor takes Gfx().mu itself.
    if (!none) *device = new Device(adapter);
    return plat::S_OK;
  }
};

// Keeps just the adapter index, with no reference to the manager or device, so it can outlive
// both. The GUID list is read from the configuration at each call, so a SetGraphics shows up in
// services already created.
class DecoderService final : public Counted<plat::IDirectXVideoDecoderService> {
 public:
  explicit DecoderService(std::uint32_t adapter)
      : Counted("IDirectXVideoDecoderService"), adapter_(adapter) {
    Count(&GraphicsResources::decoderServices, 1);
  }
  ~DecoderService() override { Count(&GraphicsResources::decoderServices, -1); }

  plat::HRESULT GetDecoderDeviceGuids(plat::UINT* count, plat::GUID** guids) override {
    plat::HRESULT injected = InjectedHResult("IDirectXVideoDecoderService.GetDecoderDeviceGuids");
    if (injected < 0) return injected;
    if (!count || !guids) return plat::E_POINTER;
    auto config = Adapter(adapter_);
    if (!config) return plat::D3DERR_INVALIDCALL;  // the adapter went away
    const auto& list = config->decoderGuids;
    // An adapter without decoders succeeds with count 0 and a null array, and nothing is
    // registered for freeing.
    plat::GUID* array = nullptr;
    if (!list.empty()) {
      // Allocated with malloc because CoTaskMemFree ends in std::free.
      array = static_cast<plat::GUID*>(std::malloc(list.size() * sizeof(plat::GUID)));
      if (!array) return plat::E_OUTOFMEMORY;
      std::copy(list.begin(), list.end(), array);
      std::lock_guard<std::mutex> lock(Gfx().mu);
      Gfx().guidArrays.insert(array);
      ++Gfx().resources.guidArrays;
    }
    *count = static_cast<plat::UINT>(list.size());
    *guids = array;
    return plat::S_OK;
  }

 private:
  std::uint32_t adapter_;
};

class DeviceManager final : public Counted<plat::IDirect3DDeviceManager9> {
 public:
  explicit DeviceManager(plat::UINT token) : Counted("IDirect3DDeviceManager9"), token_(token) {
    Count(&GraphicsResources::deviceManagers, 1);
  }
  // The device is released without any lock held, since that may run ~Device, which takes
  // Gfx().mu.
  ~DeviceManager() override {
    // Handles left open go with the manager.
    Count(&GraphicsResources::deviceHandles, -static_cast<int>(open_.size()));
    if (device_) device_->Release();
    Count(&GraphicsResources::deviceManagers, -1);
  }

  plat::HRESULT ResetDevice(plat::IDirect3DDevice9* device, plat::UINT resetToken) override {
    plat::HRESULT injected = InjectedHResult("IDirect3DDeviceManager9.ResetDevice");
    if (injected < 0) return injected;
    if (!device) return plat::E_POINTER;
    if (resetToken != token_) return plat::E_INVALIDARG;
    // Looked up before `mu_` is taken; a device unknown to the world counts as the default
    // adapter.
    const std::uint32_t adapter = AdapterOf(device);
    plat::IDirect3DDevice9* old;
    // The new reference is taken before the old one is dropped, so resetting to the device already
    // held cannot destroy it in between.
    device->AddRef();
    {
      std::lock_guard<std::mutex> lock(mu_);
      old = device_;
      device_ = device;
      adapter_ = adapter;
      // Makes every handle opened so far stale: GetVideoService compares the generation stored
      // with the handle to this one.
      ++generation_;
    }
    // Done after `mu_` is released, as it may destroy the old device.
    if (old) old->Release();
    return plat::S_OK;
  }

  plat::HRESULT OpenDeviceHandle(plat::HANDLE* deviceHandle) override {
    plat::HRESULT injected = InjectedHResult("IDirect3DDeviceManager9.OpenDeviceHandle");
    if (injected < 0) return injected;
    if (!deviceHandle) return plat::E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (!device_) return plat::DXVA2_E_NOT_INITIALIZED;
    // Values only count up from 0x7001, so a closed handle's value is not given out again by this
    // manager.
    auto value = reinterpret_cast<plat::HANDLE>(static_cast<std::uintptr_t>(++nextHandle_));
    open_.emplace(value, generation_);
    *deviceHandle = value;
    // Takes Gfx().mu while `mu_` is held. Keep that order, `mu_` first, everywhere, or two threads
    // could deadlock.
    Count(&GraphicsResources::deviceHandles, 1);
    return plat::S_OK;
  }

  plat::HRESULT CloseDeviceHandle(plat::HANDLE deviceHandle) override {
    plat::HRESULT injected = InjectedHResult("IDirect3DDeviceManager9.CloseDeviceHandle");
    if (injected < 0) return injected;
    std::lock_guard<std::mutex> lock(mu_);
    // The generation is not checked here, so a handle made stale by ResetDevice can still be
    // closed.
    auto it = open_.find(deviceHandle);
    if (it == open_.end()) return plat::E_HANDLE;
    open_.erase(it);
    Count(&GraphicsResources::deviceHandles, -1);
    return plat::S_OK;
  }

  plat::HRESULT GetVideoService(plat::HANDLE deviceHandle, const plat::GUID& riid,
                                void** service) override {
    plat::HRESULT injected = InjectedHResult("IDirect3DDeviceManager9.GetVideoService");
    if (service) *service = nullptr;
    if (injected < 0) return injected;
    if (!service) return plat::E_POINTER;
    std::uint32_t adapter;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = open_.find(deviceHandle);
      if (it == open_.end()) return plat::E_HANDLE;
      // A handle opened at generation 1 fails here once a second ResetDevice has made it 2; the
      // caller must close it and open a new one.
      if (it->second != generation_) return plat::DXVA2_E_NEW_VIDEO_DEVICE;
      adapter = adapter_;
    }
    if (riid != plat::IID_IDirectXVideoDecoderService) return plat::E_NOINTERFACE;
    *service = static_cast<plat::IDirectXVideoDecoderService*>(new DecoderService(adapter));
    return plat::S_OK;
  }

 private:
  const plat::UINT token_;
  std::mutex mu_;
  plat::IDirect3DDevice9* device_ = nullptr;  // guarded by mu_; one reference held
  std::uint32_t adapter_ = 0;               // guarded by mu_; the adapter of device_
  std::uint64_t generation_ = 0;            // guarded by mu_; counts ResetDevice calls
  std::map<plat::HANDLE, std::uint64_t> open_;  // guarded by mu_; handle -> generation
  std::uintptr_t nextHandle_ = 0x7000;      // guarded by mu_
};

std::atomic<plat::UINT> g_nextToken{0x5EED};

plat::HRESULT CreateDeviceManager(plat::UINT* resetToken, plat::IDirect3DDeviceManager9** manager) {
  plat::HRESULT injected = InjectedHResult("DXVA2CreateDirect3DDeviceManager9");
  if (manager) *manager = nullptr;
  if (injected < 0) return injected;
  if (!resetToken || !manager) return plat::E_POINTER;
  // Each manager gets its own token, 0x5EED and then 0x5EEE, so one manager's token is refused by
  // another's ResetDevice.
  plat::UINT token = g_nextToken++;
  *manager = new DeviceManager(token);
  *resetToken = token;
  return plat::S_OK;
}

// The one library the simulated system directory holds.
char g_dxva2Module;
// Only its address matters: it serves as the desktop window's handle, which CreateDevice compares
// against.
char g_desktopWindow;

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only; other letters must match exactly.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<plat::GUID> DecodersHevcMain() {
  return {plat::DXVA2_ModeMPEG2_VLD, plat::DXVA2_ModeH264_E, plat::DXVA2_ModeHEVC_VLD_Main};
}

std::vector<plat::GUID> DecodersHevcMain10() {
  return {plat::DXVA2_ModeMPEG2_VLD, plat::DXVA2_ModeH264_E, plat::DXVA2_ModeHEVC_VLD_Main10};
}

std::vector<plat::GUID> DecodersH264Only() {
  return {plat::DXVA2_ModeMPEG2_VLD, plat::DXVA2_ModeH264_E, plat::DXVA2_ModeH264_F};
}

GraphicsConfig GetGraphics() {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  return Gfx().config;
}

// Replaces the configuration alone: resource counts, recorded loads, the last creation and live
// devices stay as they are.
void SetGraphics(const GraphicsConfig& config) {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  Gfx().config = config;
}

GraphicsResources GetGraphicsResources() {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  return Gfx().resources;
}

// `out` may be null to ask just whether a creation was recorded; it is left untouched when none
// was.
bool LastDeviceCreation(DeviceCreation* out) {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  if (!Gfx().lastCreation) return false;
  if (out) *out = *Gfx().lastCreation;
  return true;
}

std::vector<std::string> LibraryLoads() {
  std::lock_guard<std::mutex> lock(Gfx().mu);
  return Gfx().loads;
}

}  // namespace sim

namespace plat {

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sim::IsFailure(sim::detail::TakeOutcome("Direct3DCreate9"))) return nullptr;
  {
    std::lock_guard<std::mutex> lock(sim::Gfx().mu);
    auto& config = sim::Gfx().config;
    if (!config.direct3DAvailable) return nullptr;
    // A countdown: set to 2, the next two calls give null and the third goes on. It is used up
    // before the SDK version is checked, so a call with a wrong version counts too.
    if (config.direct3DUnavailableCalls > 0) {
      --config.direct3DUnavailableCalls;
      return nullptr;
    }
  }
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Created after the lock is released, because the constructor counts itself under the same lock.
  return new sim::Direct3D();
}

HWND GetDesktopWindow() { return &sim::g_desktopWindow; }

void CoTaskMemFree(void* memory) {
  sim::detail::TakeOutcome("CoTaskMemFree");
  if (!memory) return;
  {
    std::lock_guard<std::mutex> lock(sim::Gfx().mu);
    // Only memory the simulated platform handed out is ever freed here.
    if (sim::Gfx().guidArrays.erase(memory) == 0) return;
    --sim::Gfx().resources.guidArrays;
  }
  std::free(memory);
}

std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) {
  if (sim::detail::InjectedWin32Failure("GetSystemDirectoryW")) return 0;
  std::u16string directory = sim::detail::Utf16(sim::GetGraphics().systemDirectory);
  auto length = static_cast<std::uint32_t>(directory.size());
  // Too small a buffer gives the size needed with the terminating zero, success the length without
  // it: for 19 characters, size 19 returns 20 and size 20 returns 19. Tested before the null
  // check, so a null buffer with size 0 can ask for the size.
  if (size < length + 1) return length + 1;
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::copy(directory.begin(), directory.end(), buffer);
  buffer[length] = u'\0';
  return length;
}

HMODULE LoadLibraryW(const char16_t* path) {
  if (sim::detail::InjectedWin32Failure("LoadLibraryW")) return nullptr;
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string requested(path);
  std::lock_guard<std::mutex> lock(sim::Gfx().mu);
  // Recorded before the outcome is known, so LibraryLoads also lists paths that are not found.
  sim::Gfx().loads.push_back(sim::detail::Utf8(requested));
  const auto& config = sim::Gfx().config;
  std::u16string installed = sim::detail::Utf16(config.systemDirectory) + u"\\dxva2.dll";
  // The full path is required, in any ASCII case; a bare "dxva2.dll" is not found.
  if (!config.dxva2Installed || !sim::SameTextIgnoringCase(requested, installed)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Each load returns the same handle and adds one to the count, so it needs its own FreeLibrary.
  ++sim::Gfx().resources.libraries;
  return &sim::g_dxva2Module;
}

BOOL FreeLibrary(HMODULE module) {
  if (sim::detail::InjectedWin32Failure("FreeLibrary")) return FALSE;
  std::lock_guard<std::mutex> lock(sim::Gfx().mu);
  // The handle is valid only while loads are outstanding: after two loads, a third FreeLibrary
  // fails with ERROR_INVALID_HANDLE.
  if (module != &sim::g_dxva2Module || sim::Gfx().resources.libraries == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --sim::Gfx().resources.libraries;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (sim::detail::InjectedWin32Failure("GetProcAddress")) return nullptr;
  std::lock_guard<std::mutex> lock(sim::Gfx().mu);
  if (module != &sim::g_dxva2Module || sim::Gfx().resources.libraries == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The null test must come before strcmp. Unlike the library path, the export name is
  // case-sensitive.
  if (!name || std::strcmp(name, "DXVA2CreateDirect3DDeviceManager9") != 0 ||
      !sim::Gfx().config.dxva2ExportsDeviceManager) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(&sim::CreateDeviceManager);
}

}  // namespace plat
