// The BLE GATT client: one BleClient per phone address, connected to the phone's link
// service, and the process-wide client registry behind ble_connect, the client path of
// ble_send, ble_disconnect, ble_disconnect_all, stop and library unload.
//
// Threads: the free functions run on host threads (the unload stop on the unloading thread);
// Connect, Send and Disconnect continue on platform worker threads (a setup whose step
// ble_connect's time-out cancels continues on that host thread up to its next wait); the
// connection status and value change handlers run on platform worker threads. Handlers hold
// weak references and do nothing once their client is gone.
//
// Locks: the registry lock guards the registry map and the map of setups still running; a
// client's m_lock guards its platform fields and the step its setup waits on; the registry's
// events lock guards the phones' queues of state events. The registry lock may be taken before
// the events lock, never after it. None is held across a wait, a platform call or a host
// callback.
//
// One setup per phone: a ble_connect for an address whose setup is still running joins that
// setup (within its own 15 s) instead of starting another, so a phone has at most one
// connection, one state 1 event and one state 0 event.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/AsyncOp.h"
#include "ble/LinkService.h"
#include "plat/Bluetooth.h"
#include "plat/GattClient.h"

namespace nativeapi {

// Id of data received over a client connection, from either characteristic.
inline constexpr std::uint16_t kClientDataId = 0x0725;

class BleClient : public std::enable_shared_from_this<BleClient> {
 public:
  explicit BleClient(std::uint64_t address);
  ~BleClient();
  BleClient(const BleClient&) = delete;
  BleClient& operator=(const BleClient&) = delete;

  // Connection setup: device, service, characteristics; 0, 33, or 34 when ble_connect gave
  // up waiting first (the setup then closes itself).
  plat::IAsyncOperation<std::int32_t> Connect();

  // Decides the race between ble_connect's time-out and the end of the setup, once: true
  // when the time-out won (the platform step the setup waits on is cancelled, and the setup
  // closes itself and completes with 34), false when the setup already counts as connected
  // (it is registered then).
  bool ClaimTimeout();
  // ble_connect's time-out won: the setup closes itself (or has).
  bool TimedOut() const { return m_claim.load(std::memory_order_acquire) == kTimeoutWon; }

  // Writes `length` bytes (copied before the call returns) to "channel" (1826, with
  // response) or "message" (1830, without response).
  plat::IAsyncOperation<std::int32_t> Send(std::uint16_t id, const std::uint8_t* data,
                                           std::uint32_t length);

  // Closes the connection in its order and sends the state 0 event. Only the first call
  // closes; a later one completes without doing anything.
  plat::IAsyncAction Disconnect();
  // The same close, on the calling thread.
  void CloseNow();
  // Releases a client that lost its registry entry to another one: the same close, in the
  // background, but without the state 0 event (the host was never told about it apart).
  void Release();

  std::uint64_t Address() const { return m_address.load(std::memory_order_acquire); }

 private:
  enum Claim : int { kOpen = 0, kSetupWon = 1, kTimeoutWon = 2 };

  plat::IAsyncOperation<std::int32_t> ConnectDevice();
  plat::IAsyncOperation<std::int32_t> ConnectGattService();
  plat::IAsyncOperation<std::int32_t> ConnectCharacteristics();
  // The close in its order; runs once, for the caller that claimed m_closing. `report`
  // sends the state 0 event.
  void CloseSteps(bool report);
  fire_and_forget RunDisconnect(std::shared_ptr<BleClient> strong,
                                std::shared_ptr<plat::detail::AsyncState<void>> done,
                                bool report);
  // The end of the setup: registers the client and queues its state 1 event in one step
  // under the registry lock, unless the phone went away (33) or the time-out won (34).
  std::int32_t RegisterConnected();
  // The failure is the cancellation of a setup step by the time-out: not worth a line.
  bool CanceledByTimeout(const plat::hresult_error& error) const;

  // The platform operation the setup waits on now, so that the time-out can cancel it.
  template <class T>
  void BeginStep(const plat::IAsyncOperation<T>& operation);
  void EndStep();
  void CancelStep();

  // The state events of a phone leave in the order of their causes, one thread at a time (the
  // phone's queue in the registry): a close that starts while the state 1 event is still with
  // the host queues its state 0 behind it instead of overtaking it (or waiting for the host).
 public:
  // With the registry lock held, as the client leaves the registry: reserves the place of its
  // state 0 in the phone's queue.
  void ReserveEndLocked();
  // Gives the reserved place up (the close could not be started).
  void DropEnd();

 private:
  // With the registry lock held: queues a state event of this client.
  void QueueStateLocked(int state);
  // The close has run: its state 0 takes its reserved place (or joins the queue) and the
  // phone's ready events are delivered.
  void ReportEnd();

  void OnConnectionStatusChanged(const plat::BluetoothLEDevice& device);
  void OnValueChanged(const plat::GattValueChangedEventArgs& args);
  // Registers OnValueChanged on `characteristic`; a platform failure propagates.
  plat::event_token RegisterValueChanged(const plat::GattCharacteristic& characteristic);

  std::atomic<std::uint64_t> m_address;  // 0 once disconnected
  std::atomic<int> m_claim{kOpen};       // the setup/time-out decision (timedOut)
  std::atomic<bool> m_closing{false};    // the first Disconnect/CloseNow has started
  // The device reported Disconnected while this client was not registered (during setup):
  // it must not be registered afterwards. Written and read for that decision under the
  // registry lock.
  std::atomic<bool> m_lostUnregistered{false};

  std::mutex m_lock;
  std::function<void()> m_cancelStep;         // guarded by m_lock
  plat::BluetoothLEDevice m_device;          // guarded by m_lock
  plat::GattDeviceService m_gattService;     // guarded by m_lock
  plat::GattCharacteristic m_channel;        // guarded by m_lock
  plat::GattCharacteristic m_message;        // guarded by m_lock
  plat::event_token m_statusToken;           // guarded by m_lock
  plat::event_token m_channelToken;          // guarded by m_lock
  plat::event_token m_messageToken;          // guarded by m_lock

  bool m_endReserved = false;  // guarded by the registry's events lock
};

// The registry front ends the exports call.
std::uint32_t ConnectClient(std::uint64_t address);
// 37 when no client of that address is registered.
std::uint32_t ClientSend(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                         std::uint32_t length);
void DisconnectClient(std::uint64_t address);
void DisconnectAllClients();
// The stop of all clients. At unload the closes are only started (on platform workers) and
// not waited for: an unload must not wait on the platform.
void StopAllClients(bool atUnload);

}  // namespace nativeapi
