#include "wifi/WiFiHelper.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "core/NativeContext.h"
#include "core/Utf.h"
#include "plat/Com.h"
#include "plat/SetupApi.h"
#include "plat/Win32.h"

#ifndef NATIVEAPI_USB_VENDOR_ID_1
#define NATIVEAPI_USB_VENDOR_ID_1 "F0F1"
#endif

namespace nativeapi {

namespace {

constexpr const char* kTagWiFiHelper = "WiFiHelper";
constexpr const char* kTagWIFIHelper = "WIFIHelper";
constexpr const char* kTagCWiFiHelper = "CWiFiHelper";

// The namespace of version 1 of the WLAN profile schema, required on <WLANProfile>.
#define NATIVEAPI_WLAN_PROFILE_TEMPLATE                                                           \
  u"<?xml version=\"1.0\"?>\t\t<WLANProfile xmlns =\""                                           \
  u"http://www.microsoft.com/networking/WLAN/profile/v1"                                         \
  u"\">\t\t\t<name>%s</name>\t\t    <SSIDConfig><SSID><name>%s</name></SSID></SSIDConfig>"       \
  u"\t\t\t<connectionType>ESS</connectionType>\t\t\t<connectionMode>manual</connectionMode>"     \
  u"\t\t\t<autoSwitch>false</autoSwitch>\t\t\t<MSM>\t\t\t\t<security>\t\t\t\t\t<authEncryption>"  \
  u"<authentication>%s</authentication><encryption>%s</encryption><useOneX>false</useOneX>"     \
  u"</authEncryption>\t\t\t\t\t<sharedKey><keyType>passPhrase</keyType><protected>false"        \
  u"</protected><keyMaterial>%s</keyMaterial></sharedKey>\t\t\t\t</security>\t\t\t</MSM>"        \
  u"\t\t</WLANProfile>"

constexpr char16_t kTemplateText[] = NATIVEAPI_WLAN_PROFILE_TEMPLATE;
#undef NATIVEAPI_WLAN_PROFILE_TEMPLATE

// The profile is formatted into a buffer of this many characters (the last one the NUL).
constexpr std::size_t kProfileBufferChars = 20480;
// Narrow texts of the exports are read at most this far: every field they go into is smaller.
constexpr std::size_t kMaxInputBytes = 128;
// At most this many wide characters of a name or pass phrase go into the profile.
constexpr std::size_t kMaxWideChars = 128;
// The Wi-Fi query looks at this many interfaces at most.
constexpr plat::DWORD kMaxQueriedInterfaces = 7;
// A property read that keeps asking for more room gives up after this many rounds.
constexpr int kMaxPropertyReads = 8;

constexpr plat::DWORD kWlanClientVersion = 2;

// ---- Small text helpers -------------------------------------------------------------------

// The caller's NUL-terminated text, read at most `max` bytes far (null reads as "").
std::string BoundedText(const char* text, std::size_t max) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return std::string(text, n);
}

// A fixed wide field of the platform, up to its first NUL.
std::u16string_view WideField(const plat::WCHAR* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != u'\0') ++n;
  return std::u16string_view(field, n);
}

std::string NarrowField(const char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

std::u16string WideFromAnsi(std::string_view text, std::size_t maxChars) {
  std::u16string wide = FromAnsi(text);
  if (wide.size() > maxChars) wide.resize(maxChars);
  return wide;
}

std::string AnsiFromWide(std::u16string_view text, std::size_t maxBytes) {
  std::string narrow = ToAnsi(text);
  CutUtf8(narrow, maxBytes);
  return narrow;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// ---- WLAN memory -----------------------------------------------------------------------------

// A list or record the WLAN service handed out, freed exactly once.
template <class T>
class WlanMemory {
 public:
  WlanMemory() = default;
  ~WlanMemory() { reset(); }
  WlanMemory(const WlanMemory&) = delete;
  WlanMemory& operator=(const WlanMemory&) = delete;
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) plat::WlanFreeMemory(p_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A client handle with its interface list; releasing it frees the list and closes the handle.
struct WlanSession {
  plat::HANDLE handle = nullptr;
  WlanMemory<plat::WLAN_INTERFACE_INFO_LIST> interfaces;
  WlanSession() = default;
  WlanSession(const WlanSession&) = delete;
  WlanSession& operator=(const WlanSession&) = delete;
  ~WlanSession() { Release(); }
  void Release() {
    interfaces.reset();
    if (handle) plat::WlanCloseHandle(handle, nullptr);
    handle = nullptr;
  }
  plat::DWORD Open() {
    plat::DWORD negotiated = 0;
    return plat::WlanOpenHandle(kWlanClientVersion, nullptr, &negotiated, &handle);
  }
  plat::DWORD Enumerate() { return plat::WlanEnumInterfaces(handle, nullptr, interfaces.out()); }
  plat::DWORD Count() const { return interfaces ? interfaces->dwNumberOfItems : 0; }
  const plat::WLAN_INTERFACE_INFO& Interface(plat::DWORD i) const {
    return interfaces->InterfaceInfo[i];
  }
};

plat::DWORD SetRadioOn(plat::HANDLE wlan, const plat::GUID& interfaceGuid) {
  plat::WLAN_PHY_RADIO_STATE state{};
  state.dwPhyIndex = 0;
  state.dot11SoftwareRadioState = plat::dot11_radio_state_on;
  state.dot11HardwareRadioState = plat::dot11_radio_state_on;
  return plat::WlanSetInterface(wlan, &interfaceGuid, plat::wlan_intf_opcode_radio_state,
                                sizeof(state), &state, nullptr);
}

// The interface's state now, or not ready when the query fails.
plat::WLAN_INTERFACE_STATE QueryInterfaceState(plat::HANDLE wlan, const plat::GUID& interfaceGuid) {
  plat::DWORD size = 0;
  WlanMemory<void> data;
  plat::DWORD r = plat::WlanQueryInterface(wlan, &interfaceGuid, plat::wlan_intf_opcode_interface_state,
                                           nullptr, &size, data.out(), nullptr);
  if (r != plat::ERROR_SUCCESS || !data || size < sizeof(plat::WLAN_INTERFACE_STATE)) {
    return plat::wlan_interface_state_not_ready;
  }
  plat::WLAN_INTERFACE_STATE state;
  std::memcpy(&state, data.get(), sizeof(state));
  return state;
}

// Interface selection of a connection attempt.
enum class Selection { Chosen, NoRadioOn, TurnOnFailed };

Selection SelectInterface(const WlanSession& session, bool forceRadioOn, plat::DWORD& chosen) {
  bool foundOn = false;
  for (plat::DWORD i = 0; i < session.Count(); ++i) {
    if (CWiFiHelper::QueryRadioState(session.handle, session.Interface(i).InterfaceGuid) ==
        plat::dot11_radio_state_on) {
      chosen = i;
      foundOn = true;
      break;
    }
  }
  if (foundOn && !forceRadioOn) return Selection::Chosen;
  if (forceRadioOn) {
    if (SetRadioOn(session.handle, session.Interface(0).InterfaceGuid) != plat::ERROR_SUCCESS) {
      return Selection::TurnOnFailed;
    }
    chosen = 0;
    return Selection::Chosen;
  }
  return Selection::NoRadioOn;
}

// ---- The gates of a run ------------------------------------------------------------------------

class RunGate;

// The gates whose passes the calling thread holds, in the order taken: a thread that waits for
// the passes of stopped runs does not wait for its own, so a host callback may stop the run it
// reports for. A thread holds one pass at a time (a report's callback that calls the library
// takes none on that thread); the room for more is a margin.
constexpr int kMaxHeldPasses = 4;
thread_local const RunGate* t_heldGates[kMaxHeldPasses];
thread_local int t_heldCount = 0;

// What one thread of a run does that the host sees (a report) or that changes the PC (a WLAN
// call that changes its network, profiles or radio, a write of the last Wi-Fi name or of the
// tethering result) goes through the thread's gate. A stop closes the gate, so nothing passes
// any more, and before it returns waits until the passes under way are done. `mu_` is held
// only to count: never across a pass, a host callback or a platform call.
class RunGate {
 public:
  RunGate() : changed_(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr)) {}
  ~RunGate() {
    if (changed_) plat::CloseHandle(changed_);
  }
  RunGate(const RunGate&) = delete;
  RunGate& operator=(const RunGate&) = delete;

  bool Enter() const {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    ++inFlight_;
    return true;
  }
  void Leave() const {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      --inFlight_;
      wake = closed_;
    }
    if (wake) Wake();
  }
  void Close() const {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  bool Closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  // A holder of a pass starts (+1) or ends (-1) waiting for stopped runs: its pass no longer
  // counts as one to wait for.
  void Waiting(int delta) const {
    {
      std::lock_guard<std::mutex> lock(mu_);
      waitingInside_ += delta;
    }
    if (delta > 0) Wake();
  }
  // Waits until every pass under way is held by a thread that itself waits for stopped runs
  // (the calling thread's own passes among them). Through the seam, in steps of at most
  // 10 ms: a wake-up meant for another waiter of the same gate costs no more than that.
  void WaitQuiet() const {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (inFlight_ <= waitingInside_) return;
      }
      if (changed_) {
        plat::WaitForSingleObject(changed_, 10);
      } else {
        plat::Sleep(10);
      }
    }
  }

 private:
  void Wake() const {
    if (changed_) plat::SetEvent(changed_);
  }

  mutable std::mutex mu_;
  mutable bool closed_ = false;     // guarded by mu_; set once, never cleared
  mutable int inFlight_ = 0;        // guarded by mu_: passes under way
  mutable int waitingInside_ = 0;   // guarded by mu_: of those, held by threads that wait
  const plat::HANDLE changed_;      // auto reset: a pass ended or a holder began to wait
};

// A pass through a gate, held for one report or one change; false when the gate is closed.
class GatePass {
 public:
  explicit GatePass(const RunGate& gate) : gate_(gate), open_(gate.Enter()) {
    if (!open_) return;
    if (t_heldCount < kMaxHeldPasses) t_heldGates[t_heldCount] = &gate_;
    ++t_heldCount;
  }
  ~GatePass() {
    if (!open_) return;
    --t_heldCount;
    gate_.Leave();
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  explicit operator bool() const { return open_; }

 private:
  const RunGate& gate_;
  const bool open_;
};

// Waits until no pass of `gates` is under way, except passes held by threads that are waiting
// here too: two callbacks of one run that stop it at once, on its two threads, each wait for
// the other's report only while that one is not itself waiting.
void WaitForGates(const std::vector<const RunGate*>& gates) {
  const int held = std::min(t_heldCount, kMaxHeldPasses);
  for (int i = 0; i < held; ++i) t_heldGates[i]->Waiting(+1);
  for (const RunGate* gate : gates) gate->WaitQuiet();
  for (int i = 0; i < held; ++i) t_heldGates[i]->Waiting(-1);
}

// ---- The hotspot run --------------------------------------------------------------------------

// One run of StartTessalyHotSpotThread, owned together by its two threads and the process-wide
// slots. Written once by the start before the threads exist; afterwards only the flags change.
struct HotspotRun {
  // The worker record. The name keeps to its 127-byte field (over 32 bytes is too long anyway);
  // the pass phrase is read one byte further, so that one over 127 bytes stays recognisable.
  std::string ssid;
  std::string password;
  std::uint32_t timeoutSeconds = 0;
  bool forceRadioOn = false;
  plat::HANDLE tetheringEvent = nullptr;  // manual reset, created signalled; owned here
  std::uint32_t securityType = 0;
  HotspotStatusCallback statusCallback = nullptr;
  std::int32_t stopMilliseconds = 0;

  plat::HANDLE workerThread = nullptr;     // owned here; written by the start only
  plat::HANDLE tetheringThread = nullptr;  // owned here; written by the start only

  // Set once, never cleared. stopRequested ends both threads; workerEnded
  // (StopTessalyHotSpotThread) ends the worker alone and silently.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> workerEnded{false};
  // The start that made this run (HotspotSlots::generation).
  std::uint64_t generation = 0;
  // The gates of the worker and of the tethering check. A stop closes them (the worker's alone
  // for StopTessalyHotSpotThread), and waits for them before it returns.
  RunGate workerGate;
  RunGate tetheringGate;
  // Threads of the run not yet ended (the start sets 2 before it starts them); the last one to
  // end takes the run off HotspotSlots::live.
  std::atomic<int> threadsLeft{0};
  // Set by the worker once it has given up and goes back to the previous network itself.
  std::atomic<bool> restoring{false};

  HotspotRun() = default;
  HotspotRun(const HotspotRun&) = delete;
  HotspotRun& operator=(const HotspotRun&) = delete;
  ~HotspotRun() {
    if (tetheringEvent) plat::CloseHandle(tetheringEvent);
    if (workerThread) plat::CloseHandle(workerThread);
    if (tetheringThread) plat::CloseHandle(tetheringThread);
  }

  // The worker may no longer report, change the network or write the last Wi-Fi name.
  bool WorkerStopped() const { return stopRequested.load() || workerEnded.load(); }
};

// The process-wide state of the hotspot link: the stored worker and tethering check (the runs
// they belong to) and the tethering result, which outlives its run until the next start.
struct HotspotSlots {
  std::mutex lock;
  std::shared_ptr<HotspotRun> worker;               // guarded by lock
  std::shared_ptr<HotspotRun> tethering;            // guarded by lock
  // Every run one of whose threads may still be going (stored or not: an ended worker stuck in
  // a WLAN call, a worker restoring after giving up): what a stop must wait for.
  std::vector<std::shared_ptr<HotspotRun>> live;    // guarded by lock
  std::optional<WlanAdapterInfo> tetheringResult;  // guarded by lock
  // The SSID bytes of the last Wi-Fi name this unit wrote into the context, and that name. The
  // context keeps the name as text (its meaning for every other user), which a name whose bytes
  // the code page cannot convert loses; reconnecting uses these bytes while the context still
  // holds that name (stop() or ClearAllTessalyHotSpot may have cleared it since).
  std::u16string lastWiFiName;  // guarded by lock
  std::string lastWiFiSsid;     // guarded by lock
  // Counts starts; a start takes its number before it stops the previous run.
  std::atomic<std::uint64_t> generation{0};
};

// Never destroyed: the run's threads may still read the slots while the process exits.
HotspotSlots& Slots() {
  alignas(HotspotSlots) static unsigned char storage[sizeof(HotspotSlots)];
  static HotspotSlots* slots = new (storage) HotspotSlots();
  return *slots;
}

bool TetheringStored() {
  std::lock_guard<std::mutex> lock(Slots().lock);
  return Slots().tethering != nullptr;
}

bool WorkerStored() {
  std::lock_guard<std::mutex> lock(Slots().lock);
  return Slots().worker != nullptr;
}

// The worker's give-up restore stops its own run first, so the stop flag does not decide it: it
// goes on unless the worker was ended or a later start has begun, whose work it must not undo.
bool RestoreAllowed(const HotspotRun& run) {
  return !run.workerEnded.load() && run.generation == Slots().generation.load();
}

// Closes both gates of a run that a newer start ends.
void CloseRun(const HotspotRun& run) {
  run.tetheringGate.Close();
  run.workerGate.Close();
}

// Closes the gates of a run the stop procedure stops: the tethering check's, and the worker's
// unless the worker has given up and restores (it has sent its last report; its restore is left
// to run, next to StopWiFi's own, as before) or it is the worker stopping its own run (`self`).
void CloseStoppedRun(const HotspotRun& run, const HotspotRun* self) {
  run.tetheringGate.Close();
  if (&run != self && !run.restoring.load()) run.workerGate.Close();
}

// Before a stop returns: waits until nothing of a stopped run is under way any more, a report
// being delivered or a WLAN call that changes the PC (of any run whose gates are closed, so
// also of runs an earlier or a concurrent stop closed).
void WaitForStoppedRuns() {
  std::vector<std::shared_ptr<HotspotRun>> runs;
  std::vector<const RunGate*> gates;
  {
    std::lock_guard<std::mutex> lock(Slots().lock);
    runs = Slots().live;
  }
  for (const auto& run : runs) {
    if (run->workerGate.Closed()) gates.push_back(&run->workerGate);
    if (run->tetheringGate.Closed()) gates.push_back(&run->tetheringGate);
  }
  WaitForGates(gates);
}

// One thread of `run` has ended (or never started).
void RunThreadEnded(const std::shared_ptr<HotspotRun>& run) {
  if (run->threadsLeft.fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> lock(Slots().lock);
  auto& live = Slots().live;
  live.erase(std::remove(live.begin(), live.end(), run), live.end());
}

// Clears a slot only while it holds `run`: an old thread never clears a newer run's slot.
void ClearSlotIf(std::shared_ptr<HotspotRun> HotspotSlots::*slot, const HotspotRun* run) {
  std::lock_guard<std::mutex> lock(Slots().lock);
  if ((Slots().*slot).get() == run) (Slots().*slot).reset();
}

// Clears a slot whose run was asked to stop (by this stop or an earlier one).
void ClearStoppedSlot(std::shared_ptr<HotspotRun> HotspotSlots::*slot) {
  std::lock_guard<std::mutex> lock(Slots().lock);
  if (Slots().*slot && (Slots().*slot)->stopRequested.load()) (Slots().*slot).reset();
}

// A copy of the tethering result: a discard by the next start never pulls it from a reader.
std::optional<WlanAdapterInfo> TetheringResult() {
  std::lock_guard<std::mutex> lock(Slots().lock);
  return Slots().tetheringResult;
}

bool TetheringResultExists() {
  std::lock_guard<std::mutex> lock(Slots().lock);
  return Slots().tetheringResult.has_value();
}

// Stores the run's tethering result unless there is one or the run was stopped; the stop flag
// is read under the lock that the next start's discard takes, so a stopped run's result can
// never survive into the next run.
bool StoreTetheringResult(const HotspotRun& run, const WlanAdapterInfo& record) {
  std::lock_guard<std::mutex> lock(Slots().lock);
  if (run.stopRequested.load() || run.tetheringGate.Closed() || Slots().tetheringResult) {
    return false;
  }
  Slots().tetheringResult = record;
  Slots().tetheringResult->isWifi = 0;
  return true;
}

void Report(const HotspotRun& run, std::int32_t state, std::int32_t kind, const char* ip = "",
            const char* gateway = "", const char* description = "") {
  InvokeHost(run.statusCallback, run.ssid.c_str(), state, kind, ip, gateway, description);
}

// A report of the worker: none once its run was stopped or the worker ended, and none after
// the stop has returned (the stop waits for a report that passed before it closed the gate).
void WorkerReport(const HotspotRun& run, std::int32_t state, std::int32_t kind,
                  const char* ip = "", const char* gateway = "", const char* description = "") {
  if (run.WorkerStopped()) return;
  GatePass pass(run.workerGate);
  if (!pass) return;
  Report(run, state, kind, ip, gateway, description);
}

// A change of the PC by the worker (a WLAN call that changes its network, profiles or radio,
// the last Wi-Fi name): made only while the worker may act, through its gate; false when not
// made.
template <class Change>
bool WorkerChange(const HotspotRun& run, Change&& change) {
  if (run.WorkerStopped()) return false;
  GatePass pass(run.workerGate);
  if (!pass) return false;
  change();
  return true;
}

// A change of the worker's restore after giving up (`run`), or of the host's StopWiFi (null).
template <class Change>
bool RestoreChange(const HotspotRun* run, Change&& change) {
  if (!run) {
    change();
    return true;
  }
  GatePass pass(run->workerGate);
  if (!pass || !RestoreAllowed(*run)) return false;
  change();
  return true;
}

bool SecondsPassed(std::uint64_t startMs, std::uint64_t seconds) {
  return (plat::GetTickCount64() - startMs) / 1000 >= seconds;
}

// Remembers the network the attempt found connected: its SSID bytes here, its name (the bytes
// as text) in the context. The bytes go first, so a reader that sees the new name in the
// context finds its bytes here.
void RecordLastWiFiName(const HotspotRun& run, std::u16string name, std::string_view ssidBytes) {
  WorkerChange(run, [&] {
    {
      std::lock_guard<std::mutex> lock(Slots().lock);
      Slots().lastWiFiName = name;
      Slots().lastWiFiSsid = std::string(ssidBytes);
    }
    GetContext()->SetLastWiFiName(std::move(name));
  });
}

// The SSID of the last Wi-Fi name `lastName` (the context's): the bytes it was recorded from,
// or the name in the code page when it was not recorded here.
std::string LastWiFiSsid(const std::u16string& lastName) {
  {
    std::lock_guard<std::mutex> lock(Slots().lock);
    if (!lastName.empty() && lastName == Slots().lastWiFiName) return Slots().lastWiFiSsid;
  }
  return ToAnsi(lastName);
}

// The radio check after a failed scan or connect: a radio that is off ends the run with -4.
void RadioCheck(const HotspotRun& run, plat::HANDLE wlan, const plat::GUID& interfaceGuid,
                std::int32_t& status) {
  if (CWiFiHelper::QueryRadioState(wlan, interfaceGuid) == plat::dot11_radio_state_off) {
    status = -4;
    WorkerReport(run, -4, 1);
  }
}

// The connection parameters of a profile connection to `ssid` (the profile has its name).
struct ProfileConnection {
  std::u16string profile;
  plat::DOT11_SSID dot11{};
  plat::WLAN_CONNECTION_PARAMETERS params{};

  ProfileConnection(std::u16string profileName, std::string_view ssidBytes, plat::DWORD flags)
      : profile(std::move(profileName)) {
    dot11.uSSIDLength = static_cast<plat::ULONG>(std::min(ssidBytes.size(), kMaxSsidBytes));
    std::memcpy(dot11.ucSSID, ssidBytes.data(), dot11.uSSIDLength);
    params.wlanConnectionMode = plat::wlan_connection_mode_profile;
    params.strProfile = profile.c_str();
    params.pDot11Ssid = &dot11;
    params.pDesiredBssidList = nullptr;
    params.dot11BssType = plat::dot11_BSS_type_infrastructure;
    params.dwFlags = flags;
  }
  ProfileConnection(const ProfileConnection&) = delete;
  ProfileConnection& operator=(const ProfileConnection&) = delete;
};

// Starts the connection back to the last Wi-Fi network. A name whose SSID form is over 32
// bytes cannot be put into an SSID: it is refused as an invalid parameter.
plat::DWORD ConnectLastWiFi(plat::HANDLE wlan, const plat::GUID& interfaceGuid,
                            const std::u16string& lastName, const std::string& ansiName) {
  if (ansiName.empty() || ansiName.size() > kMaxSsidBytes) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return plat::ERROR_INVALID_PARAMETER;
  }
  ProfileConnection connection(lastName, ansiName, plat::WLAN_CONNECTION_HIDDEN_NETWORK);
  return plat::WlanConnect(wlan, &interfaceGuid, &connection.params, nullptr);
}

// StopWiFi's answer: 2 for the host's callback, given once and always before the call returns,
// also when the call ends early (no WLAN handle, a failure on the way).
class DisconnectAnswer {
 public:
  explicit DisconnectAnswer(DisconnectCallback callback) : callback_(callback) {}
  ~DisconnectAnswer() { Give(); }
  DisconnectAnswer(const DisconnectAnswer&) = delete;
  DisconnectAnswer& operator=(const DisconnectAnswer&) = delete;
  void Give() noexcept { InvokeHost(std::exchange(callback_, nullptr), 2); }

 private:
  DisconnectCallback callback_;
};

// Leaving the hotspot and going back to the last Wi-Fi network (StopWiFi's body). `run` is the
// worker's run when the worker itself restores after giving up, null for the host.
bool LeaveHotspot(const char* ssid, DisconnectAnswer& answer, const HotspotRun* run);

// ---- One connection attempt ------------------------------------------------------------------

// The texts every attempt of a run uses: the wide hotspot name (the profile's name) and the
// profile text (step 2 of an attempt). They depend on the run's arguments only, so the worker
// makes them once.
struct RunTexts {
  std::u16string wideSsid;
  std::u16string profileXml;

  explicit RunTexts(const HotspotRun& run)
      : wideSsid(WideFromAnsi(run.ssid, kMaxWideChars)),
        profileXml(CWiFiHelper::BuildWlanProfileXml(
            wideSsid, WideFromAnsi(run.password, kMaxWideChars), run.securityType)) {}
};

bool ConnectWiFi(HotspotRun& run, const RunTexts& texts, bool& found, bool& disconnected,
                 std::int32_t& status, bool firstAttempt, std::uint64_t runStartMs) {
  // 1. Input check.
  if (IsInvalidHotspotInput(run.ssid, run.password)) {
    WorkerReport(run, -1, 1);
    return false;
  }
  const std::string& ssid = run.ssid;

  // 2. The profile text, made once per run.
  const std::u16string& wideSsid = texts.wideSsid;
  const std::u16string& profileXml = texts.profileXml;

  // 3. The WLAN handle.
  WlanSession session;
  plat::DWORD r = session.Open();
  if (r != plat::ERROR_SUCCESS) {
    WorkerReport(run, 0, 1);
    NLOG(kInfo, kTagWiFiHelper, "WlanOpenHandle fail error=%d, errorCode=%X", static_cast<int>(r),
         plat::GetLastError());
    return false;
  }
  if (!session.handle) {
    WorkerReport(run, 0, 1);
    return false;
  }

  // 4. The interfaces.
  r = session.Enumerate();
  if (r != plat::ERROR_SUCCESS) {
    WorkerReport(run, 0, 1);
    NLOG(kInfo, kTagWiFiHelper, "WlanEnumInterfaces fail error=%d, errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return false;
  }
  if (session.Count() == 0) {
    WorkerReport(run, -3, 1);
    status = -3;
    NLOG(kInfo, kTagWiFiHelper, "Not Found WiFi adapter");
    return false;
  }

  // 5. Interface selection. Forcing the radio on changes the PC, so a stopped run does not.
  plat::DWORD chosen = 0;
  Selection selection = Selection::TurnOnFailed;
  if (run.forceRadioOn) {
    WorkerChange(run, [&] { selection = SelectInterface(session, true, chosen); });
  } else {
    selection = SelectInterface(session, false, chosen);
  }
  if (selection == Selection::NoRadioOn) {
    WorkerReport(run, 0, 1);
    status = 0;
    return false;
  }
  if (selection == Selection::TurnOnFailed) {
    WorkerReport(run, 0, 1);
    return false;
  }
  const plat::WLAN_INTERFACE_INFO& chosenInterface = session.Interface(chosen);
  const plat::GUID interfaceGuid = chosenInterface.InterfaceGuid;
  const plat::WLAN_INTERFACE_STATE interfaceState = chosenInterface.isState;
  std::u16string_view wideDescription =
      WideField(chosenInterface.strInterfaceDescription, plat::WLAN_MAX_NAME_LENGTH);
  const std::string description = AnsiFromWide(wideDescription, 255);

  // 6. The profile, on the first attempt only.
  if (firstAttempt) {
    plat::DWORD lastError = 0;
    if (!WorkerChange(run, [&] {
          r = plat::WlanDeleteProfile(session.handle, &interfaceGuid, wideSsid.c_str(), nullptr);
          lastError = plat::GetLastError();
        })) {
      return false;
    }
    if (r != plat::ERROR_SUCCESS) {
      NLOG(kInfo, kTagWiFiHelper, "WlanDeleteProfile =%s fail %d, errorCode=%X",
           ToUtf8(wideSsid).c_str(), static_cast<int>(r), lastError);
    }
    plat::DWORD reason = 0;
    if (!WorkerChange(run, [&] {
          r = plat::WlanSetProfile(session.handle, &interfaceGuid, 0, profileXml.c_str(), nullptr,
                                   plat::TRUE, nullptr, &reason);
          lastError = plat::GetLastError();
        })) {
      return false;
    }
    if (r == plat::ERROR_ALREADY_EXISTS) return false;
    if (r != plat::ERROR_SUCCESS) {
      NLOG(kInfo, kTagWiFiHelper, "not found ssid, add  profile=%s fail error=%d errorcode=%X",
           ssid.c_str(), static_cast<int>(r), lastError);
      return false;
    }
  }

  bool seen = false;
  if (!found && !run.WorkerStopped()) {
    // 8.
    bool shouldDisconnect = false;
    if (interfaceState == plat::wlan_interface_state_connected && !disconnected) {
      NLOG(kInfo, kTagWiFiHelper, "should disconnect current wifi");
      shouldDisconnect = true;
    }

    // 9. The scan.
    r = plat::WlanScan(session.handle, &interfaceGuid, nullptr, nullptr, nullptr);
    if (r != plat::ERROR_SUCCESS || run.WorkerStopped()) {
      NLOG(kInfo, kTagWiFiHelper, "WlanScan fail error=%d, errorcode=%X", static_cast<int>(r),
           plat::GetLastError());
      RadioCheck(run, session.handle, interfaceGuid, status);
      return false;
    }

    // 10. The visible networks.
    plat::Sleep(300);
    WlanMemory<plat::WLAN_AVAILABLE_NETWORK_LIST> networks;
    bool recordedName = false;
    bool otherConnected = false;
    bool onHotspot = false;
    bool jumpToEnd = false;  // step 12.4
    r = plat::WlanGetAvailableNetworkList(session.handle, &interfaceGuid, 0, nullptr, networks.out());
    if (r != plat::ERROR_SUCCESS) {
      RadioCheck(run, session.handle, interfaceGuid, status);
      jumpToEnd = true;
    } else if (run.WorkerStopped()) {
      jumpToEnd = true;
    }

    if (!jumpToEnd) {
      NLOG(kInfo, kTagWiFiHelper, "AvailableNetwor count=%d",
           static_cast<int>(networks->dwNumberOfItems));
      // 11. Each visible network.
      for (plat::DWORD i = 0; i < networks->dwNumberOfItems && !run.WorkerStopped(); ++i) {
        const plat::WLAN_AVAILABLE_NETWORK& network = networks->Network[i];
        const plat::DOT11_SSID& networkSsid = network.dot11Ssid;
        bool isHotspot = SsidEquals(networkSsid, ssid);
        if (isHotspot) {
          seen = true;
          NLOG(kInfo, kTagWiFiHelper, "Has found ssid = %s", ssid.c_str());
          found = true;
        }
        if (network.dwFlags & plat::WLAN_AVAILABLE_NETWORK_CONNECTED) {
          otherConnected = true;
          const int length = static_cast<int>(std::min<plat::ULONG>(networkSsid.uSSIDLength, kMaxSsidBytes));
          const char* bytes = reinterpret_cast<const char*>(networkSsid.ucSSID);
          NLOG(kInfo, kTagWiFiHelper, "current connected wifi is :%.*s", length, bytes);
          if (isHotspot) {
            // Already on the hotspot: the working connection stays, and the hotspot does not
            // become the network to go back to.
            WorkerReport(run, 8, 1, "", "", description.c_str());
            return true;
          }
          const std::string_view ssidBytes(bytes, static_cast<std::size_t>(length));
          std::u16string name = FromAnsi(ssidBytes);
          if (!name.empty() && !recordedName) {
            // The way back is the user's own network: a hotspot of the phone (an earlier run's)
            // never takes its place, so it is kept until it has been restored.
            if (!SsidHasPrefix(networkSsid, kHotspotPrefix)) {
              RecordLastWiFiName(run, std::move(name), ssidBytes);
            }
            recordedName = true;
            if (shouldDisconnect && WorkerChange(run, [&] {
                  r = plat::WlanDisconnect(session.handle, &interfaceGuid, nullptr);
                }) && r == plat::ERROR_SUCCESS) {
              disconnected = true;
              plat::Sleep(100);
              jumpToEnd = true;
              break;
            }
          }
        }
      }
    }

    if (!jumpToEnd) {
      // 12.1 The current connection.
      if (interfaceState == plat::wlan_interface_state_connected ||
          interfaceState == plat::wlan_interface_state_associating ||
          interfaceState == plat::wlan_interface_state_authenticating) {
        plat::DWORD size = 0;
        WlanMemory<void> data;
        r = plat::WlanQueryInterface(session.handle, &interfaceGuid,
                                     plat::wlan_intf_opcode_current_connection, nullptr, &size,
                                     data.out(), nullptr);
        if (r == plat::ERROR_SUCCESS && data && size >= sizeof(plat::WLAN_CONNECTION_ATTRIBUTES)) {
          const auto* attributes = static_cast<const plat::WLAN_CONNECTION_ATTRIBUTES*>(data.get());
          if (WideField(attributes->strProfileName, plat::WLAN_MAX_NAME_LENGTH) == wideSsid) {
            onHotspot = true;
          } else {
            otherConnected = true;
          }
        }
      }
      // 12.2
      if (!seen) NLOG(kInfo, kTagWiFiHelper, "Has not found ssid = %s", ssid.c_str());
      // 12.3 Move off the other network.
      if (otherConnected) {
        if (onHotspot) {
          NLOG(kInfo, kTagWiFiHelper,
               "not to connect wifi because current wifi is the same as dest wifi=%s", ssid.c_str());
        } else if (seen && !run.WorkerStopped()) {
          auto tethering = TetheringResult();
          if (tethering && IsUsableRecord(*tethering)) {
            NLOG(kInfo, kTagWiFiHelper, "USB TETHERING SUCCESS %s", tethering->ip);
          } else {
            WorkerReport(run, 6, 1, "", "", description.c_str());
            if (!disconnected && WorkerChange(run, [&] {
                  r = plat::WlanDisconnect(session.handle, &interfaceGuid, nullptr);
                })) {
              if (r == plat::ERROR_SUCCESS) {
                disconnected = true;
                for (int poll = 0; poll < 10; ++poll) {
                  if (QueryInterfaceState(session.handle, interfaceGuid) ==
                      plat::wlan_interface_state_disconnected) {
                    break;
                  }
                  plat::Sleep(100);
                }
              } else {
                RadioCheck(run, session.handle, interfaceGuid, status);
              }
              NLOG(kInfo, kTagWiFiHelper, "disconnect current wifi");
            }
          }
        }
      }
    }
    // 12.4
    networks.reset();
    if (!seen || run.WorkerStopped()) return false;
  }

  // 13. Connect.
  if (run.WorkerStopped() || TetheringResultExists()) return false;
  ProfileConnection connection(wideSsid, ssid, 0);
  plat::DWORD lastError = 0;
  if (!WorkerChange(run, [&] {
        r = plat::WlanConnect(session.handle, &interfaceGuid, &connection.params, nullptr);
        lastError = plat::GetLastError();
      })) {
    return false;
  }
  NLOG(kInfo, kTagWIFIHelper, "WlanConnect.... dest wifi=%s error=%d, errorCode=%X sucess",
       ssid.c_str(), static_cast<int>(r), lastError);
  if (r != plat::ERROR_SUCCESS || run.WorkerStopped()) {
    RadioCheck(run, session.handle, interfaceGuid, status);
    NLOG(kInfo, kTagWIFIHelper, "WlanConnect.... dest wifi=%s error=%d, errorCode=%X", ssid.c_str(),
         static_cast<int>(r), lastError);
    return false;
  }
  if (!run.statusCallback || run.WorkerStopped()) return true;

  // 14. Wait for an address.
  const std::string queryDescription = AnsiFromWide(wideDescription, 255);
  bool timedOut = false;
  bool obtained = false;
  bool joined = false;  // the interface was seen on the hotspot at some poll
  for (;;) {
    // An address that came with the last poll is the success: one final status per run.
    if (obtained || run.WorkerStopped()) return true;
    if (timedOut) {
      // A join the WLAN service never completed (a wrong pass phrase, a security type the
      // hotspot does not offer) is no "joined, no address": the attempt failed, and the worker
      // ends the run as a time-out, restoring the network it left.
      if (!joined) return false;
      WorkerReport(run, 9, 1, "", "", description.c_str());
      return true;
    }
    std::vector<WlanAdapterInfo> list;
    const bool answered =
        CWiFiHelper::GetAdapterInfoList(queryDescription.c_str(), ssid.c_str(), list);
    if (answered && !list.empty()) joined = true;
    if (answered && !list.empty() && IsUsableRecord(list[0]) && list[0].connected) {
      obtained = true;
      WorkerReport(run, 8, 1, list[0].ip, list[0].gateway, description.c_str());
    } else if (auto tethering = TetheringResult(); tethering && IsUsableRecord(*tethering)) {
      obtained = true;
      NLOG(kInfo, kTagWiFiHelper, "when WiFi has Connected but not got ip, USB TETHERING SUCCESS %s",
           tethering->ip);
    }
    if (SecondsPassed(runStartMs, std::uint64_t{run.timeoutSeconds} + 20)) {
      timedOut = true;
    } else {
      plat::Sleep(50);
    }
  }
}

// ---- The two threads ---------------------------------------------------------------------------

void ReportTetheringResult(const HotspotRun& run, const WlanAdapterInfo& result) {
  WorkerReport(run, 8, 2, result.ip, result.gateway, "");
}

void ConnectWiFiThread(HotspotRun& run) {
  NLOG(kInfo, kTagWIFIHelper, "ConnectWiFiThread");
  if (run.statusCallback) {
    // 2. Settle delay, shortened by the time the start spent stopping the previous run.
    std::int32_t settle = 1500 - run.stopMilliseconds;
    if (settle > 0) plat::Sleep(static_cast<plat::DWORD>(settle));

    // 3.
    const std::uint64_t runStartMs = plat::GetTickCount64();
    WorkerReport(run, -2, 1);
    bool firstAttempt = true;
    NLOG(kInfo, kTagWIFIHelper, "ConnectWiFiThread usb=%d", 0);

    const RunTexts texts(run);
    bool found = false;
    bool disconnected = false;
    bool done = false;
    bool timedOut = false;
    bool giveUp = false;
    // 4. The attempts.
    for (;;) {
      if (done) break;
      if (run.WorkerStopped()) {
        giveUp = true;
        break;
      }
      bool signalled = true;
      if (run.tetheringEvent) {
        signalled = plat::WaitForSingleObject(run.tetheringEvent, 500) == plat::WAIT_OBJECT_0;
      }
      auto tethering = TetheringResult();
      bool finalStatus = false;
      if (signalled && tethering && tethering->connected && tethering->isPhoneUsb &&
          IsUsableRecord(*tethering)) {
        done = true;
        ReportTetheringResult(run, *tethering);
      } else {
        std::int32_t status = -2;
        bool joined =
            ConnectWiFi(run, texts, found, disconnected, status, firstAttempt, runStartMs);
        tethering = TetheringResult();
        if (joined) {
          if (tethering) ReportTetheringResult(run, *tethering);
          done = true;
        } else if (status == -3 || status == 0 || status == -4) {
          // The attempt has reported it once already; the host receives it twice.
          WorkerReport(run, status, 1);
          finalStatus = true;
        } else if (tethering && !run.WorkerStopped()) {
          done = true;
          ReportTetheringResult(run, *tethering);
        }
      }
      if (finalStatus) break;
      // 4.6
      firstAttempt = false;
      if (SecondsPassed(runStartMs, run.timeoutSeconds)) {
        timedOut = true;
        NLOG(kInfo, kTagWIFIHelper, "ConnectWiFiThread time out......");
        if (!done) giveUp = true;
        break;
      }
      plat::Sleep(100);
    }

    // 5. Give up; return to the previous network if this run left it (a stopped run leaves
    // that to whoever stopped it).
    if (giveUp) {
      WorkerReport(run, 9, 1);
      if (disconnected && !run.WorkerStopped()) {
        run.restoring = true;
        DisconnectAnswer none(nullptr);
        LeaveHotspot(run.ssid.c_str(), none, &run);
      }
    }

    // 6. The tethering event stays with the run until both threads are done with it.
    if (!timedOut) {
      if (auto tethering = TetheringResult()) ReportTetheringResult(run, *tethering);
    }
  }

  // 7. A worker that StopTessalyHotSpotThread ended leaves no trace.
  if (run.workerEnded.load()) return;
  ClearSlotIf(&HotspotSlots::worker, &run);
  NLOG(kInfo, kTagWIFIHelper, "ConnectWiFiThread end......");
}

void CheckUSBTethering(HotspotRun& run) {
  NLOG(kInfo, kTagWIFIHelper, "CheckUSBTethering start......");
  // The run's texts and limits never change after the start: they are this thread's copy.
  const std::int64_t deadlineMs =
      static_cast<std::int64_t>(run.timeoutSeconds) * 1000 - run.stopMilliseconds;
  const std::uint64_t startMs = plat::GetTickCount64();
  bool timedOut = false;
  bool present = false;
  bool haveResult = false;
  for (;;) {
    if (timedOut || run.stopRequested.load()) break;
    if (TetheringResultExists()) {
      haveResult = true;
      break;
    }
    std::vector<WlanAdapterInfo> list;
    CWiFiHelper::GetAdapterInfoList(kTetheringQueryKey, "", list);
    present = !list.empty();
    for (const auto& record : list) {
      if (TetheringResultExists()) break;
      if (!record.isPhoneUsb || !record.connected || !IsUsableRecord(record)) continue;
      // The result and its report pass together: a stop either finds both done or neither.
      GatePass pass(run.tetheringGate);
      if (pass && StoreTetheringResult(run, record)) {
        Report(run, 8, 2, record.ip, record.gateway, "");
        if (run.tetheringEvent && !run.stopRequested.load()) plat::SetEvent(run.tetheringEvent);
        NLOG(kInfo, kTagWIFIHelper, "CheckUSBTethering has got USB tethering ip=%s, gateway=%s",
             record.ip, record.gateway);
      }
    }
    timedOut = static_cast<std::int64_t>(plat::GetTickCount64() - startMs) >= deadlineMs;
    plat::Sleep(100);
  }
  if (!haveResult && !TetheringResultExists()) {
    NLOG(kInfo, kTagWIFIHelper, "CheckUSBTethering not got USB tethering...");
    if (timedOut && !present && !run.stopRequested.load()) {
      GatePass pass(run.tetheringGate);
      if (pass) Report(run, 9, 2);
    }
  }
  ClearSlotIf(&HotspotSlots::tethering, &run);
  NLOG(kInfo, kTagWIFIHelper, "CheckUSBTethering end......");
}

template <void (*Body)(HotspotRun&)>
plat::DWORD RunThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<HotspotRun>> run(static_cast<std::shared_ptr<HotspotRun>*>(parameter));
  try {
    Body(**run);
  } catch (const std::bad_alloc&) {
    NLOG(kError, kTagWIFIHelper, "hotspot thread: out of memory");
  } catch (...) {
    NLOG(kError, kTagWIFIHelper, "hotspot thread: unknown failure");
  }
  RunThreadEnded(*run);
  return 0;
}

plat::HANDLE StartRunThread(plat::LPTHREAD_START_ROUTINE start, const std::shared_ptr<HotspotRun>& run) {
  KeepResident();  // the thread runs the library's code, also after an unload
  auto* owned = new std::shared_ptr<HotspotRun>(run);
  plat::HANDLE thread = plat::CreateThread(nullptr, 0, start, owned, 0, nullptr);
  if (!thread) {
    delete owned;
    RunThreadEnded(run);
  }
  return thread;
}

}  // namespace

// ---- Pure decisions ----------------------------------------------------------------------------

const std::u16string_view kWlanProfileTemplate(kTemplateText, sizeof(kTemplateText) / sizeof(char16_t) - 1);

std::u16string_view AuthenticationText(std::uint32_t securityType) {
  switch (securityType) {
    case 0: return u"open";
    case 1: return u"shared";
    case 2: return u"WPA";
    case 3: return u"WPAPSK";
    case 4: return u"WPA2PSK";
    case 5: return u"WPA3SAE";
    case 6: return u"WPA2PSK";
    default: return u"";
  }
}

std::u16string EscapeXml(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&apos;"; break;
      // XML reads a raw CR (and CR LF) as LF; as references, these white-space controls of a
      // name or pass phrase reach the WLAN service as they were.
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      default: out += c; break;
    }
  }
  return out;
}

bool SsidEquals(const plat::DOT11_SSID& ssid, std::string_view name) {
  const std::size_t length = ssid.uSSIDLength;
  if (length == 0 || length > kMaxSsidBytes || length != name.size()) return false;
  return std::memcmp(ssid.ucSSID, name.data(), length) == 0;
}

bool SsidHasPrefix(const plat::DOT11_SSID& ssid, std::string_view prefix) {
  const std::size_t length = std::min<std::size_t>(ssid.uSSIDLength, kMaxSsidBytes);
  if (length < prefix.size()) return false;
  return std::memcmp(ssid.ucSSID, prefix.data(), prefix.size()) == 0;
}

bool IsTetheringQuery(const char* description) {
  if (!description) return false;
  const std::size_t keyLength = std::strlen(kTetheringQueryKey);
  return BoundedText(description, keyLength) == kTetheringQueryKey;
}

bool AdapterFitsQuery(bool tethering, plat::UINT type, const char* description) {
  if (!tethering) return type == plat::IF_TYPE_IEEE80211;
  if (type != plat::MIB_IF_TYPE_ETHERNET || !description) return false;
  return BoundedText(description, kTetheringAdapterPrefix.size()) == kTetheringAdapterPrefix;
}

std::string JoinAddresses(const plat::IP_ADDR_STRING& first) {
  std::string out;
  std::size_t count = 0;
  for (const plat::IP_ADDR_STRING* entry = &first; entry && count < kMaxAddressEntries;
       entry = entry->Next, ++count) {
    if (count > 0) out += ',';
    out += NarrowField(entry->IpAddress.String, sizeof(entry->IpAddress.String));
  }
  return out;
}

bool IsUsableAddress(const char* text) {
  if (!text || text[0] == '\0') return false;
  plat::IN_ADDR address{};
  if (plat::inet_pton(plat::AF_INET, text, &address) != 1) return false;
  return address.S_un.S_addr != 0;
}

bool IsUsableRecord(const WlanAdapterInfo& record) {
  return IsUsableAddress(record.ip) && IsUsableAddress(record.gateway);
}

WifiRecordAppend DecideWifiRecord(plat::WLAN_INTERFACE_STATE state) {
  switch (state) {
    case plat::wlan_interface_state_connected: return WifiRecordAppend::Connected;
    case plat::wlan_interface_state_disconnecting:
    case plat::wlan_interface_state_disconnected: return WifiRecordAppend::NotConnected;
    default: return WifiRecordAppend::Nothing;
  }
}

bool IsPhoneHardwareId(std::u16string_view hardwareId) {
  std::u16string prefix = u"USB\\VID_";
  for (const char* c = NATIVEAPI_USB_VENDOR_ID_1; *c; ++c) prefix += static_cast<char16_t>(*c);
  return StartsWith(hardwareId, prefix);
}

bool IsInvalidHotspotInput(std::string_view ssid, std::string_view passPhrase) {
  if (ssid.empty()) return true;
  if (passPhrase.size() == 1) {
    char c = passPhrase[0];
    if (c == '\t' || c == '\r' || c == ' ' || c == 'd') return true;
  }
  return ssid.size() > kMaxSsidBytes || passPhrase.size() > kMaxPassPhraseBytes;
}

void CopyBounded(char* out, std::size_t size, std::string_view text) {
  if (size == 0) return;
  std::size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// ---- WLAN building blocks -----------------------------------------------------------------------

std::u16string CWiFiHelper::BuildWlanProfileXml(std::u16string_view ssid,
                                                std::u16string_view passPhrase,
                                                std::uint32_t securityType) {
  const std::u16string name = EscapeXml(ssid);
  const std::u16string key = EscapeXml(passPhrase);
  const std::u16string_view arguments[5] = {name, name, AuthenticationText(securityType), u"AES", key};
  std::u16string out;
  std::size_t next = 0;
  std::u16string_view rest = kWlanProfileTemplate;
  for (;;) {
    std::size_t at = rest.find(u"%s");
    if (at == std::u16string_view::npos || next == 5) {
      out += rest;
      break;
    }
    out += rest.substr(0, at);
    out += arguments[next++];
    rest.remove_prefix(at + 2);
  }
  if (out.size() > kProfileBufferChars - 1) out.resize(kProfileBufferChars - 1);
  return out;
}

plat::DWORD CWiFiHelper::QueryRadioState(plat::HANDLE wlan, const plat::GUID& interfaceGuid) {
  plat::DWORD size = 0;
  WlanMemory<void> data;
  plat::DWORD r = plat::WlanQueryInterface(wlan, &interfaceGuid, plat::wlan_intf_opcode_radio_state,
                                           nullptr, &size, data.out(), nullptr);
  constexpr std::size_t kFirstPhyEnd = sizeof(plat::DWORD) + sizeof(plat::WLAN_PHY_RADIO_STATE);
  if (r != plat::ERROR_SUCCESS || !data || size < kFirstPhyEnd) return 0;
  const auto* state = static_cast<const plat::WLAN_RADIO_STATE*>(data.get());
  if (state->dwNumberOfPhys == 0) return 0;
  return static_cast<plat::DWORD>(state->PhyRadioState[0].dot11SoftwareRadioState);
}

namespace {

// The property as text (the first text of a multi-text); empty when the device lacks it.
std::u16string ReadTextProperty(plat::HDEVINFO devices, plat::SP_DEVINFO_DATA& device,
                                plat::DWORD property) {
  std::vector<plat::BYTE> buffer;
  for (int round = 0; round < kMaxPropertyReads; ++round) {
    plat::DWORD required = 0;
    if (plat::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr,
                                                buffer.empty() ? nullptr : buffer.data(),
                                                static_cast<plat::DWORD>(buffer.size()), &required)) {
      std::u16string text;
      for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (c == u'\0') break;
        text += c;
      }
      return text;
    }
    if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER || required == 0) return {};
    buffer.assign(static_cast<std::size_t>(required) * 2, 0);
  }
  return {};
}

}  // namespace

bool CWiFiHelper::GetAdapterInfoList(const char* description, const char* ssid,
                                     std::vector<WlanAdapterInfo>& list) {
  const bool tethering = IsTetheringQuery(description);
  const std::string callerDescription = BoundedText(description, 256);
  const std::string ssidText = BoundedText(ssid, 256);

  // 2. The adapter chain: one entry first, then the size the platform asks for.
  plat::ULONG size = sizeof(plat::IP_ADAPTER_INFO);
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  plat::ULONG r = plat::GetAdaptersInfo(reinterpret_cast<plat::PIP_ADAPTER_INFO>(buffer.data()), &size);
  if (r == plat::ERROR_BUFFER_OVERFLOW) {
    buffer.assign((static_cast<std::size_t>(size) + 7) / 8, 0);
    r = plat::GetAdaptersInfo(reinterpret_cast<plat::PIP_ADAPTER_INFO>(buffer.data()), &size);
  }
  list.clear();
  if (r != plat::ERROR_SUCCESS) return false;

  // 3. The first adapter that fits. For Wi-Fi, the one the caller names comes first: with two
  // Wi-Fi adapters the interface a hotspot run joined on may be the second in the chain.
  const auto* chain = reinterpret_cast<const plat::IP_ADAPTER_INFO*>(buffer.data());
  const plat::IP_ADAPTER_INFO* adapter = nullptr;
  for (const plat::IP_ADAPTER_INFO* a = chain; a; a = a->Next) {
    std::string adapterDescription = NarrowField(a->Description, sizeof(a->Description));
    if (!AdapterFitsQuery(tethering, a->Type, adapterDescription.c_str())) continue;
    if (!adapter) adapter = a;
    if (tethering) break;
    if (adapterDescription == callerDescription) {
      adapter = a;
      break;
    }
  }
  if (!adapter) return false;
  const std::string adapterDescription = NarrowField(adapter->Description, sizeof(adapter->Description));

  // 4. The record.
  WlanAdapterInfo record{};
  CopyBounded(record.name, sizeof(record.name), tethering ? adapterDescription : callerDescription);
  CopyBounded(record.ip, sizeof(record.ip), JoinAddresses(adapter->IpAddressList));
  CopyBounded(record.gateway, sizeof(record.gateway), JoinAddresses(adapter->GatewayList));

  if (tethering) {
    // 5. Only the phone maker's tethering adapter counts.
    record.connected = IsUsableAddress(record.gateway) ? 1 : 0;
    record.isWifi = 0;
    plat::GUID netClass{};
    plat::CLSIDFromString(kNetClassGuidText, &netClass);
    plat::HDEVINFO devices = plat::SetupDiGetClassDevsW(&netClass, nullptr, nullptr,
                                                        plat::DIGCF_PRESENT | plat::DIGCF_ALLCLASSES);
    if (devices == plat::INVALID_HANDLE_VALUE || !devices) return true;
    const std::u16string wideDescription = FromAnsi(adapterDescription);
    for (plat::DWORD index = 0;; ++index) {
      plat::SP_DEVINFO_DATA device{};
      device.cbSize = sizeof(device);
      if (!plat::SetupDiEnumDeviceInfo(devices, index, &device)) break;
      std::u16string hardwareId = ReadTextProperty(devices, device, plat::SPDRP_HARDWAREID);
      if (device.ClassGuid != netClass || !StartsWith(hardwareId, u"USB")) continue;
      std::u16string friendlyName = ReadTextProperty(devices, device, plat::SPDRP_FRIENDLYNAME);
      if (friendlyName == wideDescription && IsPhoneHardwareId(hardwareId)) {
        record.isPhoneUsb = 1;
        list.push_back(record);
        break;
      }
    }
    plat::SetupDiDestroyDeviceInfoList(devices);
    return true;
  }

  // 6. The Wi-Fi adapter: its interface must be on `ssid` now.
  record.isWifi = 1;
  record.connected = 0;
  const std::u16string wideAdapterDescription = WideFromAnsi(adapterDescription, 128);
  WlanSession session;
  if (session.Open() != plat::ERROR_SUCCESS || !session.handle) return true;
  if (session.Enumerate() != plat::ERROR_SUCCESS) return true;
  NLOG(kInfo, kTagWiFiHelper, "WlanEnumInterfaces got Interface count=%d",
       static_cast<int>(session.Count()));
  const plat::DWORD count = std::min(session.Count(), kMaxQueriedInterfaces);
  for (plat::DWORD i = 0; i < count; ++i) {
    const plat::WLAN_INTERFACE_INFO& info = session.Interface(i);
    std::u16string_view interfaceDescription =
        WideField(info.strInterfaceDescription, plat::WLAN_MAX_NAME_LENGTH);
    if (interfaceDescription != wideAdapterDescription) continue;
    WlanMemory<plat::WLAN_AVAILABLE_NETWORK_LIST> networks;
    if (plat::WlanGetAvailableNetworkList(session.handle, &info.InterfaceGuid, 0, nullptr,
                                          networks.out()) != plat::ERROR_SUCCESS ||
        !networks) {
      continue;
    }
    for (plat::DWORD n = 0; n < networks->dwNumberOfItems; ++n) {
      const plat::WLAN_AVAILABLE_NETWORK& network = networks->Network[n];
      if (!SsidEquals(network.dot11Ssid, ssidText) ||
          !(network.dwFlags & plat::WLAN_AVAILABLE_NETWORK_CONNECTED)) {
        continue;
      }
      NLOG(kInfo, kTagWiFiHelper, "description=%s, Cur AdapterName =%s has connect %s",
           adapterDescription.c_str(), ToUtf8(interfaceDescription).c_str(), ssidText.c_str());
      networks.reset();
      NLOG(kInfo, kTagWiFiHelper, "adaptername=%s ilist->InterfaceInfo[%d].isState=%d ip=%s gateway=%s",
           record.name, static_cast<int>(i), static_cast<int>(info.isState), record.ip, record.gateway);
      switch (DecideWifiRecord(info.isState)) {
        case WifiRecordAppend::Connected:
          record.connected = 1;
          list.push_back(record);
          break;
        case WifiRecordAppend::NotConnected:
          list.push_back(record);
          break;
        case WifiRecordAppend::Nothing:
          break;
      }
      return true;
    }
  }
  return true;
}

std::uint8_t CWiFiHelper::TurnOnWiFi(WiFiResultCallback callback) {
  WlanSession session;
  plat::DWORD r = session.Open();
  if (r != plat::ERROR_SUCCESS) {
    InvokeHost(callback, -1, -3);
    NLOG(kInfo, kTagWiFiHelper, "TurnOnWiFi WlanOpenHandle fail error=%d, errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return 0;
  }
  if (!session.handle) return 0;
  r = session.Enumerate();
  if (r != plat::ERROR_SUCCESS) {
    NLOG(kInfo, kTagWiFiHelper, "WlanEnumInterfaces fail error=%d, errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return 0;
  }
  if (session.Count() == 0) {
    InvokeHost(callback, -1, -3);
    return 0;
  }
  for (plat::DWORD i = 0; i < session.Count(); ++i) {
    if (SetRadioOn(session.handle, session.Interface(i).InterfaceGuid) == plat::ERROR_SUCCESS) {
      InvokeHost(callback, 0, 1);
      return 1;
    }
  }
  InvokeHost(callback, -1, 0);
  return 0;
}

void CWiFiHelper::GetWlanAdapterInfo(const char* interfaceDescription, const char* ssid,
                                     char** ipOut, char** gatewayOut, std::uint8_t* connectedOut) {
  std::vector<WlanAdapterInfo> list;
  GetAdapterInfoList(interfaceDescription, ssid, list);
  const WlanAdapterInfo* record = list.empty() ? nullptr : &list[0];
  // The caller's buffers hold at least 256 bytes; null pointers, outer or inner, are skipped.
  if (ipOut && *ipOut) CopyBounded(*ipOut, 256, record ? NarrowField(record->ip, sizeof(record->ip)) : "");
  if (gatewayOut && *gatewayOut) {
    CopyBounded(*gatewayOut, 256, record ? NarrowField(record->gateway, sizeof(record->gateway)) : "");
  }
  if (connectedOut) *connectedOut = record ? record->connected : 0;
}

// ---- The hotspot run ------------------------------------------------------------------------------

namespace {

// The stop procedure. `self` is the worker that stops its own run to restore after giving up:
// it stops only that run (a newer start's run is not its to stop) and keeps its own worker's
// gate open for the restore.
std::int32_t StopStoredRun(const char* startText, const char* endText, const HotspotRun* self) {
  std::shared_ptr<HotspotRun> worker;
  std::shared_ptr<HotspotRun> tethering;
  {
    std::lock_guard<std::mutex> lock(Slots().lock);
    worker = Slots().worker;
    tethering = Slots().tethering;
  }
  if (!worker || (self && worker.get() != self)) {
    // Nothing of its own to stop; whatever an earlier or a concurrent stop closed is waited for.
    WaitForStoppedRuns();
    return -1;
  }
  NLOG(kInfo, kTagWiFiHelper, "%s", startText);
  const std::uint64_t startMs = plat::GetTickCount64();
  worker->stopRequested = true;
  CloseStoppedRun(*worker, self);
  if (tethering) {
    tethering->stopRequested = true;
    CloseStoppedRun(*tethering, self);
  }
  // Polls only: the procedure may run on the worker's own thread.
  for (int i = 0; i < 11 && TetheringStored(); ++i) plat::Sleep(50);
  ClearStoppedSlot(&HotspotSlots::tethering);
  for (int i = 0; i < 21 && WorkerStored(); ++i) plat::Sleep(100);
  ClearStoppedSlot(&HotspotSlots::worker);
  // A thread of the stopped run that is still inside a report or a change of the PC (it was
  // slow to come back) finishes it before the stop is over; after that it gets no pass.
  WaitForStoppedRuns();
  NLOG(kInfo, kTagWiFiHelper, "%s", endText);
  return static_cast<std::int32_t>(plat::GetTickCount64() - startMs);
}

}  // namespace

std::int32_t CWiFiHelper::StopHotspotWorker(const char* startText, const char* endText) {
  return StopStoredRun(startText, endText, nullptr);
}

void* CWiFiHelper::StartTessalyHotSpotThread(const char* ssid, const char* password,
                                             std::uint32_t timeoutSeconds, std::uint32_t securityType,
                                             HotspotStatusCallback statusCallback,
                                             std::uint8_t forceRadioOn) {
  GetContext();
  const std::uint64_t generation = Slots().generation.fetch_add(1) + 1;
  std::int32_t stopMilliseconds = 0;
  if (WorkerStored()) {
    stopMilliseconds = std::max<std::int32_t>(
        0, StopHotspotWorker("Start Stop ConnectWiFi....", "Stop ConnectWiFi end...."));
  }

  auto run = std::make_shared<HotspotRun>();
  run->ssid = BoundedText(ssid, kMaxInputBytes - 1);
  run->password = BoundedText(password, kMaxInputBytes);
  run->timeoutSeconds = timeoutSeconds;
  run->forceRadioOn = forceRadioOn != 0;
  run->securityType = securityType;
  run->statusCallback = statusCallback;
  run->stopMilliseconds = stopMilliseconds;
  run->generation = generation;
  run->tetheringEvent = plat::CreateEventW(nullptr, plat::TRUE, plat::TRUE, nullptr);
  run->threadsLeft = 2;

  {
    std::lock_guard<std::mutex> lock(Slots().lock);
    // Every earlier run ends now: the stored one, a tethering check that outlived its ended
    // worker, a worker restoring after giving up, a start that raced this one. None reports or
    // changes the PC once this start returns, and none can set a result for this run.
    for (const auto& earlier : Slots().live) {
      earlier->stopRequested = true;
      CloseRun(*earlier);
    }
    Slots().live.push_back(run);
    Slots().tetheringResult.reset();
    Slots().tethering = run;
    Slots().worker = run;
  }
  WaitForStoppedRuns();

  run->tetheringThread = StartRunThread(&RunThread<CheckUSBTethering>, run);
  if (!run->tetheringThread) ClearSlotIf(&HotspotSlots::tethering, run.get());
  run->workerThread = StartRunThread(&RunThread<ConnectWiFiThread>, run);
  if (!run->workerThread) {
    // No worker, no run: the tethering check must not report for a run the host never got.
    run->stopRequested = true;
    CloseRun(*run);
    ClearSlotIf(&HotspotSlots::worker, run.get());
    WaitForStoppedRuns();
    return nullptr;
  }
  return run->workerThread;
}

std::int32_t CWiFiHelper::StopTessalyHotSpotThread() {
  std::int32_t ended = 0;
  {
    std::lock_guard<std::mutex> lock(Slots().lock);
    if (Slots().worker) {
      Slots().worker->workerEnded = true;
      Slots().worker->workerGate.Close();
      Slots().worker.reset();
      ended = 1;
    }
  }
  // The ended worker's report or change of the PC under way is over before this returns (the
  // worker does not have to come back for that: it gets no pass any more).
  WaitForStoppedRuns();
  return ended;
}

// ---- Leaving the hotspot --------------------------------------------------------------------------

bool CWiFiHelper::DisConnectWiFi(const char* ssid, DisconnectCallback callback) {
  DisconnectAnswer answer(callback);
  return LeaveHotspot(ssid, answer, nullptr);
}

namespace {

bool LeaveHotspot(const char* ssid, DisconnectAnswer& answer, const HotspotRun* run) {
  auto mayAct = [run] { return !run || RestoreAllowed(*run); };
  // 1.
  if (WorkerStored()) {
    StopStoredRun("DisConnectWiFi  Stop ConnectWiFi....",
                  "DisConnectWiFi  Stop ConnectWiFi end....", run);
  } else if (!run) {
    WaitForStoppedRuns();  // a run a concurrent stop ended is over before the PC is touched
  }
  if (!mayAct()) return true;
  // 2.
  const std::string ssidText = BoundedText(ssid, kMaxInputBytes);
  const std::u16string lastName = GetContext()->LastWiFiName();
  const std::string lastSsid = LastWiFiSsid(lastName);

  // 3. Already on the remembered network: nothing to leave. The SSIDs are compared as bytes,
  // as they are kept.
  if (ssidText == lastSsid) {
    NLOG(kInfo, kTagWiFiHelper,
         "DisConnectWiFi not disConnect wifi because last wifi and current wifi is same, WiFi=%s",
         ssidText.c_str());
    answer.Give();
    return true;
  }

  // 4., 5.
  WlanSession session;
  if (session.Open() != plat::ERROR_SUCCESS) {
    answer.Give();
    return true;
  }
  if (!session.handle) {
    answer.Give();  // the service gave no handle: nothing can be done, and the host hears so
    return true;
  }
  if (session.Enumerate() != plat::ERROR_SUCCESS) {
    session.Release();
    answer.Give();
    return true;
  }
  if (session.Count() > 0) {
    const plat::WLAN_INTERFACE_INFO& first = session.Interface(0);
    const plat::GUID interfaceGuid = first.InterfaceGuid;
    // 6., 7. Leave the hotspot only when the PC is on it with an address.
    NLOG(kInfo, kTagWiFiHelper, "DisConnectWiFi disConnect Wi-Fi=%s", ssidText.c_str());
    const std::string description =
        AnsiFromWide(WideField(first.strInterfaceDescription, plat::WLAN_MAX_NAME_LENGTH), 131);
    std::vector<WlanAdapterInfo> list;
    if (CWiFiHelper::GetAdapterInfoList(description.c_str(), ssidText.c_str(), list) &&
        !list.empty() && list[0].connected && IsUsableRecord(list[0])) {
      RestoreChange(run, [&] { plat::WlanDisconnect(session.handle, &interfaceGuid, nullptr); });
    }
    // 8., 9. Back to the remembered network.
    if (!mayAct()) return true;
    if (!lastName.empty()) {
      if (!RestoreChange(run, [&] {
            ConnectLastWiFi(session.handle, interfaceGuid, lastName, lastSsid);
          })) {
        return true;
      }
      NLOG(kInfo, kTagWiFiHelper, "DisConnectWiFi connect last Wi-Fi=%s", ToUtf8(lastName).c_str());
    } else {
      NLOG(kInfo, kTagWiFiHelper, "DisConnectWiFi not connect last Wi-Fi, because last Wi-Fi is empty");
    }
  }
  // 10.
  answer.Give();
  return true;
}

}  // namespace

void CWiFiHelper::ClearAllTessalyHotSpot() {
  WlanSession session;
  plat::DWORD r = session.Open();
  if (r != plat::ERROR_SUCCESS) {
    NLOG(kInfo, kTagCWiFiHelper, "ClearAllTessalyHotSpot WlanOpenHandle fail =%d errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return;
  }
  if (!session.handle) return;
  r = session.Enumerate();
  if (r != plat::ERROR_SUCCESS) {
    NLOG(kInfo, kTagCWiFiHelper, "ClearAllTessalyHotSpot WlanEnumInterfaces fail =%d errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return;
  }
  if (session.Count() == 0) return;
  const plat::GUID interfaceGuid = session.Interface(0).InterfaceGuid;

  // 3., 4. Leave a connected hotspot and go back to the remembered network.
  {
    WlanMemory<plat::WLAN_AVAILABLE_NETWORK_LIST> networks;
    r = plat::WlanGetAvailableNetworkList(session.handle, &interfaceGuid, 0, nullptr, networks.out());
    if (r != plat::ERROR_SUCCESS) {
      NLOG(kInfo, kTagCWiFiHelper,
           "ClearAllTessalyHotSpot WlanGetAvailableNetworkList fail =%d errorCode=%X",
           static_cast<int>(r), plat::GetLastError());
    } else if (networks) {
      for (plat::DWORD i = 0; i < networks->dwNumberOfItems; ++i) {
        const plat::WLAN_AVAILABLE_NETWORK& network = networks->Network[i];
        if (!(network.dwFlags & plat::WLAN_AVAILABLE_NETWORK_CONNECTED) ||
            !SsidHasPrefix(network.dot11Ssid, kHotspotPrefix)) {
          continue;
        }
        plat::WlanDisconnect(session.handle, &interfaceGuid, nullptr);
        plat::Sleep(50);
        auto context = GetContext();
        const std::u16string lastName = context->LastWiFiName();
        if (lastName.empty()) {
          NLOG(kInfo, kTagCWiFiHelper,
               "ClearAllTessalyHotSpot not connect last Wi-Fi, because last Wi-Fi is empty");
        } else {
          std::string ansiName = LastWiFiSsid(lastName);
          CutUtf8(ansiName, 128);
          r = ConnectLastWiFi(session.handle, interfaceGuid, lastName, ansiName);
          if (r != plat::ERROR_SUCCESS) {
            NLOG(kInfo, kTagCWiFiHelper,
                 "ClearAllTessalyHotSpot connect last Wi-Fi=%s return= %d, errorCode=%X",
                 ansiName.c_str(), static_cast<int>(r), plat::GetLastError());
          }
          context->SetLastWiFiName(std::u16string());
          plat::Sleep(200);
        }
        break;
      }
    }
  }

  // 5., 6. Delete every hotspot profile.
  WlanMemory<plat::WLAN_PROFILE_INFO_LIST> profiles;
  r = plat::WlanGetProfileList(session.handle, &interfaceGuid, nullptr, profiles.out());
  if (r != plat::ERROR_SUCCESS) {
    NLOG(kInfo, kTagCWiFiHelper, "ClearAllTessalyHotSpot WlanGetProfileList fail =%d errorCode=%X",
         static_cast<int>(r), plat::GetLastError());
    return;
  }
  if (!profiles) return;
  for (plat::DWORD i = 0; i < profiles->dwNumberOfItems; ++i) {
    const plat::WLAN_PROFILE_INFO& profile = profiles->ProfileInfo[i];
    std::u16string name(WideField(profile.strProfileName, plat::WLAN_MAX_NAME_LENGTH));
    if (!StartsWith(name, kHotspotPrefixWide)) continue;
    r = plat::WlanDeleteProfile(session.handle, &interfaceGuid, name.c_str(), nullptr);
    if (r != plat::ERROR_SUCCESS) {
      NLOG(kInfo, kTagCWiFiHelper, "ClearAllTessalyHotSpot WlanDeleteProfile fail =%d errorCode=%X",
           static_cast<int>(r), plat::GetLastError());
    }
  }
}

}  // namespace nativeapi
