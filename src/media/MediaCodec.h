// The hardware decode capability probe and the graphics adapter identity.
//
// MediaCodec is the decode probe record of the process-wide context: the context creates it
// (and runs the identity query once, synchronously) and tears it down; the decode exports and
// the probe thread share it. The probe thread holds a strong reference to the record for its
// whole run, so the record outlives every thread it started.
//
// Threads:
// - GetAdapterIdentity, VendorId, DeviceId, SupportedDecoderFormat and
//   InitSupportedDecoderFormat run on host threads, possibly at the same time.
// - ProbeThread runs on the library's own probe thread (at most one at any time).
// - Teardown runs once, on the host thread inside stop().
// m_lock guards the identifier record, the probe thread's handle, its run and the
// restart/teardown flags; it is never held across a platform call or a wait. The mask and
// the done flag are atomics: the probe thread writes them, the exports read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "plat/D3D9.h"
#include "plat/Types.h"

namespace nativeapi {

// Codec ids as the FFmpeg codec id list numbers them.
inline constexpr int kCodecH264 = 27;
inline constexpr int kCodecH265 = 173;

// One known DXVA2 decoder profile.
struct DecoderProfile {
  plat::GUID guid;
  const char* name;
  int codecId;
};

// The known profiles, in the order they are searched.
inline constexpr std::size_t kDecoderProfileCount = 5;
extern const DecoderProfile kDecoderProfiles[kDecoderProfileCount];

// Whether one of `count` reported decoder GUIDs belongs to a profile of `codecId`: the table
// is walked in order, and the first equal pair decides. A null list counts as empty.
bool HasDecoderProfile(int codecId, const plat::GUID* guids, std::uint32_t count);

// Probe results of IsHardwareDecodeSupported; only a result above 0 counts as success.
enum ProbeResult : std::int32_t {
  kProbeGuidsObtained = 1,
  kProbeNoLibraryPath = 0,
  kProbeNoDirect3D = -2,
  kProbeCreateDeviceFailed = -3,
  kProbeNoDevice = -4,
  kProbeLibraryNotLoaded = -5,
  kProbeNoEntryPoint = -6,
  kProbeNoDeviceManager = -7,
  kProbeNoDeviceHandle = -8,
  kProbeNoVideoService = -9,
};

// Bit 0 of the mask is always set; bit 1 once hardware H.265 decoding was found.
inline constexpr std::uint32_t kDecodeFormatBase = 1;
inline constexpr std::uint32_t kDecodeFormatH265 = 2;

// Attempts of one probe thread, and the pause between two.
inline constexpr int kProbeAttempts = 10;
inline constexpr plat::DWORD kProbeRetryMs = 5000;

class MediaCodec : public std::enable_shared_from_this<MediaCodec> {
 public:
  // Creates the exit event "m_pExitThreadHandle" (auto-reset, not signalled). A failure to
  // create it is logged; the probe then ends after its first attempt.
  MediaCodec();
  ~MediaCodec();
  MediaCodec(const MediaCodec&) = delete;
  MediaCodec& operator=(const MediaCodec&) = delete;

  // The adapter identity query: asks Direct3D 9 for the default adapter's identifier unless
  // the vendor id is known (non-zero) already.
  void GetAdapterIdentity();
  std::uint32_t VendorId() const;
  std::uint32_t DeviceId() const;

  // Starts the probe thread unless a probe has finished. A probe thread that still runs is
  // asked to stop and awaited first (at most the rest of one attempt), so two probes never
  // run at once; a probe ended so has not finished (it neither marks the probe done nor logs
  // the mask as final), unless its last attempt succeeded, which makes its result final and
  // starts no new thread. A call made while another call is replacing the probe does nothing
  // more.
  void InitSupportedDecoderFormat();

  // m_supportedDecodeMediaFormat: 1, or 3 once a probe found hardware H.265 decoding.
  std::uint32_t SupportedDecoderFormat() const {
    return m_supportedDecodeMediaFormat.load(std::memory_order_acquire);
  }
  bool Done() const { return m_bDone.load(std::memory_order_acquire); }

  // Stops the probe: its stop request, the exit event, then waits until the probe thread has
  // ended; closes the thread handle and the event. Later calls of InitSupportedDecoderFormat
  // do nothing. Idempotent.
  void Teardown();

  // One attempt: the Direct3D 9 device on the desktop window, the DXVA2 device manager and
  // video decoder service, and the decoder GUIDs. Sets `supported` when one of them is a
  // profile of `codecId`. Everything it acquired is released before it returns.
  static std::int32_t IsHardwareDecodeSupported(int codecId, bool& supported);

 private:
  struct ProbeRun;
  static plat::DWORD ProbeThread(void* parameter);
  void RunProbe(ProbeRun& run);
  // Stops the probe thread `thread` of `run` and waits for it; closes its handle.
  void StopAndJoin(plat::HANDLE thread, ProbeRun& run);

  std::atomic<std::uint32_t> m_supportedDecodeMediaFormat{kDecodeFormatBase};
  std::atomic<bool> m_bDone{false};
  // Written at creation and by Teardown once no probe thread is left.
  std::atomic<plat::HANDLE> m_pExitThreadHandle{nullptr};

  mutable std::mutex m_lock;
  plat::HANDLE m_hProbeThread = nullptr;      // guarded by m_lock
  std::shared_ptr<ProbeRun> m_run;            // guarded by m_lock; the run of m_hProbeThread
  bool m_bRestarting = false;                 // guarded by m_lock
  bool m_bTornDown = false;                   // guarded by m_lock
  plat::D3DADAPTER_IDENTIFIER9 m_adapterIdentifier{};  // guarded by m_lock
};

}  // namespace nativeapi
