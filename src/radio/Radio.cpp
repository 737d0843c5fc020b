// Radio control (tag "Radio"): ReEnableBle, SetBleRadioState, GetBleRoles and the operating
// system build check.
#include "radio/Radio.h"

#include "core/AsyncOp.h"
#include "core/Log.h"
#include "plat/BluetoothAdapter.h"
#include "plat/Version.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

// The radio interfaces exist from this build on.
constexpr plat::DWORD kMinimumBuild = 15063;

// The pause before the second attempt of a step: the first one asks for the change, the
// second finds it made.
constexpr plat::DWORD kRetryPauseMs = 2000;

// The adapter and radio lookups wait with the bounded wait, for the longest limit the library
// gives a platform operation (15 s, that of the BLE connects and sends): a platform that never
// answers must not hold TurnOnBlueTooth, or the radio check, for ever.
constexpr std::int64_t kLookupLimit = 150000000;

// Waits for `operation` and returns its result. A lookup still running when the limit ran out
// found nothing (a time-out is no failure: no level 4 line); a failed or cancelled one raises
// the platform failure.
template <class T>
T Await(const plat::IAsyncOperation<T>& operation) {
  if (wait_for(operation, kLookupLimit) == plat::AsyncStatus::Started) return T();
  return operation.GetResults();
}

constexpr const char* kException = "EnableBle Exception";

}  // namespace

bool Radio::IsVersionOK() {
  plat::OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwBuildNumber = kMinimumBuild;
  std::uint64_t mask = plat::VerSetConditionMask(0, plat::VER_BUILDNUMBER, plat::VER_GREATER_EQUAL);
  bool ok = plat::VerifyVersionInfoW(&info, plat::VER_BUILDNUMBER, mask) != plat::FALSE;
  NLOG(kDebug, kTagRadio, "isVersionOK : %d", ok ? 1 : 0);
  return ok;
}

bool Radio::SetBleRadioState(plat::RadioState state) {
  if (!IsVersionOK()) return false;
  try {
    auto adapterLookup = plat::BluetoothAdapter::GetDefaultAsync();
    plat::BluetoothAdapter adapter = Await(adapterLookup);
    if (!adapter) return false;
    auto radioLookup = adapter.GetRadioAsync();
    plat::Radio radio = Await(radioLookup);
    if (!radio) return false;
    if (radio.State() == state) return true;
    // The change is only asked for: the next call, 2 s later, tells whether it was made.
    radio.SetStateAsync(state);
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagRadio, kException, e);
  }
  return false;
}

void Radio::GetBleRoles(std::int32_t* central, std::int32_t* peripheral) {
  if (central) *central = 0;
  if (peripheral) *peripheral = 0;
  if (!IsVersionOK()) return;
  try {
    auto adapterLookup = plat::BluetoothAdapter::GetDefaultAsync();
    plat::BluetoothAdapter adapter = Await(adapterLookup);
    if (!adapter) return;
    if (adapter.IsCentralRoleSupported() && central) *central = 1;
    if (adapter.IsPeripheralRoleSupported() && peripheral) *peripheral = 1;
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagRadio, kException, e);
  }
}

std::int32_t Radio::ReEnableBle(TurnOnBlueToothCallback callback) {
  // Each step: one request, and one look 2 s later whether it was made.
  auto step = [](plat::RadioState state, const char* retryText) {
    if (SetBleRadioState(state)) return true;
    NLOG(kWarning, kTagRadio, "%s", retryText);
    plat::Sleep(kRetryPauseMs);
    return SetBleRadioState(state);
  };
  std::int32_t result = 1;
  if (step(plat::RadioState::Off, "DisableBle FAILUE, try again") &&
      step(plat::RadioState::On, "EnableBle FAILUE, try again")) {
    NLOG(kInfo, kTagRadio, "ReEnableBle SUCCESS");
    result = 0;
  } else {
    NLOG(kInfo, kTagRadio, "ReEnableBle FAILUE");
  }
  InvokeHost(callback, result);
  return result;
}

}  // namespace nativeapi
