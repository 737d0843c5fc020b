// The simulated PC's Bluetooth radio (Windows.Devices.Radios, the adapter's GetRadioAsync),
// the classic radio search of the Win32 Bluetooth API, the version check, and the radio
// part of the control API (sim/Radio.h).
#include "sim/Radio.h"

#include <algorithm>
#include <list>
#include <mutex>

#include "core/Kernel.h"
#include "core/SimKit.h"
#include "plat/BluetoothAdapter.h"
#include "plat/BluetoothApis.h"
#include "plat/Radios.h"
#include "plat/Version.h"

namespace plat::detail {

// Behind a Radio handle: the radio of the PC's Bluetooth adapter. Its state is the world's
// (the adapter's configuration), read when asked.
struct RadioObject {
  RadioKind kind = RadioKind::Bluetooth;
  std::u16string name = u"Bluetooth";
};

}  // namespace plat::detail

namespace sim {

namespace {

// What the control API sets and what the application's switch requests leave behind. Whether the
// radio is present or on is not kept here: it lives in the adapter's configuration, so there is a
// single record of it.
struct RadioWorld {
  std::mutex mu;
  RadioBehaviour behaviour;                   // guarded by mu
  std::vector<RadioSwitchRequest> requests;   // guarded by mu
  // VerifyVersionInfoW compares this as the running build, beside a fixed major version 10 and
  // minor version 0.
  std::uint32_t osBuild = 19045;              // guarded by mu
};

RadioWorld& TheRadio() {
  static auto* world = new RadioWorld();  // never destroyed: platform threads may still ask
  return *world;
}

// The radio search's own kernel state, guarded by Kernel::mu. The handles a search hands out
// are kernel objects of their own kinds, so that the kernel's handle table is their one
// record: a closed handle leaves nothing behind.
struct SearchState {
  // While set, BluetoothFindFirstRadio parks its caller. Clearing it does not wake callers already
  // parked; that takes ReleaseRadioSearch.
  bool hold = false;
  // Each entry points into the stack of a blocked caller, so it must leave the list before that
  // caller wakes and returns.
  std::list<detail::Waiter*> blocked;     // oldest first
};

// Covers both kinds of handle a search gives out, so one successful search counts as two.
bool IsRadioHandle(const detail::KObject& object) {
  return object.kind == detail::KObject::Kind::RadioSearch || object.kind == detail::KObject::Kind::Radio;
}

// The object has no handle yet; the caller gets one from Kernel::OpenLocked.
std::shared_ptr<detail::KObject> NewHandleObject(detail::KObject::Kind kind) {
  auto object = std::make_shared<detail::KObject>();
  object->kind = kind;
  return object;
}

// The caller must hold Kernel::mu for as long as it uses the reference.
SearchState& Searches() {
  static auto* state = new SearchState();
  return *state;
}

// Reads the whole configuration and writes it back, so that presence and the supported roles keep
// their values.
void StoreRadioOn(bool on) {
  BluetoothAdapterConfig config = GetBluetoothAdapter();
  config.radioOn = on;
  SetBluetoothAdapter(config);
}

// An absent adapter gives Unknown whatever radioOn says, because unplugging leaves that flag as it
// was.
plat::RadioState CurrentState() {
  BluetoothAdapterConfig config = GetBluetoothAdapter();
  if (!config.present) return plat::RadioState::Unknown;
  return config.radioOn ? plat::RadioState::On : plat::RadioState::Off;
}

}  // namespace

// Hands out a copy, so that an operation can work through one consistent set of settings without
// holding the lock.
RadioBehaviour GetRadioBehaviour() {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  return TheRadio().behaviour;
}

void SetRadioBehaviour(const RadioBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  TheRadio().behaviour = behaviour;
}

// Acts at once, like the user's own switch: no delay, no access check and no entry among the
// switch requests.
void SetRadioOn(bool on) { StoreRadioOn(on); }

bool IsRadioOn() {
  BluetoothAdapterConfig config = GetBluetoothAdapter();
  return config.present && config.radioOn;
}

std::vector<RadioSwitchRequest> RadioSwitchRequests() {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  return TheRadio().requests;
}

void ClearRadioSwitchRequests() {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  TheRadio().requests.clear();
}

// Clears presence alone. radioOn may stay true, which is why IsRadioOn tests both.
void UnplugBluetoothAdapter() {
  BluetoothAdapterConfig config = GetBluetoothAdapter();
  config.present = false;
  SetBluetoothAdapter(config);
}

// The radio comes back on even if it was off when the adapter was unplugged.
void PlugInBluetoothAdapter(bool centralRoleSupported, bool peripheralRoleSupported) {
  BluetoothAdapterConfig config = GetBluetoothAdapter();
  config.present = true;
  config.radioOn = true;
  config.centralRoleSupported = centralRoleSupported;
  config.peripheralRoleSupported = peripheralRoleSupported;
  SetBluetoothAdapter(config);
}

void HoldRadioSearches(bool hold) {
  detail::Kernel& k = detail::Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  Searches().hold = hold;
}

std::size_t BlockedRadioSearches() {
  detail::Kernel& k = detail::Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  return Searches().blocked.size();
}

// Wakes the search that has blocked longest, or returns false if none is blocked. The search then
// looks at the radio afresh, so the state set before the release decides its answer.
bool ReleaseRadioSearch() {
  detail::Kernel& k = detail::Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  if (Searches().blocked.empty()) return false;
  detail::Waiter* waiter = Searches().blocked.front();
  Searches().blocked.pop_front();
  k.WakeLocked(*waiter, plat::WAIT_OBJECT_0);
  return true;
}

std::size_t OpenRadioHandles() {
  detail::Kernel& k = detail::Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  // After one successful search this counts 2, the search and its radio; BluetoothFindRadioClose
  // brings it down to 1, and the radio's handle has to be closed separately.
  return static_cast<std::size_t>(std::count_if(
      k.handles.begin(), k.handles.end(), [](const auto& entry) { return IsRadioHandle(*entry.second); }));
}

// Counts entries of the handle table, not running threads: a thread whose handle has been closed
// no longer shows here.
std::size_t OpenThreadHandles() {
  detail::Kernel& k = detail::Kernel::Get();
  std::lock_guard<std::mutex> lock(k.mu);
  return static_cast<std::size_t>(
      std::count_if(k.handles.begin(), k.handles.end(), [](const auto& entry) {
        return entry.second->kind == detail::KObject::Kind::Thread;
      }));
}

void SetOsBuildNumber(std::uint32_t build) {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  TheRadio().osBuild = build;
}

std::uint32_t GetOsBuildNumber() {
  std::lock_guard<std::mutex> lock(TheRadio().mu);
  return TheRadio().osBuild;
}

}  // namespace sim

namespace plat {

// ---- Windows.Devices.Radios ---------------------------------------------------------------

IAsyncOperation<RadioAccessStatus> Radio::RequestAccessAsync() {
  return sim::detail::StartOperation<RadioAccessStatus>("Radio.RequestAccessAsync", [] {
    return static_cast<RadioAccessStatus>(sim::GetRadioBehaviour().accessStatus);
  });
}

RadioKind Radio::Kind() const {
  sim::detail::ThrowIfInjected("Radio.Kind");
  return object_ ? object_->kind : RadioKind::Other;
}

std::u16string Radio::Name() const {
  sim::detail::ThrowIfInjected("Radio.Name");
  return object_ ? object_->name : std::u16string();
}

// Asks the adapter, not this object, so a Radio obtained earlier follows later switches and turns
// Unknown once the adapter is gone.
RadioState Radio::State() const {
  sim::detail::ThrowIfInjected("Radio.State");
  return sim::CurrentState();
}

IAsyncOperation<RadioAccessStatus> Radio::SetStateAsync(RadioState value) const {
  // Taken at the call, so that the recorded time is the request's and not that of the operation's
  // body.
  std::uint64_t now = sim::NowMs();
  return sim::detail::StartOperation<RadioAccessStatus>(
      "Radio.SetStateAsync", [value, now]() -> RadioAccessStatus {
        sim::RadioBehaviour behaviour = sim::GetRadioBehaviour();
        auto status = static_cast<RadioAccessStatus>(behaviour.accessStatus);
        {
          // Recorded before the outcome is decided, so refused and ignored requests can be seen as
          // well. The inner scope frees the lock before the task is posted.
          std::lock_guard<std::mutex> lock(sim::TheRadio().mu);
          sim::TheRadio().requests.push_back(
              sim::RadioSwitchRequest{static_cast<std::int32_t>(value), behaviour.accessStatus, now});
        }
        // Other values are recorded and answered with the access status, but switch nothing.
        bool switchable = value == RadioState::On || value == RadioState::Off;
        if (status == RadioAccessStatus::Allowed && behaviour.obeys && switchable) {
          bool on = value == RadioState::On;
          // The operation's result speaks of access alone. The switch follows after switchDelayMs,
          // so a caller told Allowed may still read the old State, and with obeys false it stays
          // that way.
          sim::detail::PostTaskAfter(behaviour.switchDelayMs, [on] {
            // A dongle pulled out meanwhile takes the request with it.
            if (sim::GetBluetoothAdapter().present) sim::StoreRadioOn(on);
          });
        }
        return status;
      });
}

IAsyncOperation<plat::Radio> BluetoothAdapter::GetRadioAsync() const {
  return sim::detail::StartOperation<plat::Radio>("BluetoothAdapter.GetRadioAsync", []() -> plat::Radio {
    // Both cases give an empty Radio instead of an exception, so the caller has to test what it
    // receives.
    if (!sim::GetBluetoothAdapter().present || !sim::GetRadioBehaviour().reachable) {
      return plat::Radio();
    }
    return plat::Radio(std::make_shared<detail::RadioObject>());
  });
}

// ---- The classic radio search -------------------------------------------------------------

HBLUETOOTH_RADIO_FIND BluetoothFindFirstRadio(const BLUETOOTH_FIND_RADIO_PARAMS* params,
                                              HANDLE* radio) {
  if (sim::detail::InjectedWin32Failure("BluetoothFindFirstRadio")) return nullptr;
  if (!params || !radio) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The caller must fill in dwSize first; any other size is refused with an error of its own.
  if (params->dwSize != sizeof(BLUETOOTH_FIND_RADIO_PARAMS)) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return nullptr;
  }
  sim::detail::Kernel& k = sim::detail::Kernel::Get();
  std::unique_lock<std::mutex> lock(k.mu);
  if (sim::Searches().hold) {
    // The waiter lives on this stack. It is queued and blocked under one hold of Kernel::mu, so a
    // release cannot slip in between the two.
    sim::detail::Waiter waiter;
    sim::Searches().blocked.push_back(&waiter);
    k.BlockLocked(lock, waiter, -1);
  }
  // Dropped so that the adapter's configuration is not read under the kernel's lock; it is taken
  // again to open the handles.
  lock.unlock();
  // Answered as the world is now (after a release, as it is then).
  if (!sim::IsRadioOn()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return nullptr;
  }
  lock.lock();
  // Both handles are opened under the same hold of the lock, after the last check that can fail,
  // so a failed search leaves none behind.
  HANDLE find = k.OpenLocked(sim::NewHandleObject(sim::detail::KObject::Kind::RadioSearch));
  HANDLE first = k.OpenLocked(sim::NewHandleObject(sim::detail::KObject::Kind::Radio));
  *radio = first;
  SetLastError(ERROR_SUCCESS);
  return find;
}

BOOL BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find) {
  if (sim::detail::InjectedWin32Failure("BluetoothFindRadioClose")) return FALSE;
  sim::detail::Kernel& k = sim::detail::Kernel::Get();
  std::shared_ptr<sim::detail::KObject> closing;  // released after the lock
  std::lock_guard<std::mutex> lock(k.mu);
  auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(find));
  // A handle of another kind, such as the radio's own, is refused here and stays open.
  if (it == k.handles.end() || it->second->kind != sim::detail::KObject::Kind::RadioSearch) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Moved out so that erasing the entry does not destroy the object under the lock. It is declared
  // before the guard, and locals are destroyed in reverse order.
  closing = std::move(it->second);
  k.handles.erase(it);
  return TRUE;
}

// ---- The version check --------------------------------------------------------------------

namespace {

// Three bits of condition per field, the field's bit number selecting the place.
constexpr int kFields = 6;


// A condition of 0, meaning none was set for the field, falls to the default and fails.
bool Compare(DWORD running, DWORD wanted, std::uint8_t condition) {
  switch (condition) {
    case VER_EQUAL: return running == wanted;
    case VER_GREATER: return running > wanted;
    case VER_GREATER_EQUAL: return running >= wanted;
    case VER_LESS: return running < wanted;
    case VER_LESS_EQUAL: return running <= wanted;
    default: return false;
  }
}

}  // namespace

std::uint64_t VerSetConditionMask(std::uint64_t conditionMask, DWORD typeMask,
                                  std::uint8_t condition) {
  // Example: typeMask 4 has bit 2 set, so condition 3 is stored as 3 << 6, which is 192. Bits of
  // typeMask from kFields upward are ignored.
  for (int i = 0; i < kFields; ++i) {
    if (!(typeMask & (1u << i))) continue;
    // Clears the field's old three bits first; without this a second call for the same field would
    // mix two conditions.
    conditionMask &= ~(std::uint64_t{7} << (3 * i));
    conditionMask |= std::uint64_t{static_cast<std::uint8_t>(condition & 7)} << (3 * i);
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, std::uint64_t conditionMask) {
  if (sim::detail::InjectedWin32Failure("VerifyVersionInfoW")) return FALSE;
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW) || typeMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The order follows the bit numbers of typeMask: minor, major, build, platform, then service
  // pack minor and major. Both arrays and the shifts in VerSetConditionMask depend on it.
  const DWORD running[kFields] = {0, 10, sim::GetOsBuildNumber(), 2, 0, 0};
  const DWORD wanted[kFields] = {info->dwMinorVersion, info->dwMajorVersion, info->dwBuildNumber,
                                 info->dwPlatformId, info->wServicePackMinor,
                                 info->wServicePackMajor};
  // Fields not named in typeMask are skipped, and the first one that fails ends the check.
  // Example: asking for build 22000 or later fails against the default 19045. The last error tells
  // this from a bad argument.
  for (int i = 0; i < kFields; ++i) {
    if (!(typeMask & (1u << i))) continue;
    auto condition = static_cast<std::uint8_t>((conditionMask >> (3 * i)) & 7);
    if (!Compare(running[i], wanted[i], condition)) {
      SetLastError(ERROR_OLD_WIN_VERSION);
      return FALSE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace plat
