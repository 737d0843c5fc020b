// The BLE GATT client: one BleClient per phone address, connected to the phone's link
// service, and the process-wide client registry behind ble_connect, the client path of
// ble_send, ble_disconnect, ble_disconnect_all, stop and library unload.
//
// Threads: the free functions run on host threads (the unload stop on the unloading thread);
// Connect, Send and Disconnect continue on platform worker threads; the connection status
// and value change handlers run on platform worker threads. Handlers hold weak references
// and do nothing once their client is gone.
//
// Locks: the registry lock guards the registry map only; a client's m_lock guards its
// platform fields. Neither is held across a wait, a platform call or a host callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "AsyncOp.h"
#include "LinkService.h"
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
  // when the time-out won (the setup will close itself and complete with 34), false when the
  // setup already counts as connected.
  bool ClaimTimeout();

  // Writes `length` bytes (copied before the call returns) to "channel" (1826, with
  // response) or "message" (1830, without response).
  plat::IAsyncOperation<std::int32_t> Send(std::uint16_t id, const std::uint8_t* data,
                                           std::uint32_t length);

  // Closes the connection in its order and sends the state 0 event. Only the first call
  // closes; a later one completes without doing anything.
  plat::IAsyncAction Disconnect();
  // The same close, on the calling thread (library unload: nothing may run afterwards).
  void CloseNow();

  std::uint64_t Address() const { return m_address.load(std::memory_order_acquire); }

 private:
  enum Claim : int { kOpen = 0, kSetupWon = 1, kTimeoutWon = 2 };

  plat::IAsyncOperation<std::int32_t> ConnectDevice();
  plat::IAsyncOperation<std::int32_t> ConnectGattService();
  plat::IAsyncOperation<std::int32_t> ConnectCharacteristics();
  // The close in its order; runs once, for the caller that claimed m_closing.
  void CloseSteps();
  fire_and_forget RunDisconnect(std::shared_ptr<BleClient> strong,
                                std::shared_ptr<plat::detail::AsyncState<void>> done);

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

  friend bool RegisterIfAlive(std::uint64_t address, std::shared_ptr<BleClient> client);

  std::mutex m_lock;
  plat::BluetoothLEDevice m_device;          // guarded by m_lock
  plat::GattDeviceService m_gattService;     // guarded by m_lock
  plat::GattCharacteristic m_channel;        // guarded by m_lock
  plat::GattCharacteristic m_message;        // guarded by m_lock
  plat::event_token m_statusToken;           // guarded by m_lock
  plat::event_token m_channelToken;          // guarded by m_lock
  plat::event_token m_messageToken;          // guarded by m_lock
};

// The registry front ends the exports call.
std::uint32_t ConnectClient(std::uint64_t address);
// 37 when no client of that address is registered.
std::uint32_t ClientSend(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                         std::uint32_t length);
void DisconnectClient(std::uint64_t address);
void DisconnectAllClients();
// The stop of all clients. At unload the clients are closed on the calling thread without
// waiting for anything.
void StopAllClients(bool atUnload);

}  // namespace nativeapi
