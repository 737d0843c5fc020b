// BleServer: the PC as GATT server of the link service. Publishes the service, advertises it
// with the host's service data, tracks the phones subscribed to "channel", hands their writes
// to the host's raw data callback and notifies them for ble_send.
//
// A process-lifetime singleton (GetComponent<BleServer>()). Threads: StartAdvertise starts on
// the host's thread and continues on platform threads; StopAdvertise, Stop, IsConnected,
// Disconnect and DisconnectAll run on host threads; Send starts on the host's thread; the
// event handlers run on platform threads. Platform handlers hold weak references.
//
// Locks: m_objectsLock guards the published objects and their registration tokens;
// m_clientsLock guards `clients` and the queue of subscriber events. Neither is held across a
// platform call, a wait or a host callback, and they are never held together.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AsyncOp.h"
#include "LinkService.h"
#include "plat/GattServer.h"

namespace nativeapi {

// The largest advertisement service data and the largest attribute value the server handles.
inline constexpr std::uint32_t kMaxAdvertisementData = 128;
inline constexpr std::uint32_t kMaxAttributeValue = 512;


// A phone's Bluetooth address from the device id text of its GATT session: the hexadecimal
// digits among the last 17 characters (all of them if the text is shorter), read left to
// right as one number; every other character is skipped.
std::uint64_t BleAddressFromDeviceId(std::u16string_view deviceId);

class BleServer;

class BleServer : public std::enable_shared_from_this<BleServer> {
 public:
  BleServer() = default;
  BleServer(const BleServer&) = delete;
  BleServer& operator=(const BleServer&) = delete;

  // Publishes the link service (once) and advertises it with `data` as service data.
  // Fire-and-forget; `data` is copied before the first wait. Data longer than 128 bytes, or a
  // null pointer with a non-zero length, is refused with a warning and nothing is advertised.
  fire_and_forget StartAdvertise(const std::uint8_t* data, std::uint32_t length);
  void StopAdvertise();
  // Unregisters the handlers and releases the published objects; `clients` stays as it is.
  void Stop();

  // A known phone that is currently subscribed to "channel" with its stored device id.
  bool IsConnected(std::uint64_t address);
  // Notifies `data` to the phone on "channel" (id 1826) or "message" (id 1830); completes
  // with 0 once a matching subscriber took it, else 33. The bytes are copied before the first
  // wait, so the caller's buffer need only live for the call.
  plat::IAsyncOperation<std::int32_t> Send(std::uint64_t address, std::uint16_t id, const void* data,
                                           std::int32_t length);
  // The server path of ble_send: Send, waited for 1 s for id 1830 and 15 s otherwise; 34
  // when the wait ends without completion.
  std::uint32_t SendAndWait(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                            std::uint32_t length);
  // Forgets the phone (or all of them) on the server side; no platform call, no event.
  void Disconnect(std::uint64_t address);
  void DisconnectAll();

  // The input check of ble_send, for both paths: data longer than the largest attribute value
  // (512 bytes), or a null pointer with a non-zero length, is refused with a warning; the
  // buffer is not read.
  static bool AcceptSendData(const std::uint8_t* data, std::uint32_t length);

  // Platform event handlers.
  void OnAdvertisementStatusChanged(
      const plat::GattServiceProvider& sender,
      const plat::GattServiceProviderAdvertisementStatusChangedEventArgs& args);
  void OnSubscribedClientsChanged(const plat::GattLocalCharacteristic& sender,
                                  const plat::GattSubscribedClientsChangedEventArgs& args);
  fire_and_forget OnWriteRequested(plat::GattLocalCharacteristic characteristic,
                                   plat::GattWriteRequestedEventArgs args);

  // A copy of `clients` (address to device id).
  std::map<std::uint64_t, std::u16string> Clients() const;

 private:
  struct StateEvent {
    std::uint64_t address;
    int state;
  };

  plat::GattServiceProvider Provider() const;
  plat::GattLocalCharacteristic Channel() const;
  // Stores a created characteristic and registers its write and subscriber handlers.
  void Attach(const plat::GattLocalCharacteristic& characteristic, bool isChannel);
  // Takes the published objects out and unregisters their handlers; with `log`, the
  // lines of Stop are written as each object goes.
  void ReleaseService(bool log);
  // Reads the subscribers of "channel" and applies the difference to `clients`, queueing the
  // state events; runs on one thread at a time (m_diffRunning), again while changes arrive.
  void ApplySubscriberChanges();
  // Delivers queued "ble_device_state_changed" events in order, with no lock held; only one
  // thread delivers at a time.
  void DeliverStateEvents();

  mutable std::mutex m_objectsLock;
  plat::GattServiceProvider provider;        // guarded by m_objectsLock
  plat::GattLocalCharacteristic channel;     // guarded by m_objectsLock
  plat::GattLocalCharacteristic message;     // guarded by m_objectsLock
  plat::event_token m_channelWriteToken;     // guarded by m_objectsLock
  plat::event_token m_messageWriteToken;     // guarded by m_objectsLock
  plat::event_token m_statusToken;           // guarded by m_objectsLock
  plat::event_token m_channelSubscribeToken; // guarded by m_objectsLock
  plat::event_token m_messageSubscribeToken; // guarded by m_objectsLock

  mutable std::mutex m_clientsLock;
  std::map<std::uint64_t, std::u16string> clients;  // guarded by m_clientsLock
  std::deque<StateEvent> m_pendingEvents;           // guarded by m_clientsLock
  bool m_deliveringEvents = false;                  // guarded by m_clientsLock
  bool m_diffRunning = false;                       // guarded by m_clientsLock
  bool m_diffAgain = false;                         // guarded by m_clientsLock
};

}  // namespace nativeapi
