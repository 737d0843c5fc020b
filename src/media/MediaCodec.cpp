#include "media/MediaCodec.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <utility>

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "plat/Dxva2.h"
#include "plat/LibLoader.h"
#include "plat/Win32.h"

namespace nativeapi {

const DecoderProfile kDecoderProfiles[kDecoderProfileCount] = {
    {{0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
     "DXVA2 H.264 VLD with film grain (DXVA2_ModeH264_F)", kCodecH264},
    {{0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
     "DXVA2 H.264 VLD (DXVA2_ModeH264_E)", kCodecH264},
    {{0x604f8e68, 0x4951, 0x4c54, {0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6}},
     "Intel H.264 VLD", kCodecH264},
    {{0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}},
     "DXVA2 HEVC VLD Main (DXVA2_ModeHEVC_VLD_Main)", kCodecH265},
    {{0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}},
     "DXVA2 HEVC VLD Main10 (DXVA2_ModeHEVC_VLD_Main10)", kCodecH265},
};

bool HasDecoderProfile(int codecId, const plat::GUID* guids, std::uint32_t count) {
  if (!guids) return false;
  for (const DecoderProfile& profile : kDecoderProfiles) {
    if (profile.codecId != codecId) continue;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (guids[i] == profile.guid) return true;
    }
  }
  return false;
}

namespace {

// A text field of the identifier record, read no further than the field even when the
// platform left it without a NUL.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N, '\0'));
}

constexpr const char16_t* kExitEventName = u"m_pExitThreadHandle";
constexpr const char16_t* kDxva2FileName = u"\\dxva2.dll";

// The decode probe's device: a device of the default adapter on the desktop window that
// never presents anything. Returns kProbeGuidsObtained with the device, or -3 / -4.
std::int32_t initFakeDirect3D(plat::IDirect3D9* direct3D, plat::IDirect3DDevice9** device) {
  plat::D3DPRESENT_PARAMETERS presentation{};
  presentation.Windowed = plat::TRUE;
  presentation.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
  presentation.BackBufferFormat = plat::D3DFMT_UNKNOWN;
  plat::HRESULT hr = direct3D->CreateDevice(
      plat::D3DADAPTER_DEFAULT, plat::D3DDEVTYPE_HAL, plat::GetDesktopWindow(),
      plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentation, device);
  if (hr < 0) {
    NLOG(kError, kTagMediaCodec, "CreateDevice m_pDirect3DDevice failed %" PRId32 ".", hr);
    return kProbeCreateDeviceFailed;
  }
  if (!*device) {
    NLOG(kWarning, kTagMediaCodec, "initFakeDirect3D failed");
    return kProbeNoDevice;
  }
  return kProbeGuidsObtained;
}

}  // namespace

// The state of one probe thread. Its own stop request, so that stopping an old thread can
// never end the thread that replaces it, and whether the stop came from a restart: a probe a
// restart ended has not finished the probe, the thread that replaces it will.
struct MediaCodec::ProbeRun {
  explicit ProbeRun(std::shared_ptr<MediaCodec> owner) : codec(std::move(owner)) {}
  std::shared_ptr<MediaCodec> codec;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bRestarted{false};
};

MediaCodec::MediaCodec() {
  plat::HANDLE event = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, kExitEventName);
  if (!event) {
    NLOG(kWarning, kTagMediaCodec, "CreateEventW m_pExitThreadHandle failed %" PRIu32,
         plat::GetLastError());
  }
  m_pExitThreadHandle.store(event, std::memory_order_release);
}

MediaCodec::~MediaCodec() { Teardown(); }

void MediaCodec::GetAdapterIdentity() {
  if (VendorId() != 0) return;
  plat::IDirect3D9* direct3D = plat::Direct3DCreate9(plat::D3D_SDK_VERSION);
  if (!direct3D) {
    NLOG(kError, kTagMediaCodec, "Direct3DCreate9 failed.");
    return;
  }
  plat::D3DADAPTER_IDENTIFIER9 identifier{};
  plat::HRESULT hr = direct3D->GetAdapterIdentifier(plat::D3DADAPTER_DEFAULT, 0, &identifier);
  if (hr < 0) {
    NLOG(kError, kTagMediaCodec, "failed to GetAdapterIdentifier 0x%" PRIx32,
         static_cast<std::uint32_t>(hr));
  } else {
    std::lock_guard<std::mutex> lock(m_lock);
    m_adapterIdentifier = identifier;
  }
  direct3D->Release();
}

std::uint32_t MediaCodec::VendorId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_adapterIdentifier.VendorId;
}

std::uint32_t MediaCodec::DeviceId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_adapterIdentifier.DeviceId;
}

void MediaCodec::StopAndJoin(plat::HANDLE thread, ProbeRun& run) {
  run.m_bStop.store(true, std::memory_order_release);
  plat::HANDLE event = m_pExitThreadHandle.load(std::memory_order_acquire);
  if (event) plat::SetEvent(event);
  plat::WaitForSingleObject(thread, plat::INFINITE);
  plat::CloseHandle(thread);
}

void MediaCodec::InitSupportedDecoderFormat() {
  plat::HANDLE oldThread;
  std::shared_ptr<ProbeRun> oldRun;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bDone.load(std::memory_order_acquire) || m_bTornDown || m_bRestarting) return;
    m_bRestarting = true;
    oldThread = std::exchange(m_hProbeThread, nullptr);
    oldRun = std::move(m_run);
  }
  if (oldThread) {
    oldRun->m_bRestarted.store(true, std::memory_order_release);
    StopAndJoin(oldThread, *oldRun);
    // An old thread that ended inside an attempt left the signal untaken: it must not end
    // the new thread's first wait.
    if (plat::HANDLE event = m_pExitThreadHandle.load(std::memory_order_acquire)) {
      plat::ResetEvent(event);
    }
    // An old thread whose attempt succeeded before it saw the stop finished the probe: the
    // result is final, and no new probe starts.
    if (m_bDone.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_bRestarting = false;
      return;
    }
  }
  auto run = std::make_shared<ProbeRun>(shared_from_this());
  auto* parameter = new std::shared_ptr<ProbeRun>(run);
  KeepResident();  // the probe thread runs the library's code, also after an unload
  plat::HANDLE thread = plat::CreateThread(nullptr, 0, &MediaCodec::ProbeThread, parameter, 0,
                                           nullptr);
  if (!thread) {
    delete parameter;
    NLOG(kWarning, kTagMediaCodec, "CreateThread ProbeThread failed %" PRIu32,
         plat::GetLastError());
  }
  bool tornDown;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bRestarting = false;
    tornDown = m_bTornDown;
    if (!tornDown) {
      m_hProbeThread = thread;
      m_run = thread ? run : nullptr;
    }
  }
  // The context was torn down while this call started the thread: end it here.
  if (tornDown && thread) StopAndJoin(thread, *run);
}

void MediaCodec::Teardown() {
  plat::HANDLE thread;
  std::shared_ptr<ProbeRun> run;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bTornDown) return;
    m_bTornDown = true;
    thread = std::exchange(m_hProbeThread, nullptr);
    run = std::move(m_run);
  }
  if (thread) StopAndJoin(thread, *run);
  if (plat::HANDLE event = m_pExitThreadHandle.exchange(nullptr, std::memory_order_acq_rel)) {
    plat::CloseHandle(event);
  }
}

plat::DWORD MediaCodec::ProbeThread(void* parameter) {
  std::shared_ptr<ProbeRun> run = std::move(*static_cast<std::shared_ptr<ProbeRun>*>(parameter));
  delete static_cast<std::shared_ptr<ProbeRun>*>(parameter);
  run->codec->RunProbe(*run);
  return 0;
}

void MediaCodec::RunProbe(ProbeRun& run) {
  bool succeeded = false;
  bool supported = false;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    NLOG(kInfo, kTagMediaCodec, "try init times:%d", attempt);
    supported = false;
    if (IsHardwareDecodeSupported(kCodecH265, supported) > 0) {
      succeeded = true;
      break;
    }
    if (!m_bDone.load(std::memory_order_acquire) &&
        run.m_bStop.load(std::memory_order_acquire)) {
      break;
    }
    plat::DWORD wait =
        plat::WaitForSingleObject(m_pExitThreadHandle.load(std::memory_order_acquire),
                                  kProbeRetryMs);
    if (wait != plat::WAIT_TIMEOUT) break;
  }
  // Ended by a restart before it found an answer: not done, and no mask to call final.
  if (!succeeded && run.m_bRestarted.load(std::memory_order_acquire)) return;
  if (succeeded) {
    NLOG(kInfo, kTagMediaCodec, "support H265: %d", supported ? 1 : 0);
    if (supported) {
      m_supportedDecodeMediaFormat.fetch_or(kDecodeFormatH265, std::memory_order_acq_rel);
    }
  }
  m_bDone.store(true, std::memory_order_release);
  NLOG(kInfo, kTagMediaCodec, "m_supportedDecodeMediaFormat = %" PRIu32,
       m_supportedDecodeMediaFormat.load(std::memory_order_acquire));
}

std::int32_t MediaCodec::IsHardwareDecodeSupported(int codecId, bool& supported) {
  // What this attempt acquired, released in this order whichever step it ends at: the GUID
  // array, the device handle, the decoder service, the device manager, the DXVA2 library,
  // the device, the Direct3D 9 object.
  plat::IDirect3D9* direct3D = nullptr;
  plat::IDirect3DDevice9* device = nullptr;
  plat::HMODULE library = nullptr;
  plat::IDirect3DDeviceManager9* manager = nullptr;
  plat::HANDLE deviceHandle = nullptr;
  bool handleOpen = false;
  plat::IDirectXVideoDecoderService* service = nullptr;
  plat::GUID* guids = nullptr;
  plat::UINT count = 0;

  auto finish = [&](std::int32_t result) {
    plat::CoTaskMemFree(guids);
    if (handleOpen) manager->CloseDeviceHandle(deviceHandle);
    if (service) service->Release();
    if (manager) manager->Release();
    if (library) plat::FreeLibrary(library);
    if (device) device->Release();
    if (direct3D) direct3D->Release();
    return result;
  };

  direct3D = plat::Direct3DCreate9(plat::D3D_SDK_VERSION);
  if (!direct3D) {
    NLOG(kError, kTagMediaCodec, "Direct3DCreate9 failed.");
    return finish(kProbeNoDirect3D);
  }
  std::int32_t created = initFakeDirect3D(direct3D, &device);
  if (created < 0) return finish(created);

  plat::D3DADAPTER_IDENTIFIER9 identifier{};
  if (direct3D->GetAdapterIdentifier(plat::D3DADAPTER_DEFAULT, 0, &identifier) >= 0) {
    NLOG(kInfo, kTagMediaCodec,
         "IsHardwareDecodeSupported DeviceId:%" PRIu32 " ,DeviceName:%s ,Description:%s",
         identifier.DeviceId, FieldText(identifier.DeviceName).c_str(),
         FieldText(identifier.Description).c_str());
  }

  // dxva2.dll is loaded from the system directory only: never from a directory that the
  // environment or the current directory could point elsewhere.
  char16_t directory[plat::MAX_PATH] = {};
  std::uint32_t length = plat::GetSystemDirectoryW(directory, plat::MAX_PATH);
  if (length == 0 || length >= plat::MAX_PATH) {
    NLOG(kWarning, kTagMediaCodec, "get DXVA2 library path failed");
    return finish(kProbeNoLibraryPath);
  }
  std::u16string path(directory, length);
  path += kDxva2FileName;

  library = plat::LoadLibraryW(path.c_str());
  if (!library) {
    NLOG(kWarning, kTagMediaCodec, "load DXVA2 library failed");
    return finish(kProbeLibraryNotLoaded);
  }
  auto create = reinterpret_cast<plat::PFN_DXVA2CreateDirect3DDeviceManager9>(
      plat::GetProcAddress(library, "DXVA2CreateDirect3DDeviceManager9"));
  if (!create) {
    NLOG(kWarning, kTagMediaCodec, "locate DXVA2CreateDirect3DDeviceManager9 failed");
    return finish(kProbeNoEntryPoint);
  }

  plat::UINT resetToken = 0;
  plat::HRESULT hr = create(&resetToken, &manager);
  if (hr < 0 || !manager) {
    manager = nullptr;
    NLOG(kWarning, kTagMediaCodec, "failed to create direct3d device manager %" PRId32, hr);
    return finish(kProbeNoDeviceManager);
  }
  manager->ResetDevice(device, resetToken);  // a failure shows in the next step
  hr = manager->OpenDeviceHandle(&deviceHandle);
  if (hr < 0) {
    NLOG(kWarning, kTagMediaCodec, "failed to open device handle %" PRId32, hr);
    return finish(kProbeNoDeviceHandle);
  }
  handleOpen = true;

  void* serviceObject = nullptr;
  hr = manager->GetVideoService(deviceHandle, plat::IID_IDirectXVideoDecoderService,
                                &serviceObject);
  if (hr < 0 || !serviceObject) {
    NLOG(kWarning, kTagMediaCodec, "failed to get video service %" PRId32, hr);
    return finish(kProbeNoVideoService);
  }
  service = static_cast<plat::IDirectXVideoDecoderService*>(serviceObject);

  // Its result is not looked at: a failed call leaves the list empty.
  if (service->GetDecoderDeviceGuids(&count, &guids) < 0) {
    count = 0;
    guids = nullptr;
  }
  if (HasDecoderProfile(codecId, guids, count)) supported = true;
  return finish(kProbeGuidsObtained);
}

}  // namespace nativeapi
