// Wi-Fi Direct with this PC as the group owner: the advertisement publisher, the connection
// listener it starts, and the devices that asked to connect. A process-lifetime singleton
// (GetComponent<WiFiDirect>()), tag "WiFiDirect".
//
// Threads: Start and Stop begin on the host's calling thread; the status, request and device
// handlers and the connection operations run on platform threads, several at once. Handlers
// hold only weak references to the component.
//
// m_lock guards the publisher, the listener, their two registration tokens, the device list,
// the run count and the pending start; it is only held to read or replace them, never across
// a platform call, a wait or a host callback. The state is an atomic (read without the lock)
// written under m_lock by the handlers, the connection operations and Stop; each broadcast
// sends the value its writer just wrote.
//
// A run is what one Stop ends: Stop takes the publisher, the listener and the devices out at
// once and counts the run. A status report from a publisher that is no longer held (Stop took
// it, or a later Start made a new one) does nothing, and a listener is only kept while its
// publisher is held: a late report after Stop can neither start a listener nor change the
// state. A connection operation belongs to the listener that reported its request: once that
// listener is no longer held, the operation ends at its next step without a line or an event,
// and closes a device it was given that late. A start belongs to the run it began in: after a
// Stop it neither keeps nor starts a publisher.
//
// One start at a time: from the start that claims it until the publisher reports on the start
// it asked for, further starts log "Start" and "Start done" only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AsyncOp.h"
#include "plat/DeviceEnumeration.h"
#include "plat/WiFiDirect.h"

namespace nativeapi {

// The values of "wifi_direct_state_changed".
enum WiFiDirectState : std::int32_t {
  kWiFiDirectIdle = 0,       // not advertising
  kWiFiDirectListening = 1,  // advertising and listening
  kWiFiDirectConnected = 2,  // a device is connected
  kWiFiDirectAborted = 3,    // advertising aborted by the platform
};

// The state a publisher status report leads to, or `current` for a status without one.
std::int32_t StateForPublisherStatus(std::int32_t status, std::int32_t current);
// The state after a device reports its connection status.
std::int32_t StateForConnectionStatus(std::int32_t connectionStatus, std::int32_t current);
// The association endpoint selector for a device address:
// System.Devices.Aep.DeviceAddress:="<address>".
std::u16string AepSelector(const std::u16string& address);

class WiFiDirect : public std::enable_shared_from_this<WiFiDirect> {
 public:
  fire_and_forget Start();
  fire_and_forget Stop();

  std::int32_t State() const { return m_state.load(std::memory_order_acquire); }
  const char* Tag() const { return m_tag; }

 private:
  void OnPublisherStatusChanged(
      const plat::WiFiDirectAdvertisementPublisher& publisher,
      const plat::WiFiDirectAdvertisementPublisherStatusChangedEventArgs& args);
  void OnConnectionStatusChanged(const plat::WiFiDirectDevice& device);
  void OnListenerConnectionRequested(const plat::WiFiDirectConnectionListener& listener,
                                     const plat::WiFiDirectConnectionRequestedEventArgs& args);
  // The connection operation of one request that `listener` reported; the AEP operations
  // run on its behalf too.
  fire_and_forget ConnectRequester(plat::WiFiDirectConnectionRequestedEventArgs args,
                                   plat::WiFiDirectConnectionListener listener);
  plat::IAsyncOperation<plat::DeviceInformationCollection> getAepSelectorAsync(
      std::u16string deviceId, plat::WiFiDirectConnectionListener listener);
  plat::IAsyncOperation<bool> AepUnpairedAsync(plat::DeviceInformationCollection collection,
                                               plat::WiFiDirectConnectionListener listener);

  void BroadcastState(std::int32_t state);
  // Whether `listener` is still the one held: the run of its requests goes on.
  bool IsListening(const plat::WiFiDirectConnectionListener& listener);
  // Whether no Stop has come since the start that read `run`.
  bool IsRun(std::uint64_t run);
  // Starts listening for connection requests on behalf of `publisher`, unless a listener is
  // there already or the publisher is no longer held. False when Stop took the publisher.
  bool EnsureListener(const plat::WiFiDirectAdvertisementPublisher& publisher);

  const char* const m_tag = "WiFiDirect";
  std::atomic<std::int32_t> m_state{kWiFiDirectIdle};

  std::mutex m_lock;
  plat::WiFiDirectAdvertisementPublisher m_publisher;   // guarded by m_lock
  plat::WiFiDirectConnectionListener m_listener;        // guarded by m_lock
  std::vector<plat::WiFiDirectDevice> m_devices;        // guarded by m_lock
  plat::event_token m_publisherStatusToken;             // guarded by m_lock
  plat::event_token m_connectionRequestToken;           // guarded by m_lock
  std::uint64_t m_run = 0;                              // guarded by m_lock; Stops so far
  bool m_bStartPending = false;                         // guarded by m_lock
};

}  // namespace nativeapi
