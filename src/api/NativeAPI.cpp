// The exported functions, the host callback setters, the members of the process-wide context
// and the unload hook: the layer above the areas, the only one that knows them all.
//
// Every export runs its body inside Boundary() (core/Export.h).
#include "NativeAPI.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "ble/BleClient.h"
#include "ble/BleServer.h"
#include "ble/BleWatcher.h"
#include "core/Export.h"
#include "core/Log.h"
#include "core/NativeContext.h"
#include "media/MediaCodec.h"
#include "net/IPChanged.h"
#include "net/NetWorkManager.h"
#include "net/Usb.h"
#include "radio/BlueToothRadio.h"
#include "radio/Radio.h"
#include "radio/a2dp.h"
#include "toast/DesktopNotificationManagerCompat.h"
#include "toast/WindowsToast.h"
#include "wifi/WiFiHelper.h"
#include "wifi/WifiDirect.h"
#include "plat/Types.h"
#include "plat/Win32.h"

namespace nativeapi {

// ------------------------------------------------------------------------------------------
// The context's members: made and ended here, above the areas that own them, in the context's
// order (core/NativeContext.h).

CNativeContext::CNativeContext() {
  // 1. Empty last Wi-Fi name; workstation not locked (the member initialisers).
  // 2. Network manager.
  {
    auto manager = CNetWorkManager::Create();
    std::lock_guard<std::mutex> lock(m_networkLock);
    m_pNetWorkManager = std::move(manager);
  }
  // 3. Radio monitor record and its first radio check thread.
  m_pBlueToothRadio = BlueToothRadio::Create();
  // 4. Decode probe record with its "m_pExitThreadHandle" event and the synchronous adapter
  //    identity query.
  m_pDecodeProbe = std::make_shared<MediaCodec>();
  m_pDecodeProbe->GetAdapterIdentity();
  // 5. IP change notifier.
  {
    auto notifier = std::make_shared<CIPChangedNotification>();
    std::lock_guard<std::mutex> lock(m_networkLock);
    m_pIPChangedNotification = std::move(notifier);
  }
}

CNativeContext::~CNativeContext() { Destroy(); }

void CNativeContext::Destroy() {
  if (m_bDestroyed.exchange(true)) return;
  // 1. Network manager: unadvise, release, free.
  std::shared_ptr<CNetWorkManager> manager;
  {
    std::lock_guard<std::mutex> lock(m_networkLock);
    manager = std::move(m_pNetWorkManager);
  }
  if (manager) manager->Destroy();
  manager.reset();
  // 2. Radio monitor record: its run still going is superseded, not waited for; the record
  //    goes with the last run or holder.
  BlueToothRadio::Stop(m_pBlueToothRadio);
  // 3. Decode probe record: stop the probe, signal the exit event, wait for the thread.
  if (m_pDecodeProbe) m_pDecodeProbe->Teardown();
  // 4. IP change notifier: cancel the notification (which waits for a callback that still
  //    runs), free.
  std::shared_ptr<CIPChangedNotification> notifier;
  {
    std::lock_guard<std::mutex> lock(m_networkLock);
    notifier = std::move(m_pIPChangedNotification);
  }
  notifier.reset();
  // 5. Release the last Wi-Fi name.
  {
    std::lock_guard<std::mutex> lock(m_lastWiFiNameLock);
    m_wszLastWiFiName.clear();
  }
  NLOG(kDebug, kTagNativeAPI, "CNativeContext destroyed");
}

// ------------------------------------------------------------------------------------------
// The export boundary

namespace {

// Stops the BLE server and every BLE client: shared by stop() and an explicit unload. At
// unload the server is stopped only if it was ever created, and the closes of the clients are
// started without being waited for.
void StopBle(bool atUnload) {
  auto server = atUnload ? FindComponent<BleServer>() : GetComponent<BleServer>();
  if (server) server->Stop();
  StopAllClients(atUnload);
}

}  // namespace

void OnLibraryDetach(bool processTerminating) noexcept {
  // The process is ending: the platform's threads may already be gone, and nothing may hold
  // the exit up. The phones see their connections end with the process.
  if (processTerminating) return;
  // An explicit unload. Once the library handed the platform work of its own it is pinned and
  // never gets here before the process ends, so whatever is left is started, not waited for.
  // The toast activator's class object leaves the COM class table here, never at the end of
  // the process.
  Boundary("unload", [] {
    StopBle(true);
    ReleaseComponents();
    DesktopNotificationManagerCompat::ReleaseAtUnload();
  });
}

#if !defined(_WIN32)
namespace {

// The unload hook: dlclose() of the last reference, or the end of the process, which the
// process-end note of the first export tells apart (core/NativeContext.h). (A plain atexit()
// handler would not do: some runtimes, the sanitizers' among them, keep atexit() handlers
// past the unload of the module that registered them.) A library that never ran an export
// has nothing to stop either way.
__attribute__((destructor)) void OnProcessDetach() { OnLibraryDetach(ProcessIsEnding()); }

}  // namespace
#endif

}  // namespace nativeapi

// The Windows unload hook (the Linux one is the destructor above). DllMain is declared with
// the fixed-width equivalents of its Windows types (BOOL, HINSTANCE, DWORD, LPVOID): the
// platform's headers are not part of the library logic. A non-null `reserved` on
// DLL_PROCESS_DETACH means the process is terminating; null means FreeLibrary. It runs under
// the loader lock, so OnLibraryDetach waits for nothing.
#if defined(_WIN32)
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
  constexpr unsigned long kDllProcessDetach = 0;
  if (reason == kDllProcessDetach) nativeapi::OnLibraryDetach(reserved != nullptr);
  return 1;
}
#endif

using namespace nativeapi;

// ---- Lifecycle ---------------------------------------------------------------------------

extern "C" void start(void) {
  Boundary("start", [] {
    GetContext();
    GetComponent<Usb>()->Start();
  });
}

extern "C" void stop(void) {
  Boundary("stop", [] {
    // The USB watcher logs its own platform failures; anything else it meets is logged here
    // and does not keep the rest of stop from running. Each step takes what it ends out of
    // its component at once, so of several stops at the same time one ends each part.
    Boundary("stop", [] { GetComponent<Usb>()->Stop(); });
    ReleaseContext();
    StopBle(false);
  });
}

// ---- Callbacks ---------------------------------------------------------------------------

extern "C" void log_func(LogCallback callback) {
  Callbacks().log.store(callback, std::memory_order_release);
}

extern "C" void broadcast_send_func(BroadcastCallback callback) {
  Callbacks().broadcast.store(callback, std::memory_order_release);
}

extern "C" void ble_on_raw_data_func(BleRawDataCallback callback) {
  Callbacks().rawData.store(callback, std::memory_order_release);
}

extern "C" void notify_response_func(NotifyResponseCallback callback) {
  Callbacks().notifyResponse.store(callback, std::memory_order_release);
}

extern "C" void SetNetWorkChangedCallback(NetWorkChangedCallback callback) {
  Boundary("SetNetWorkChangedCallback", [callback] {
    if (auto manager = GetContext()->NetWorkManager()) manager->SetNetWorkChangedCallback(callback);
  });
}

// ---- BLE GATT server and link ------------------------------------------------------------

extern "C" void ble_start_advertise(const uint8_t* data, uint32_t length) {
  Boundary("ble_start_advertise", [&] { GetComponent<BleServer>()->StartAdvertise(data, length); });
}

extern "C" void ble_stop_advertise(void) {
  Boundary("ble_stop_advertise", [] { GetComponent<BleServer>()->StopAdvertise(); });
}

extern "C" uint32_t ble_connect(uint64_t address) {
  return Boundary("ble_connect", 33u, [&]() -> uint32_t { return ConnectClient(address); });
}

extern "C" uint32_t ble_send(uint64_t address, uint16_t id, const uint8_t* data, uint32_t length) {
  return Boundary("ble_send", 33u, [&]() -> uint32_t {
    // Checked before either path reads the caller's buffer.
    if (!BleServer::AcceptSendData(data, length)) return 33u;
    auto server = GetComponent<BleServer>();
    if (server->IsConnected(address)) return server->SendAndWait(address, id, data, length);
    return ClientSend(address, id, data, length);
  });
}

extern "C" void ble_disconnect(uint64_t address) {
  Boundary("ble_disconnect", [&] {
    GetComponent<BleServer>()->Disconnect(address);
    DisconnectClient(address);
  });
}

extern "C" void ble_disconnect_all(void) {
  Boundary("ble_disconnect_all", [] {
    DisconnectAllClients();
    GetComponent<BleServer>()->DisconnectAll();
  });
}

// ---- Scanning and pairing ----------------------------------------------------------------

extern "C" void ble_start_scan(void) {
  Boundary("ble_start_scan", [] { GetComponent<BleWatcher>()->StartScan(); });
}

extern "C" void ble_stop_scan(void) {
  Boundary("ble_stop_scan", [] { GetComponent<BleWatcher>()->StopScan(); });
}

extern "C" uint64_t ble_adapter_addr(void) {
  return Boundary("ble_adapter_addr", static_cast<uint64_t>(0),
                  [] { return GetComponent<BleWatcher>()->QueryAdapterAddr(); });
}

extern "C" uint32_t ble_is_paired(uint64_t address) {
  return Boundary("ble_is_paired", static_cast<uint32_t>(0),
                  [address] { return GetComponent<BleWatcher>()->QueryIsPaired(address); });
}

extern "C" uint32_t bt_is_paired(uint64_t address) {
  return Boundary("bt_is_paired", static_cast<uint32_t>(0), [address] {
    return GetComponent<BleWatcher>()->QueryIsClassicBtPaired(address);
  });
}

extern "C" void ble_pairing(uint64_t address) {
  Boundary("ble_pairing", [address] { GetComponent<BleWatcher>()->Pairing(address); });
}

extern "C" void bt_unpairing(uint64_t address, uint8_t flag) {
  Boundary("bt_unpairing",
           [address, flag] { GetComponent<BleWatcher>()->unpairing(address, flag != 0); });
}

// ---- Bluetooth radio and audio -----------------------------------------------------------

namespace nativeapi {
namespace {

// Starts a fresh radio check on the context's record (creating the context, which itself
// starts one, if there is none).
void RestartRadioMonitor() {
  auto context = GetContext();
  if (context->m_pBlueToothRadio) BlueToothRadio::Restart(context->m_pBlueToothRadio);
}

}  // namespace
}  // namespace nativeapi

extern "C" void TurnOnBlueTooth(TurnOnBlueToothCallback callback) {
  Boundary("TurnOnBlueTooth", [callback] {
    if (GetComponent<Radio>()->ReEnableBle(callback) == 0) RestartRadioMonitor();
  });
}

extern "C" void OnHardWareChanged(void) {
  Boundary("OnHardWareChanged", [] { RestartRadioMonitor(); });
}

extern "C" void a2dp_open(uint64_t address) {
  Boundary("a2dp_open", [address] { GetComponent<a2dp>()->Open(address); });
}

extern "C" void a2dp_close(uint64_t address) {
  Boundary("a2dp_close", [address] { GetComponent<a2dp>()->ExternalClose(address); });
}

// ---- Wi-Fi Direct ------------------------------------------------------------------------

extern "C" void wifidirect_start(void) {
  Boundary("wifidirect_start", [] { GetComponent<WiFiDirect>()->Start(); });
}

extern "C" void wifidirect_stop(void) {
  Boundary("wifidirect_stop", [] { GetComponent<WiFiDirect>()->Stop(); });
}

// ---- Hotspot link and WLAN ---------------------------------------------------------------

extern "C" void* StartTessalyHotSpotThread(const char* ssid, const char* password,
                                           uint32_t timeoutSeconds, uint32_t securityType,
                                           HotspotStatusCallback statusCallback,
                                           uint8_t forceRadioOn) {
  return Boundary("StartTessalyHotSpotThread", static_cast<void*>(nullptr), [&] {
    return CWiFiHelper::StartTessalyHotSpotThread(ssid, password, timeoutSeconds, securityType,
                                                  statusCallback, forceRadioOn);
  });
}

extern "C" int32_t StopTessalyHotSpotThread(void) {
  return Boundary("StopTessalyHotSpotThread", 0,
                  [] { return CWiFiHelper::StopTessalyHotSpotThread(); });
}

extern "C" uint8_t StopWiFi(const char* ssid, void*, DisconnectCallback callback) {
  Boundary("StopWiFi", [&] { CWiFiHelper::DisConnectWiFi(ssid, callback); });
  return 1;
}

extern "C" void ClearAllTessalyHotSpot(void) {
  Boundary("ClearAllTessalyHotSpot", [] { CWiFiHelper::ClearAllTessalyHotSpot(); });
}

extern "C" uint8_t TurnOnWiFi(WiFiResultCallback callback) {
  return Boundary("TurnOnWiFi", static_cast<uint8_t>(0),
                  [&] { return CWiFiHelper::TurnOnWiFi(callback); });
}

extern "C" void GetWlanAdapterInfo(const char* interfaceDescription, const char* ssid,
                                   char** ipOut, char** gatewayOut, uint8_t* connectedOut) {
  bool answered = Boundary("GetWlanAdapterInfo", false, [&] {
    CWiFiHelper::GetWlanAdapterInfo(interfaceDescription, ssid, ipOut, gatewayOut, connectedOut);
    return true;
  });
  if (answered) return;
  // A failure inside the query: nothing found.
  if (ipOut && *ipOut) (*ipOut)[0] = '\0';
  if (gatewayOut && *gatewayOut) (*gatewayOut)[0] = '\0';
  if (connectedOut) *connectedOut = 0;
}

// ---- Network -----------------------------------------------------------------------------

extern "C" int32_t GetCurrentNetWorkType(void) {
  return Boundary("GetCurrentNetWorkType", -1, []() -> int32_t {
    auto manager = GetContext()->NetWorkManager();
    return manager ? manager->GetCurrentNetWorkType() : -1;
  });
}

extern "C" void NetWorkHibernate(void) {
  Boundary("NetWorkHibernate", [] {
    auto context = GetContext();
    if (auto manager = context->NetWorkManager()) manager->Hibernate();
    if (auto notifier = context->IPChangedNotification()) notifier->SetHibernate(true);
  });
}

extern "C" void NetWorkByWakeup(void) {
  Boundary("NetWorkByWakeup", [] {
    auto context = GetContext();
    if (auto manager = context->NetWorkManager()) manager->Wakeup();
    if (auto notifier = context->IPChangedNotification()) notifier->SetHibernate(false);
  });
}

// ---- Lock screen -------------------------------------------------------------------------

extern "C" void OnLockScreen(uint8_t locked) {
  Boundary("OnLockScreen", [locked] { GetContext()->m_bWorkstationLocked = locked != 0; });
}

extern "C" uint8_t LockScreen(void) {
  return Boundary("LockScreen", static_cast<uint8_t>(0), [] {
    auto context = GetContext();
    if (context->m_bWorkstationLocked) return static_cast<uint8_t>(1);
    bool locked = plat::LockWorkStation() != plat::FALSE;
    context->m_bWorkstationLocked = locked;
    return static_cast<uint8_t>(locked ? 1 : 0);
  });
}

// ---- Toast notifications -----------------------------------------------------------------

extern "C" void SetToastAppTitle(const NativeWideChar* title) {
  Boundary("SetToastAppTitle", [title] {
    // NativeWideChar is a 16-bit unit wherever the library builds (wchar_t on Windows).
    static_assert(sizeof(NativeWideChar) == sizeof(char16_t));
    WindowsToast::SetToastAppTitle(reinterpret_cast<const char16_t*>(title));
  });
}

extern "C" int32_t notify_show(const char* xml, const char* tag, const char* group, int32_t popup) {
  return Boundary("notify_show", 9,
                  [&] { return WindowsToast::onWinNotify(xml, tag, group, popup); });
}

extern "C" void notify_cancel(const char* tag, const char* group) {
  Boundary("notify_cancel", [&] { WindowsToast::onCancelNotify(tag, group); });
}

extern "C" int32_t notify_show_progress(const char* xml, const char* tag, const char* group,
                                        const char* title, const char* content,
                                        const char* progressValue, const char* progressTitle,
                                        const char* progressValueText, const char* progressStatus,
                                        int32_t popup) {
  return Boundary("notify_show_progress", 9, [&] {
    return WindowsToast::onNotifyProgress(xml, tag, group, title, content, progressValue,
                                          progressTitle, progressValueText, progressStatus, popup);
  });
}

extern "C" int32_t notify_update_progress(const char* tag, const char* group, const char* title,
                                          const char* content, const char* progressValue,
                                          const char* progressTitle, const char* progressValueText,
                                          const char* progressStatus) {
  return Boundary("notify_update_progress", 9, [&] {
    return WindowsToast::onUpdateProgress(tag, group, title, content, progressValue, progressTitle,
                                          progressValueText, progressStatus);
  });
}

// ---- Decode capability -------------------------------------------------------------------

extern "C" void InitSupportedDecoderFormat(void) {
  Boundary("InitSupportedDecoderFormat",
           [] { GetContext()->DecodeProbe()->InitSupportedDecoderFormat(); });
}

extern "C" uint32_t getSupportedDecoderFormat(void) {
  return Boundary("getSupportedDecoderFormat", kDecodeFormatBase,
                  [] { return GetContext()->DecodeProbe()->SupportedDecoderFormat(); });
}

extern "C" uint32_t GetD3DAdapterVendorId(void) {
  return Boundary("GetD3DAdapterVendorId", static_cast<uint32_t>(0), [] {
    auto context = GetContext();
    auto probe = context->DecodeProbe();
    probe->GetAdapterIdentity();
    return probe->VendorId();
  });
}

extern "C" uint32_t GetD3DAdapterDeviceId(void) {
  return Boundary("GetD3DAdapterDeviceId", static_cast<uint32_t>(0), [] {
    auto context = GetContext();
    auto probe = context->DecodeProbe();
    probe->GetAdapterIdentity();
    return probe->DeviceId();
  });
}
