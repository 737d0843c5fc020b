// Bluetooth discovery and pairing (tag "Ble"): scanning, adapter and pairing state queries,
// pairing and unpairing.
#include "ble/BleWatcher.h"

#include <utility>
#include <vector>

#include "ble/AdvertisementData.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "plat/BluetoothAdapter.h"

namespace nativeapi {

namespace {

// The link service's 16-bit UUID, the only service the scan filter lets through.
constexpr std::uint32_t kLinkServiceShortUuid = 0x5246;

// The pairing queries wait at most 2 s.
constexpr std::int64_t kPairingQueryLimit = 2 * kOneSecond;

}  // namespace

// ------------------------------------------------------------------------------------------
// Scanning

plat::BluetoothLEAdvertisementWatcher BleWatcher::HeldWatcher() {
  // Returns a copy of the handle, so callers make their platform calls on it after the lock has
  // been released.
  std::lock_guard<std::mutex> lock(m_watcherLock);
  return m_watcher;
}

// Lets the event handlers drop events from a watcher that StopScan has already let go. With no
// watcher held the result is false, whatever the sender is.
bool BleWatcher::IsHeld(const plat::BluetoothLEAdvertisementWatcher& sender) {
  std::lock_guard<std::mutex> lock(m_watcherLock);
  return m_watcher && m_watcher == sender;
}

// The first call builds a watcher, registers its handlers and starts it. Later calls find it held
// and only restart it if it is not running. A platform failure is not returned to the caller but
// reaches the host as a stop event.
void BleWatcher::StartScan() {
  NLOG(kInfo, kTagBle, "StartScan");
  try {
    plat::BluetoothLEAdvertisementWatcher watcher = HeldWatcher();
    if (!watcher) {
      plat::BluetoothLEAdvertisementFilter filter;
      filter.Advertisement().ServiceUuids().Append(
          plat::BluetoothUuidHelper::FromShortId(kLinkServiceShortUuid));
      // Kept apart from `watcher`, which stays null unless another thread's watcher is found
      // below. That null is how the code later knows this call must do the setup.
      plat::BluetoothLEAdvertisementWatcher created(filter);
      // Held at once, so that it stays held even if a later step fails. Two host threads
      // starting at the same time hold only one watcher: the later one takes the branch for
      // a held watcher with the one that won.
      {
        std::lock_guard<std::mutex> lock(m_watcherLock);
        // Example: threads A and B both got null from HeldWatcher. A stores its `created` here. B
        // then finds m_watcher set, copies it to `watcher` and lets its own `created` go without
        // ever starting it.
        if (m_watcher) {
          watcher = m_watcher;
        } else {
          m_watcher = created;
        }
      }
      if (!watcher) {
        created.ScanningMode(plat::BluetoothLEScanningMode::Passive);
        // This object holds the watcher and the watcher holds the handlers, so a strong capture
        // would form a cycle that keeps both alive. With the weak pointer, an event that arrives
        // after the object is gone does nothing.
        std::weak_ptr<BleWatcher> weak = weak_from_this();
        KeepResident();
        plat::event_token received = created.Received(
            [weak](const plat::BluetoothLEAdvertisementWatcher& sender,
                   const plat::BluetoothLEAdvertisementReceivedEventArgs& args) {
              if (auto self = weak.lock()) self->OnReceived(sender, args);
            });
        {
          // The lock covers only the store of the token, not the registration before it, because
          // the handlers take the same lock through IsHeld.
          std::lock_guard<std::mutex> lock(m_watcherLock);
          m_receivedToken = received;
        }
        plat::event_token stopped = created.Stopped(
            [weak](const plat::BluetoothLEAdvertisementWatcher& sender,
                   const plat::BluetoothLEAdvertisementWatcherStoppedEventArgs& args) {
              if (auto self = weak.lock()) self->OnStopped(sender, args);
            });
        {
          std::lock_guard<std::mutex> lock(m_watcherLock);
          m_stoppedToken = stopped;
        }
        // Started only after both handlers are registered, so neither an early advertisement nor
        // an immediate stop goes unheard.
        created.Start();
        NLOG(kInfo, kTagBle, "StartScan success");
        return;
      }
    }
    // Reached with a watcher held from an earlier call or by a thread that won the race above. A
    // watcher that stopped by itself is still held, because OnStopped does not release it, and it
    // is started again here with the handlers it already has. One that is already Started is left
    // alone.
    if (watcher.Status() != plat::BluetoothLEAdvertisementWatcherStatus::Started) {
      watcher.Start();
      NLOG(kInfo, kTagBle, "StartScan again");
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "StartScan Exception", e);
    // Uses the same event as OnStopped, which sends the platform's error code as the reason. Here
    // -1 tells the host that the start itself failed.
    BroadcastText("ble_scan_stopped_action", "{\"reason\":-1}");
  }
}

// Does nothing more when no watcher is held, so a repeated stop is harmless. Otherwise it
// unregisters the handlers, stops the watcher and then forgets it, which makes the next StartScan
// build a new one.
void BleWatcher::StopScan() {
  NLOG(kInfo, kTagBle, "StopScan");
  plat::BluetoothLEAdvertisementWatcher watcher = HeldWatcher();
  if (!watcher) return;
  try {
    // The handlers go before the watcher is stopped, so a stop the host asked for never
    // reaches it as ble_scan_stopped_action.
    plat::event_token received;
    plat::event_token stopped;
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      // The exchange takes the token and leaves an empty one in a single step under the lock. If
      // two threads stop at once, only one of them gets the token and unregisters the handler.
      received = std::exchange(m_receivedToken, plat::event_token{});
    }
    // Called without the lock, since a handler running at this moment may be waiting for that lock
    // in IsHeld.
    if (received) watcher.Received(received);
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      stopped = std::exchange(m_stoppedToken, plat::event_token{});
    }
    if (stopped) watcher.Stopped(stopped);
    watcher.Stop();
    {
      std::lock_guard<std::mutex> lock(m_watcherLock);
      // Compared first because another thread may have released this watcher and a StartScan may
      // have put a new one in its place. Clearing without the check would drop that new watcher.
      if (m_watcher == watcher) m_watcher = plat::BluetoothLEAdvertisementWatcher();
    }
    NLOG(kInfo, kTagBle, "StopScan Done");
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "StopScan Exception", e);
  }
}

// Collects from the advertisement the sections that DecideAdvertisedData needs, and passes what it
// picks to the host together with the sender's address. An advertisement it picks nothing from is
// dropped silently.
void BleWatcher::OnReceived(const plat::BluetoothLEAdvertisementWatcher& sender,
                            const plat::BluetoothLEAdvertisementReceivedEventArgs& args) {
  try {
    if (!IsHeld(sender)) return;
    plat::BluetoothLEAdvertisement advertisement = args.Advertisement();
    std::uint64_t address = args.BluetoothAddress();
    ReceivedAdvertisement seen;
    seen.type = static_cast<std::int32_t>(args.AdvertisementType());

    // The buffers keep the section bytes alive while the decision and the host look at them.
    std::vector<plat::IBuffer> buffers;
    std::vector<AdSectionBytes> serviceData;
    std::vector<AdSectionBytes> localNames;
    auto collect = [&advertisement, &buffers](std::uint8_t type,
                                              std::vector<AdSectionBytes>& out) {
      for (const auto& section : advertisement.GetSectionsByType(type)) {
        plat::IBuffer data = section.Data();
        // The pointer must be read before the handle is moved away on the next line. It stays
        // valid afterwards because moving the handle, or growing `buffers`, does not move the
        // bytes it refers to.
        out.push_back(AdSectionBytes{data.data(), data.Length()});
        buffers.push_back(std::move(data));
      }
    };
    // Only what the decision looks at is read from the platform.
    if (seen.type == kAdvertisementTypeScanResponse) {
      collect(kAdTypeServiceData16, serviceData);
      // The name is read only when the service data does not settle the matter. With exactly one
      // service data section `localNames` stays empty; with none, or with two, the complete local
      // names are collected as well.
      if (serviceData.size() != 1) collect(kAdTypeCompleteLocalName, localNames);
    } else {
      // For every other advertisement type the service UUIDs come first. With a count of 0 no
      // section is read, and the decision sees two empty lists.
      seen.serviceUuidCount = advertisement.ServiceUuids().Size();
      if (seen.serviceUuidCount != 0) collect(kAdTypeServiceData16, serviceData);
    }
    seen.serviceData = serviceData;
    seen.localNames = localNames;

    std::optional<AdvertisedData> found = DecideAdvertisedData(seen);
    if (!found) return;
    InvokeRawData(address, found->id, found->data, found->length);
  } catch (...) {
    // The failure ends this event; nothing reaches the host.
    NLOG_CAUGHT(kTagBle, "Received Exception");
  }
}

// Reports a stop that the host did not ask for. The watcher and its tokens stay in place, so a
// later StartScan can restart the same watcher.
void BleWatcher::OnStopped(const plat::BluetoothLEAdvertisementWatcher& sender,
                           const plat::BluetoothLEAdvertisementWatcherStoppedEventArgs& args) {
  try {
    if (!IsHeld(sender)) return;
    int reason = static_cast<int>(args.Error());
    NLOG(kWarning, kTagBle, "WathcerStopped, reason:%d", reason);
    Broadcast("ble_scan_stopped_action", 128, "{\"reason\":%d}", reason);
  } catch (...) {
    // The failure ends this event; nothing reaches the host.
    NLOG_CAUGHT(kTagBle, "WathcerStopped Exception");
  }
}

// ------------------------------------------------------------------------------------------
// Adapter address and pairing state

std::uint64_t BleWatcher::QueryAdapterAddr() {
  // Blocks the calling thread for up to 2 s. A result of 0 can mean that there is no adapter, that
  // the lookup failed or that time ran out. Nothing here cancels the operation after a time-out.
  plat::IAsyncOperation<std::uint64_t> operation = AdapterAddr();
  if (wait_for(operation, kPairingQueryLimit) == plat::AsyncStatus::Completed) {
    return operation.GetResults();
  }
  NLOG(kDebug, kTagBle, "AdapterAddr timeout");
  return 0;
}

std::uint32_t BleWatcher::QueryIsPaired(std::uint64_t address) {
  // The answer is 1 only when the lookup completed in time and found the device paired. An unknown
  // device, a failure and a time-out all give 0, so 0 does not prove that the phone is unpaired.
  plat::IAsyncOperation<bool> operation = IsPairing(address);
  if (wait_for(operation, kPairingQueryLimit) == plat::AsyncStatus::Completed) {
    return operation.GetResults() ? 1 : 0;
  }
  NLOG(kDebug, kTagBle, "IsPaired timeout");
  return 0;
}

std::uint32_t BleWatcher::QueryIsClassicBtPaired(std::uint64_t address) {
  // Same wait and same meaning of 0 as in QueryIsPaired, but the device is looked up as a classic
  // Bluetooth device. The two answers for one address are therefore independent.
  plat::IAsyncOperation<bool> operation = isClassicBtPaired(address);
  if (wait_for(operation, kPairingQueryLimit) == plat::AsyncStatus::Completed) {
    return operation.GetResults() ? 1 : 0;
  }
  NLOG(kDebug, kTagBle, "IsClassicBtPaired timeout");
  return 0;
}

// A failure in these three ends the operation in Error, which the waiting export reports as
// a time-out.
plat::IAsyncOperation<std::uint64_t> BleWatcher::AdapterAddr() {
  // Keeps the object alive while the coroutine is suspended, which can outlast the 2 s wait of
  // QueryAdapterAddr. shared_from_this requires the object to be owned by a shared_ptr and throws
  // otherwise. The other coroutines here begin the same way.
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "AdapterAddr");
  auto lookup = plat::BluetoothAdapter::GetDefaultAsync();
  plat::BluetoothAdapter adapter = co_await lookup;
  if (!adapter) co_return 0;
  co_return adapter.BluetoothAddress();
}

plat::IAsyncOperation<bool> BleWatcher::IsPairing(std::uint64_t address) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "IsPairing. addr:%llX", static_cast<unsigned long long>(address));
  auto lookup = GetPairing(address);
  plat::DeviceInformationPairing pairing = co_await lookup;
  // GetPairing gives an empty object when the device is missing or the platform call fails. That
  // completes as false at once instead of running into the caller's time-out.
  if (!pairing) co_return false;
  co_return pairing.IsPaired();
}

plat::IAsyncOperation<bool> BleWatcher::isClassicBtPaired(std::uint64_t address) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "isClassicBtPaired. addr:%llX", static_cast<unsigned long long>(address));
  auto lookup = getClassicPairing(address);
  plat::DeviceInformationPairing pairing = co_await lookup;
  if (!pairing) co_return false;
  co_return pairing.IsPaired();
}

// Goes from the address to the low energy device, then to its device information and its pairing
// object. A null at any step is logged and leaves the result empty. Platform errors are caught
// too, so callers only have to test the result for null before using it.
plat::IAsyncOperation<plat::DeviceInformationPairing> BleWatcher::GetPairing(
    std::uint64_t address) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "GetPairing. addr:%llX", static_cast<unsigned long long>(address));
  plat::DeviceInformationPairing result;
  try {
    auto lookup = plat::BluetoothLEDevice::FromBluetoothAddressAsync(address);
    plat::BluetoothLEDevice device = co_await lookup;
    if (!device) {
      NLOG(kWarning, kTagBle, "device is null");
    } else {
      NLOG(kDebug, kTagBle, "bleDevice name:%s", ToUtf8(device.Name()).c_str());
      plat::DeviceInformation info = device.DeviceInformation();
      if (!info) {
        NLOG(kWarning, kTagBle, "deviceInfo is null");
      } else {
        NLOG(kDebug, kTagBle, "bleDeviceInfo name:%s", ToUtf8(info.Name()).c_str());
        result = info.Pairing();
        if (!result) NLOG(kWarning, kTagBle, "Pairing is null");
      }
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "GetPairing Exception", e);
    result = plat::DeviceInformationPairing();
  }
  co_return result;
}

// The classic counterpart of GetPairing, with the same steps and the same empty result on failure.
// It starts from BluetoothDevice instead of BluetoothLEDevice, and its log lines carry the word
// Classic to tell the two apart.
plat::IAsyncOperation<plat::DeviceInformationPairing> BleWatcher::getClassicPairing(
    std::uint64_t address) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "getClassicPairing. addr:%llX", static_cast<unsigned long long>(address));
  plat::DeviceInformationPairing result;
  try {
    auto lookup = plat::BluetoothDevice::FromBluetoothAddressAsync(address);
    plat::BluetoothDevice device = co_await lookup;
    if (!device) {
      NLOG(kWarning, kTagBle, "Classic device is null");
    } else {
      NLOG(kDebug, kTagBle, "Classic bleDevice name:%s", ToUtf8(device.Name()).c_str());
      plat::DeviceInformation info = device.DeviceInformation();
      if (!info) {
        NLOG(kWarning, kTagBle, "Classic deviceInfo is null");
      } else {
        NLOG(kDebug, kTagBle, "Classic bleDeviceInfo name:%s", ToUtf8(info.Name()).c_str());
        result = info.Pairing();
        if (!result) NLOG(kWarning, kTagBle, "Classic Pairing is null");
      }
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "Classic GetPairing Exception", e);
    result = plat::DeviceInformationPairing();
  }
  co_return result;
}

// ------------------------------------------------------------------------------------------
// Pairing and unpairing

fire_and_forget BleWatcher::Pairing(std::uint64_t address) {
  // Nobody receives the outcome of this coroutine: the status of each step goes to the log only.
  // It looks up the pairing object, removes an existing pairing, and then pairs anew with a
  // handler that answers the platform's request.
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "Pairing. addr:%llX", static_cast<unsigned long long>(address));
  try {
    auto lookup = GetPairing(address);
    plat::DeviceInformationPairing pairing = co_await lookup;
    if (pairing) {
      // Pairing always starts from a clean state.
      if (pairing.IsPaired()) {
        NLOG(kDebug, kTagBle, "UnpairAsync start ");
        auto unpair = pairing.UnpairAsync();
        // Awaited so that the old pairing is dealt with before the new one begins. The status is
        // only logged, and pairing goes ahead whatever it says.
        plat::DeviceUnpairingResult unpaired = co_await unpair;
        NLOG(kDebug, kTagBle, "UnpairAsync result:%d", static_cast<int>(unpaired.Status()));
      }
      plat::DeviceInformationCustomPairing custom = pairing.Custom();
      std::weak_ptr<BleWatcher> weak = weak_from_this();
      KeepResident();
      // Must be registered before PairAsync, because the platform raises this event during the
      // ceremony and waits for an answer to it.
      plat::event_token token = custom.PairingRequested(
          [weak](const plat::DeviceInformationCustomPairing&,
                 const plat::DevicePairingRequestedEventArgs& args) {
            if (auto self = weak.lock()) self->OnPairingRequested(args);
          });
      NLOG(kDebug, kTagBle, "PairAsync start ");
      // Confirming a matching PIN is the only kind of ceremony offered, so a device that supports
      // none of that kind cannot be paired this way.
      auto pair = custom.PairAsync(plat::DevicePairingKinds::ConfirmPinMatch);
      plat::DevicePairingResult paired = co_await pair;
      NLOG(kDebug, kTagBle, "PairAsync result:%d", static_cast<int>(paired.Status()));
      // Given a token instead of a handler, the same call unregisters. It comes after the awaited
      // result because the handler is needed until the ceremony has ended.
      custom.PairingRequested(token);
    }
  } catch (...) {
    // Catches everything, since no caller awaits this coroutine and an exception would have
    // nowhere to go.
    NLOG_CAUGHT(kTagBle, "Pairing Exception");
  }
  NLOG(kDebug, kTagBle, "Pairing done");
}

void BleWatcher::OnPairingRequested(plat::DevicePairingRequestedEventArgs args) {
  NLOG(kDebug, kTagBle, "Accept Pairing Request");
  // Whatever the kind and PIN, the request is accepted; nobody is asked.
  try {
    args.Accept();
  } catch (...) {
    // Not accepted: the platform ends the ceremony and PairAsync reports it.
    NLOG_CAUGHT(kTagBle, "Accept Pairing Request Exception");
  }
}

// Removes the pairing that the chosen lookup finds: the classic one if `classic` is true,
// otherwise the low energy one. The outcome is only logged, as in Pairing.
fire_and_forget BleWatcher::unpairing(std::uint64_t address, bool classic) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "unpairing . addr:%llX", static_cast<unsigned long long>(address));
  try {
    auto lookup = classic ? getClassicPairing(address) : GetPairing(address);
    plat::DeviceInformationPairing pairing = co_await lookup;
    // The null test has to come first, as both lookups return an empty object on failure. A device
    // that is not paired is left alone, and the coroutine goes straight to its last log line.
    if (pairing && pairing.IsPaired()) {
      NLOG(kDebug, kTagBle, "UnpairAsync start ");
      auto unpair = pairing.UnpairAsync();
      plat::DeviceUnpairingResult unpaired = co_await unpair;
      NLOG(kDebug, kTagBle, "UnpairAsync result:%d", static_cast<int>(unpaired.Status()));
    }
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "Pairing Exception");
  }
  NLOG(kDebug, kTagBle, "unpairing done");
}

}  // namespace nativeapi
