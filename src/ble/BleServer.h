// BleServer: the PC as GATT server of the link service. Publishes the service, advertises it
// with the host's service data, tracks the phones subscribed to "channel", hands their writes
// to the host's raw data callback and notifies them for ble_send.
//
// A process-lifetime singleton (GetComponent<BleServer>()). Threads: StartAdvertise starts on
// the host's thread and continues on platform threads; StopAdvertise, Stop, IsConnected,
// Disconnect and DisconnectAll run on host threads; Send starts on the host's thread; the
// event handlers run on platform threads. Platform handlers hold weak references.
//
// Locks: m_objectsLock guards the published objects, their registration tokens and the count
// of Stops; m_clientsLock guards `clients`, the phones reported subscribed, the index of
// current subscribers and the queue of subscriber events. Neither is held across a
// platform call, a wait or a host callback, and they are never held together.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/AsyncOp.h"
#include "ble/LinkService.h"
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
  // A StartAdvertise still building the service when Stop comes releases what it built and
  // starts nothing.
  void Stop();

  // A known phone that is currently subscribed to "channel" with its stored device id.
  bool IsConnected(std::uint64_t address);
  // Notifies `data` to the phone on "channel" (id 1826) or "message" (id 1830); completes
  // with 0 once a matching subscriber took it, else 33. The phone's subscribers are found by
  // its address, whatever the number of phones. The bytes are copied before the first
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
  // A current subscriber of a characteristic, as the last subscriber change listed it.
  struct Subscriber {
    std::u16string deviceId;
    plat::GattSubscribedClient client;
  };
  using SubscriberIndex = std::unordered_map<std::uint64_t, std::vector<Subscriber>>;

  plat::GattServiceProvider Provider() const;
  plat::GattLocalCharacteristic Channel() const;
  plat::GattLocalCharacteristic Message() const;
  // True while no Stop came since `generation` was read (under m_objectsLock).
  bool StillCurrent(std::uint64_t generation) const;
  // Registers the write and subscriber handlers on a created characteristic and stores it
  // with their tokens, unless a Stop came since `generation`: then the handlers are removed
  // again, nothing is stored, and false is returned.
  bool Attach(const plat::GattLocalCharacteristic& characteristic, bool isChannel,
              std::uint64_t generation);
  // Takes the published objects out and unregisters their handlers; with `log`, the
  // lines of Stop are written as each object goes. kAnyGeneration (Stop) releases whatever is
  // published and makes a StartAdvertise still building give up; a generation releases only
  // if no Stop came since it was read (a StartAdvertise releasing its half-built service).
  static constexpr std::uint64_t kAnyGeneration = ~std::uint64_t{0};
  void ReleaseService(bool log, std::uint64_t generation);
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
  // Counts the Stops: a StartAdvertise that was building the service when one came releases
  // what it built and starts nothing.
  std::uint64_t m_generation = 0;            // guarded by m_objectsLock

  mutable std::mutex m_clientsLock;
  std::map<std::uint64_t, std::u16string> clients;  // guarded by m_clientsLock
  // The phones of `clients` whose subscription to "channel" was reported (state 1). A phone
  // that wrote first is in `clients` without being reported; its subscription is reported
  // when it comes.
  std::set<std::uint64_t> m_announced;              // guarded by m_clientsLock
  // The current subscribers of "channel" and "message" by address, as the last subscriber
  // change listed them: what IsConnected and Send look a phone up in, without asking the
  // platform for every subscriber on every message.
  SubscriberIndex m_channelSubscribers;             // guarded by m_clientsLock
  SubscriberIndex m_messageSubscribers;             // guarded by m_clientsLock
  std::deque<StateEvent> m_pendingEvents;           // guarded by m_clientsLock
  bool m_deliveringEvents = false;                  // guarded by m_clientsLock
  bool m_diffRunning = false;                       // guarded by m_clientsLock
  bool m_diffAgain = false;                         // guarded by m_clientsLock
};

}  // namespace nativeapi
