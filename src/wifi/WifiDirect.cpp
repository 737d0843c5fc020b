#include "wifi/WifiDirect.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/Utf.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

constexpr const char* kStateAction = "wifi_direct_state_changed";
constexpr const char16_t* kAepAddressProperty = u"System.Devices.Aep.DeviceAddress";
constexpr const char16_t* kAepSelectorPrefix = u"System.Devices.Aep.DeviceAddress:=\"";
// The highest intent: this PC wants to be the group owner.
constexpr std::int16_t kGroupOwnerIntent = 15;
// The pause before a request is answered, on the thread that delivered it.
constexpr plat::DWORD kRequestPauseMs = 100;

using PublisherStatus = plat::WiFiDirectAdvertisementPublisherStatus;

}  // namespace

std::int32_t StateForPublisherStatus(std::int32_t status, std::int32_t current) {
  switch (status) {
    case static_cast<std::int32_t>(PublisherStatus::Started):
      return kWiFiDirectListening;
    case static_cast<std::int32_t>(PublisherStatus::Created):
    case static_cast<std::int32_t>(PublisherStatus::Stopped):
      return kWiFiDirectIdle;
    case static_cast<std::int32_t>(PublisherStatus::Aborted):
      return kWiFiDirectAborted;
    default:
      return current;
  }
}

std::int32_t StateForConnectionStatus(std::int32_t connectionStatus, std::int32_t current) {
  if (connectionStatus == static_cast<std::int32_t>(plat::WiFiDirectConnectionStatus::Connected)) {
    return kWiFiDirectConnected;
  }
  return current == kWiFiDirectConnected ? kWiFiDirectListening : current;
}

std::u16string AepSelector(const std::u16string& address) {
  return kAepSelectorPrefix + address + u"\"";
}

void WiFiDirect::BroadcastState(std::int32_t state) {
  Broadcast(kStateAction, 128, "{\"state\":%d}", static_cast<int>(state));
}

bool WiFiDirect::IsListening(const plat::WiFiDirectConnectionListener& listener) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_listener && m_listener == listener;
}

bool WiFiDirect::IsRun(std::uint64_t run) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_run == run;
}

// ------------------------------------------------------------------------------------------
// Start and stop

fire_and_forget WiFiDirect::Start() {
  auto strong = shared_from_this();
  NLOG(kDebug, m_tag, "Start");
  std::uint64_t run = 0;
  bool claimed = false;
  plat::WiFiDirectAdvertisementPublisher publisher;
  {
    // One start at a time: a start that finds another one under way (or its publisher's
    // report still to come) changes nothing.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bStartPending) {
      m_bStartPending = true;
      claimed = true;
      run = m_run;
      publisher = m_publisher;
    }
  }
  if (!claimed) {
    NLOG(kDebug, m_tag, "Start done");
    co_return;
  }
  // Set once the publisher was asked to start: the pending start then ends with its report.
  bool startAsked = false;
  try {
    if (!publisher) {
      NLOG(kDebug, m_tag, "New publisher");
      plat::WiFiDirectAdvertisementPublisher created = plat::WiFiDirectAdvertisementPublisher::New();
      plat::WiFiDirectAdvertisement advertisement = created.Advertisement();
      advertisement.ListenStateDiscoverability(
          plat::WiFiDirectAdvertisementListenStateDiscoverability::Intensive);
      advertisement.IsAutonomousGroupOwnerEnabled(true);
      // A stop that came meanwhile ended this start's run: the new publisher is not kept.
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_run == run) {
        m_publisher = created;
        publisher = created;
      }
    }
    bool registerHandler = false;
    if (publisher) {
      std::lock_guard<std::mutex> lock(m_lock);
      registerHandler = m_run == run && m_publisher == publisher && !m_publisherStatusToken;
    }
    if (registerHandler) {
      std::weak_ptr<WiFiDirect> weak = weak_from_this();
      KeepResident();  // the platform may call the handler after an unload
      plat::event_token token = publisher.StatusChanged(
          [weak](const plat::WiFiDirectAdvertisementPublisher& sender,
                 const plat::WiFiDirectAdvertisementPublisherStatusChangedEventArgs& args) {
            // Nothing may leave a platform handler, not even a failure of another kind.
            try {
              if (auto self = weak.lock()) self->OnPublisherStatusChanged(sender, args);
            } catch (...) {
            }
          });
      bool kept;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        kept = m_run == run && m_publisher == publisher && !m_publisherStatusToken;
        if (kept) m_publisherStatusToken = token;
      }
      // A stop took the publisher meanwhile.
      if (!kept) publisher.StatusChanged(token);
    }
    if (publisher && publisher.Status() != PublisherStatus::Started && IsRun(run)) {
      NLOG(kDebug, m_tag, "Start publisher");
      publisher.Start();
      startAsked = true;
      // A stop that took the publisher while it was being started could not stop it: the
      // advertising must not outlive it.
      if (!IsRun(run)) publisher.Stop();
    }
    NLOG(kDebug, m_tag, "Start done");
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(m_tag, "Start exception", e);
  }
  {
    // Without a start asked of the platform there is no report to wait for.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_run == run && !startAsked) m_bStartPending = false;
  }
  // Nothing here waits for the platform (the outcome arrives as status reports), but it
  // stays a fire-and-forget operation: it would go on on a platform thread if it did.
  co_return;
}

fire_and_forget WiFiDirect::Stop() {
  auto strong = shared_from_this();
  try {
    NLOG(kDebug, m_tag, "Stop");
    // Everything is taken out at once: from here on no status report finds its publisher
    // held and no connection operation its listener, so none can start a listener, keep a
    // device or change the state behind this stop.
    plat::WiFiDirectConnectionListener listener;
    plat::event_token requestToken;
    std::vector<plat::WiFiDirectDevice> devices;
    plat::WiFiDirectAdvertisementPublisher publisher;
    plat::event_token statusToken;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      listener = std::exchange(m_listener, plat::WiFiDirectConnectionListener());
      requestToken = std::exchange(m_connectionRequestToken, plat::event_token{});
      devices.swap(m_devices);
      publisher = std::exchange(m_publisher, plat::WiFiDirectAdvertisementPublisher());
      statusToken = std::exchange(m_publisherStatusToken, plat::event_token{});
      ++m_run;
      m_bStartPending = false;
    }
    // Every step is attempted: a step that fails is logged and the next one runs, so that the
    // advertising and the connections end even when something before them failed.
    auto attempt = [this](auto&& step) {
      try {
        step();
        return true;
      } catch (const plat::hresult_error& e) {
        NLOG_HRESULT(m_tag, "Stop exception", e);
        return false;
      }
    };

    if (listener) {
      NLOG(kDebug, m_tag, "listener stop");
      if (requestToken) attempt([&] { listener.ConnectionRequested(requestToken); });
      NLOG(kDebug, m_tag, "listener stop done");
      listener = plat::WiFiDirectConnectionListener();
    }

    for (const auto& device : devices) {
      std::u16string id;
      if (attempt([&] { id = device.DeviceId(); })) {
        NLOG(kDebug, m_tag, "Disonnect %s", ToUtf8(id).c_str());
      }
      attempt([&] { device.Close(); });
    }
    devices.clear();

    if (publisher) {
      NLOG(kDebug, m_tag, "publisher StatusChanged stop");
      if (statusToken) attempt([&] { publisher.StatusChanged(statusToken); });
      NLOG(kDebug, m_tag, "publisher stop");
      // A status that cannot be read does not keep the publisher advertising.
      bool stop = true;
      attempt([&] {
        PublisherStatus status = publisher.Status();
        stop = status == PublisherStatus::Started || status == PublisherStatus::Created;
      });
      if (stop) attempt([&] { publisher.Stop(); });
      NLOG(kDebug, m_tag, "publisher stop done");
    }

    NLOG(kDebug, m_tag, "Stop done");
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_state.store(kWiFiDirectIdle, std::memory_order_release);
    }
    BroadcastState(kWiFiDirectIdle);
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(m_tag, "Stop exception", e);
  }
  co_return;
}

// ------------------------------------------------------------------------------------------
// Publisher and device status

bool WiFiDirect::EnsureListener(const plat::WiFiDirectAdvertisementPublisher& publisher) {
  plat::WiFiDirectConnectionListener listener;
  bool hasToken;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!(m_publisher && m_publisher == publisher)) return false;
    listener = m_listener;
    hasToken = static_cast<bool>(m_connectionRequestToken);
  }
  if (!listener) {
    NLOG(kDebug, m_tag, "New listener");
    plat::WiFiDirectConnectionListener created = plat::WiFiDirectConnectionListener::New();
    std::lock_guard<std::mutex> lock(m_lock);
    if (!(m_publisher && m_publisher == publisher)) return false;
    if (!m_listener) m_listener = created;
    listener = m_listener;
    hasToken = static_cast<bool>(m_connectionRequestToken);
  }
  if (!hasToken) {
    NLOG(kDebug, m_tag, "Start listener");
    std::weak_ptr<WiFiDirect> weak = weak_from_this();
    KeepResident();  // the platform may call the handler after an unload
    plat::event_token token = listener.ConnectionRequested(
        [weak](const plat::WiFiDirectConnectionListener& sender,
               const plat::WiFiDirectConnectionRequestedEventArgs& args) {
          try {
            if (auto self = weak.lock()) self->OnListenerConnectionRequested(sender, args);
          } catch (...) {
          }
        });
    bool kept;
    bool held;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      held = m_publisher && m_publisher == publisher;
      kept = held && m_listener == listener && !m_connectionRequestToken;
      if (kept) m_connectionRequestToken = token;
    }
    if (!kept) {
      listener.ConnectionRequested(token);
      return held;
    }
    NLOG(kDebug, m_tag, "Start listener listenerOnConnectionRequestedToken=%lld",
         static_cast<long long>(token.value));
  }
  return true;
}

void WiFiDirect::OnPublisherStatusChanged(
    const plat::WiFiDirectAdvertisementPublisher& publisher,
    const plat::WiFiDirectAdvertisementPublisherStatusChangedEventArgs& args) {
  try {
    {
      // A report from a publisher that Stop took, or that a new start replaced, is late. The
      // held publisher's report ends a start that waits for it.
      std::lock_guard<std::mutex> lock(m_lock);
      if (!(m_publisher && m_publisher == publisher)) return;
      m_bStartPending = false;
    }
    std::int32_t status = static_cast<std::int32_t>(args.Status());
    std::int32_t error = static_cast<std::int32_t>(args.Error());
    NLOG(kInfo, m_tag, "OnPublisherStatusChanged: %d, error: %d", static_cast<int>(status),
         static_cast<int>(error));
    if (status == static_cast<std::int32_t>(PublisherStatus::Started) &&
        !EnsureListener(publisher)) {
      return;
    }
    std::int32_t state;
    {
      // Written only while the publisher is still held, so that Stop's state 0 stays last.
      std::lock_guard<std::mutex> lock(m_lock);
      if (!(m_publisher && m_publisher == publisher)) return;
      state = StateForPublisherStatus(status, m_state.load(std::memory_order_acquire));
      m_state.store(state, std::memory_order_release);
    }
    BroadcastState(state);
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(m_tag, "OnPublisherStatusChanged exception", e);
  }
}

void WiFiDirect::OnConnectionStatusChanged(const plat::WiFiDirectDevice& device) {
  try {
    {
      // A device that Stop closed has left the list; its late reports do nothing.
      std::lock_guard<std::mutex> lock(m_lock);
      if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) return;
    }
    std::int32_t status = static_cast<std::int32_t>(device.ConnectionStatus());
    std::int32_t next;
    {
      // Written only while the device is still listed, so that Stop's state 0 stays last.
      std::lock_guard<std::mutex> lock(m_lock);
      if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) return;
      next = StateForConnectionStatus(status, m_state.load(std::memory_order_acquire));
      m_state.store(next, std::memory_order_release);
    }
    BroadcastState(next);
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(m_tag, "OnConnectionStatusChanged exception", e);
  }
}

// ------------------------------------------------------------------------------------------
// Connection requests

void WiFiDirect::OnListenerConnectionRequested(
    const plat::WiFiDirectConnectionListener& listener,
    const plat::WiFiDirectConnectionRequestedEventArgs& args) {
  // A request the listener reported just before Stop removed it is not answered.
  if (!IsListening(listener)) return;
  ConnectRequester(args, listener);
}

fire_and_forget WiFiDirect::ConnectRequester(plat::WiFiDirectConnectionRequestedEventArgs args,
                                             plat::WiFiDirectConnectionListener listener) {
  auto strong = shared_from_this();
  // Each step goes on only while the run of `listener` does: after a Stop, nothing of this
  // operation reaches the host, its failures included.
  try {
    plat::Sleep(kRequestPauseMs);
    if (!IsListening(listener)) co_return;
    plat::WiFiDirectConnectionRequest request = args.GetConnectionRequest();
    plat::DeviceInformation requester = request.DeviceInformation();
    plat::WiFiDirectConnectionParameters parameters;
    parameters.GroupOwnerIntent(kGroupOwnerIntent);
    const std::u16string id = requester.Id();
    const std::string name = ToUtf8(requester.Name());

    auto lookup = getAepSelectorAsync(id, listener);
    plat::DeviceInformationCollection collection = co_await lookup;
    if (!IsListening(listener)) co_return;
    int aep = collection && collection.Size() > 0 ? 1 : 0;
    NLOG(kDebug, m_tag, "Connect to %s, id:%s, aep:%d", name.c_str(), ToUtf8(id).c_str(), aep);

    plat::WiFiDirectDevice device;
    try {
      auto connect = plat::WiFiDirectDevice::FromIdAsync(id, parameters);
      device = co_await connect;
      if (!device && aep == 1 && IsListening(listener)) {
        // A pairing left from an earlier connection can make the phone refuse: remove the
        // stale association endpoint pairings and try once more.
        auto unpair = AepUnpairedAsync(collection, listener);
        co_await unpair;
        if (IsListening(listener)) {
          auto retry = plat::WiFiDirectDevice::FromIdAsync(id, parameters);
          device = co_await retry;
        }
      }
      if (!device) {
        if (IsListening(listener)) NLOG(kWarning, m_tag, "Connect to %s fail", name.c_str());
      } else {
        std::weak_ptr<WiFiDirect> weak = weak_from_this();
        device.ConnectionStatusChanged([weak](const plat::WiFiDirectDevice& sender, std::nullptr_t) {
          try {
            if (auto self = weak.lock()) self->OnConnectionStatusChanged(sender);
          } catch (...) {
          }
        });
        int status = static_cast<int>(device.ConnectionStatus());
        const std::string deviceId = ToUtf8(device.DeviceId());
        bool kept;
        {
          // The device joins the list and the state becomes 2 at once, and only while the run
          // goes on: a device listed here is Stop's to close, and Stop's state 0 stays last.
          std::lock_guard<std::mutex> lock(m_lock);
          kept = m_listener && m_listener == listener;
          if (kept) {
            m_devices.push_back(device);
            m_state.store(kWiFiDirectConnected, std::memory_order_release);
          }
        }
        if (!kept) {
          // Connected after the stop: the connection ends again.
          plat::WiFiDirectDevice late = std::exchange(device, plat::WiFiDirectDevice());
          late.Close();
          co_return;
        }
        NLOG(kDebug, m_tag, "Connect to %s, id:%s, Status:%d", name.c_str(), deviceId.c_str(),
             status);
        BroadcastState(kWiFiDirectConnected);
      }
    } catch (const plat::hresult_error& e) {
      if (IsListening(listener)) {
        NLOG_HRESULT(m_tag, "Wifi direct connect exception", e);
      } else if (device) {
        // A device of a stopped run that failed half-way is not left open.
        try {
          device.Close();
        } catch (const plat::hresult_error&) {
        }
      }
    }
  } catch (const plat::hresult_error& e) {
    if (IsListening(listener)) NLOG_HRESULT(m_tag, "OnListenerConnectionRequested exception", e);
  }
}

plat::IAsyncOperation<plat::DeviceInformationCollection> WiFiDirect::getAepSelectorAsync(
    std::u16string deviceId, plat::WiFiDirectConnectionListener listener) {
  auto strong = shared_from_this();
  plat::DeviceInformationCollection collection;
  bool failed = false;
  std::string context;
  try {
    std::vector<std::u16string> properties{kAepAddressProperty};
    auto lookup = plat::DeviceInformation::CreateFromIdAsync(deviceId, properties);
    plat::DeviceInformation info = co_await lookup;
    // A stopped run looks nothing more up.
    if (IsListening(listener)) {
      std::u16string address = info.Properties().Lookup(kAepAddressProperty).AsText();
      std::u16string selector = AepSelector(address);
      // Association endpoints: only they carry the System.Devices.Aep properties, so a
      // lookup of any other kind would find nothing.
      std::vector<std::u16string> none;
      auto find = plat::DeviceInformation::FindAllAsync(
          selector, none, plat::DeviceInformationKind::AssociationEndpoint);
      collection = co_await find;
    }
  } catch (const plat::hresult_error& e) {
    if (IsListening(listener)) {
      // The id is part of the context text, which is never used as a format.
      context = "getAepSelectorAsync. deviceId:" + ToUtf8(deviceId);
      NLOG_HRESULT(m_tag, context.c_str(), e);
    }
    failed = true;
  }
  if (failed) collection = plat::DeviceInformationCollection();
  co_return collection;
}

plat::IAsyncOperation<bool> WiFiDirect::AepUnpairedAsync(
    plat::DeviceInformationCollection collection, plat::WiFiDirectConnectionListener listener) {
  auto strong = shared_from_this();
  bool result = false;
  try {
    NLOG(kDebug, m_tag, "aepDeviceCollection size:%d", static_cast<int>(collection.Size()));
    for (const plat::DeviceInformation& device : collection) {
      // A stopped run unpairs nothing more and says nothing more.
      if (!IsListening(listener)) break;
      const std::string name = ToUtf8(device.Name());
      NLOG(kDebug, m_tag, "AepUnpairedAsync %s, id:%s, IsEnabled:%d, IsDefault:%d", name.c_str(),
           ToUtf8(device.Id()).c_str(), device.IsEnabled() ? 1 : 0, device.IsDefault() ? 1 : 0);
      plat::DeviceInformationPairing pairing = device.Pairing();
      if (!pairing) {
        NLOG(kDebug, m_tag, "AepUnpairedAsync %s, Pairing is null.", name.c_str());
        continue;
      }
      auto unpair = pairing.UnpairAsync();
      plat::DeviceUnpairingResult unpaired = co_await unpair;
      if (!IsListening(listener)) break;
      int status = static_cast<int>(unpaired.Status());
      NLOG(kDebug, m_tag, "AepUnpairedAsync %s result:%d", name.c_str(), status);
      if (status == static_cast<int>(plat::DeviceUnpairingResultStatus::Unpaired) ||
          status == static_cast<int>(plat::DeviceUnpairingResultStatus::AlreadyUnpaired)) {
        result = true;
      }
    }
  } catch (const plat::hresult_error& e) {
    if (IsListening(listener)) NLOG_HRESULT(m_tag, "AepUnpairedAsync error", e);
  }
  co_return result;
}

}  // namespace nativeapi
