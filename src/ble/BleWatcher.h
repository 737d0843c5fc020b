// Bluetooth discovery and pairing: passive scanning for phones that advertise the link
// service, the adapter address and pairing state queries, pairing by numeric comparison and
// unpairing. A process-lifetime singleton (GetComponent<BleWatcher>()).
//
// Threads: StartScan, StopScan and the Query* calls run on the host's calling thread; the
// scan handlers and the pairing-request handler run on platform threads and hold only weak
// references to the scanner. The held watcher and its two registration tokens are guarded
// by m_watcherLock, which is only ever held to read or replace them, never across a platform
// call or a host callback: a handler compares its sender with a copy taken under it, so a
// concurrent StopScan that clears the watcher cannot be torn.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/AsyncOp.h"
#include "plat/Advertisement.h"
#include "plat/Bluetooth.h"

namespace nativeapi {

class BleWatcher : public std::enable_shared_from_this<BleWatcher> {
 public:
  // --- scanning ---
  void StartScan();
  void StopScan();

  // --- adapter and pairing state, as the exports ask (each waits at most 2 s) ---
  std::uint64_t QueryAdapterAddr();
  std::uint32_t QueryIsPaired(std::uint64_t address);
  std::uint32_t QueryIsClassicBtPaired(std::uint64_t address);

  plat::IAsyncOperation<std::uint64_t> AdapterAddr();
  plat::IAsyncOperation<bool> IsPairing(std::uint64_t address);
  plat::IAsyncOperation<bool> isClassicBtPaired(std::uint64_t address);
  // The pairing object of the LE / classic device, or none.
  plat::IAsyncOperation<plat::DeviceInformationPairing> GetPairing(std::uint64_t address);
  plat::IAsyncOperation<plat::DeviceInformationPairing> getClassicPairing(std::uint64_t address);

  // --- pairing and unpairing, in the background ---
  fire_and_forget Pairing(std::uint64_t address);
  fire_and_forget unpairing(std::uint64_t address, bool classic);

 private:
  void OnReceived(const plat::BluetoothLEAdvertisementWatcher& sender,
                  const plat::BluetoothLEAdvertisementReceivedEventArgs& args);
  void OnStopped(const plat::BluetoothLEAdvertisementWatcher& sender,
                 const plat::BluetoothLEAdvertisementWatcherStoppedEventArgs& args);
  void OnPairingRequested(plat::DevicePairingRequestedEventArgs args);

  plat::BluetoothLEAdvertisementWatcher HeldWatcher();
  bool IsHeld(const plat::BluetoothLEAdvertisementWatcher& sender);

  std::mutex m_watcherLock;
  plat::BluetoothLEAdvertisementWatcher m_watcher;  // guarded by m_watcherLock
  plat::event_token m_receivedToken;                // guarded by m_watcherLock
  plat::event_token m_stoppedToken;                 // guarded by m_watcherLock
};

}  // namespace nativeapi
