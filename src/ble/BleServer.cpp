// The GATT server of the link service: publication, advertising, subscribed phones, their
// writes and notifications to them.
#include "ble/BleServer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "ble/LinkService.h"
#include "core/Log.h"
#include "core/NativeContext.h"
#include "core/Utf.h"

namespace nativeapi {

namespace {

using plat::BluetoothError;
using plat::GattCharacteristicProperties;

constexpr std::int64_t kMessageSendLimit = kOneSecond;      // a send on "message"
constexpr std::int64_t kSendLimit = 15 * kOneSecond;        // every other send

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

std::u16string DeviceIdOf(const plat::GattSubscribedClient& client) {
  return client.Session().DeviceId().Id();
}

// Completes a write request's deferral when the write operation ends, on every path: also
// after a platform failure, so that the phone's request never stays open.
class DeferralCompleter {
 public:
  DeferralCompleter() = default;
  DeferralCompleter(const DeferralCompleter&) = delete;
  DeferralCompleter& operator=(const DeferralCompleter&) = delete;
  ~DeferralCompleter() {
    if (!deferral_) return;
    try {
      deferral_.Complete();
    } catch (const plat::hresult_error& e) {
      NLOG_HRESULT(kTagBle, "Respond Exception", e);
    } catch (...) {
    }
  }
  void Set(plat::Deferral deferral) { deferral_ = std::move(deferral); }

 private:
  plat::Deferral deferral_;
};

}  // namespace

std::uint64_t BleAddressFromDeviceId(std::u16string_view deviceId) {
  constexpr std::size_t kTail = 17;
  if (deviceId.size() > kTail) deviceId = deviceId.substr(deviceId.size() - kTail);
  std::uint64_t value = 0;
  for (char16_t c : deviceId) {
    int digit = HexDigit(c);
    if (digit < 0) continue;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

plat::GattServiceProvider BleServer::Provider() const {
  std::lock_guard<std::mutex> lock(m_objectsLock);
  return provider;
}

plat::GattLocalCharacteristic BleServer::Channel() const {
  std::lock_guard<std::mutex> lock(m_objectsLock);
  return channel;
}

plat::GattLocalCharacteristic BleServer::Message() const {
  std::lock_guard<std::mutex> lock(m_objectsLock);
  return message;
}

bool BleServer::StillCurrent(std::uint64_t generation) const {
  std::lock_guard<std::mutex> lock(m_objectsLock);
  return m_generation == generation;
}

std::map<std::uint64_t, std::u16string> BleServer::Clients() const {
  std::lock_guard<std::mutex> lock(m_clientsLock);
  return clients;
}

// ---- Publication and advertising ---------------------------------------------------------

fire_and_forget BleServer::StartAdvertise(const std::uint8_t* data, std::uint32_t length) {
  auto strong = shared_from_this();
  NLOG(kInfo, kTagBle, "StartAdvertise");
  // The private buffer holds 128 bytes: refuse what does not fit rather than advertise a
  // part of it, and never read a null buffer.
  if (length > kMaxAdvertisementData) {
    NLOG(kWarning, kTagBle, "advertise data too long:%u, at most %u bytes", length,
         kMaxAdvertisementData);
    co_return;
  }
  if (!data && length != 0) {
    NLOG(kWarning, kTagBle, "advertise data is null, length:%u", length);
    co_return;
  }
  std::array<std::uint8_t, kMaxAdvertisementData> buffer{};
  if (length != 0) std::memcpy(buffer.data(), data, length);

  // A Stop that comes while this run waits on the platform wins: the run releases what it
  // built and starts nothing.
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(m_objectsLock);
    generation = m_generation;
  }
  // Set while the service is being built: a failure then releases the half-built service, so
  // that the next StartAdvertise builds it whole.
  bool building = false;
  try {
    plat::GattServiceProvider current = Provider();
    if (!current) {
      NLOG(kDebug, kTagBle, "Create gatt service");
      auto createOp = plat::GattServiceProvider::CreateAsync(LinkUuid(kLinkServiceUuid));
      plat::GattServiceProviderResult created = co_await createOp;
      NLOG(kDebug, kTagBle, "Create gatt service(%X) provider  result:%d",
           static_cast<unsigned>(kLinkServiceUuid), static_cast<int>(created.Error()));
      if (created.Error() != BluetoothError::Success) co_return;

      // Stopped meanwhile: the new provider is dropped unused.
      if (!StillCurrent(generation)) co_return;
      current = created.ServiceProvider();
      std::weak_ptr<BleServer> weak = weak_from_this();
      KeepResident();
      plat::event_token statusToken = current.AdvertisementStatusChanged(
          [weak](const plat::GattServiceProvider& sender,
                 const plat::GattServiceProviderAdvertisementStatusChangedEventArgs& args) {
            if (auto self = weak.lock()) self->OnAdvertisementStatusChanged(sender, args);
          });
      bool stored = false;
      {
        std::lock_guard<std::mutex> lock(m_objectsLock);
        if (m_generation == generation) {
          provider = current;
          m_statusToken = statusToken;
          stored = true;
        }
      }
      if (!stored) {
        current.AdvertisementStatusChanged(statusToken);
        co_return;
      }
      building = true;

      plat::GattLocalService service = current.Service();
      plat::GattLocalCharacteristicParameters channelParameters;
      channelParameters.CharacteristicProperties(GattCharacteristicProperties::Write |
                                                 GattCharacteristicProperties::Indicate);
      channelParameters.WriteProtectionLevel(plat::GattProtectionLevel::Plain);
      auto channelOp = service.CreateCharacteristicAsync(LinkUuid(kChannelUuid), channelParameters);
      plat::GattLocalCharacteristicResult channelResult = co_await channelOp;
      NLOG(kDebug, kTagBle, "Create gatt channel result:%d", static_cast<int>(channelResult.Error()));
      if (channelResult.Error() != BluetoothError::Success) {
        ReleaseService(false, generation);
        NLOG(kWarning, kTagBle, "gatt service incomplete, released");
        co_return;
      }
      if (!Attach(channelResult.Characteristic(), true, generation)) co_return;

      plat::GattLocalCharacteristicParameters messageParameters;
      messageParameters.CharacteristicProperties(GattCharacteristicProperties::WriteWithoutResponse |
                                                 GattCharacteristicProperties::Notify);
      messageParameters.WriteProtectionLevel(plat::GattProtectionLevel::Plain);
      auto messageOp = service.CreateCharacteristicAsync(LinkUuid(kMessageUuid), messageParameters);
      plat::GattLocalCharacteristicResult messageResult = co_await messageOp;
      NLOG(kDebug, kTagBle, "Create gatt message result:%d", static_cast<int>(messageResult.Error()));
      if (messageResult.Error() != BluetoothError::Success) {
        ReleaseService(false, generation);
        NLOG(kWarning, kTagBle, "gatt service incomplete, released");
        co_return;
      }
      if (!Attach(messageResult.Characteristic(), false, generation)) co_return;
      building = false;
    }
    if (!StillCurrent(generation)) co_return;

    plat::GattServiceProviderAdvertisingParameters parameters;
    parameters.IsConnectable(true);
    parameters.IsDiscoverable(true);
    plat::DataWriter writer;
    writer.ByteOrder(plat::ByteOrder::LittleEndian);
    writer.WriteBytes(buffer.data(), length);
    parameters.ServiceData(writer.DetachBuffer());
    current.StartAdvertising(parameters);
    if (!StillCurrent(generation)) {
      // Stop came while advertising was being started: it is the last word.
      current.StopAdvertising();
      co_return;
    }
    NLOG(kDebug, kTagBle, "StartAdvertise done!");
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "StartAdvertise Exception");
    if (building) {
      try {
        ReleaseService(false, generation);
      } catch (...) {
        // The objects have left the fields already; a handler that stays registered on them
        // holds only a weak reference and ignores what is no longer ours.
      }
      NLOG(kWarning, kTagBle, "gatt service incomplete, released");
    }
  }
}

bool BleServer::Attach(const plat::GattLocalCharacteristic& characteristic, bool isChannel,
                       std::uint64_t generation) {
  // The handlers go on before the characteristic is stored: until then they ignore its
  // events, which are not ours yet.
  std::weak_ptr<BleServer> weak = weak_from_this();
  KeepResident();
  plat::event_token writeToken = characteristic.WriteRequested(
      [weak](const plat::GattLocalCharacteristic& sender, const plat::GattWriteRequestedEventArgs& args) {
        auto self = weak.lock();
        if (!self) return;
        try {
          self->OnWriteRequested(sender, args);
        } catch (...) {
          // The operation could not even start (no memory for it): nothing may reach the
          // platform's thread.
          NLOG_CAUGHT(kTagBle, "Respond Exception");
        }
      });
  plat::event_token subscribeToken;
  try {
    subscribeToken = characteristic.SubscribedClientsChanged(
        [weak](const plat::GattLocalCharacteristic& sender,
               const plat::GattSubscribedClientsChangedEventArgs& args) {
          if (auto self = weak.lock()) self->OnSubscribedClientsChanged(sender, args);
        });
  } catch (...) {
    characteristic.WriteRequested(writeToken);
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(m_objectsLock);
    if (m_generation == generation) {
      (isChannel ? channel : message) = characteristic;
      (isChannel ? m_channelWriteToken : m_messageWriteToken) = writeToken;
      (isChannel ? m_channelSubscribeToken : m_messageSubscribeToken) = subscribeToken;
      return true;
    }
  }
  characteristic.WriteRequested(writeToken);
  characteristic.SubscribedClientsChanged(subscribeToken);
  return false;
}

void BleServer::OnAdvertisementStatusChanged(
    const plat::GattServiceProvider& sender,
    const plat::GattServiceProviderAdvertisementStatusChangedEventArgs& args) {
  try {
    // A provider that was replaced or released may still deliver a status; it is not ours.
    if (!sender || !(sender == Provider())) return;
    int status = static_cast<int>(args.Status());
    NLOG(kInfo, kTagBle, "Provider Status: %d", status);
    Broadcast("ble_adv_state_changed_action", 128, "{\"state\":%d}", status);
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "Provider Status Exception");
  }
}

void BleServer::StopAdvertise() {
  NLOG(kDebug, kTagBle, "StopAdvertise");
  try {
    plat::GattServiceProvider current = Provider();
    if (current &&
        current.AdvertisementStatus() != plat::GattServiceProviderAdvertisementStatus::Stopped) {
      current.StopAdvertising();
    }
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "StopAdvertise exception", e);
    return;
  }
  NLOG(kDebug, kTagBle, "StopAdvertise done");
}

void BleServer::ReleaseService(bool log, std::uint64_t generation) {
  // The objects leave the fields first, all together: whatever happens while their handlers
  // are removed, the server is no longer published and the next StartAdvertise builds anew.
  plat::GattLocalCharacteristic oldMessage, oldChannel;
  plat::GattServiceProvider oldProvider;
  plat::event_token messageWrite, messageSubscribe, channelWrite, channelSubscribe, status;
  {
    std::lock_guard<std::mutex> lock(m_objectsLock);
    // A half-built service is released only by the run that built it, and only while it is
    // still the current one.
    if (generation != kAnyGeneration && generation != m_generation) return;
    if (generation == kAnyGeneration) ++m_generation;
    oldMessage = std::exchange(message, {});
    oldChannel = std::exchange(channel, {});
    oldProvider = std::exchange(provider, {});
    messageWrite = std::exchange(m_messageWriteToken, {});
    messageSubscribe = std::exchange(m_messageSubscribeToken, {});
    channelWrite = std::exchange(m_channelWriteToken, {});
    channelSubscribe = std::exchange(m_channelSubscribeToken, {});
    status = std::exchange(m_statusToken, {});
  }
  {
    // Nobody is subscribed to a service that is gone.
    std::lock_guard<std::mutex> lock(m_clientsLock);
    m_channelSubscribers.clear();
    m_messageSubscribers.clear();
  }
  if (oldMessage) {
    if (messageWrite) oldMessage.WriteRequested(messageWrite);
    if (messageSubscribe) oldMessage.SubscribedClientsChanged(messageSubscribe);
    oldMessage = {};
    if (log) NLOG(kDebug, kTagBle, "message stop done");
  }
  if (oldChannel) {
    if (channelWrite) oldChannel.WriteRequested(channelWrite);
    if (channelSubscribe) oldChannel.SubscribedClientsChanged(channelSubscribe);
    oldChannel = {};
    if (log) NLOG(kDebug, kTagBle, "channel stop done");
  }
  if (oldProvider) {
    if (status) oldProvider.AdvertisementStatusChanged(status);
    oldProvider = {};
    if (log) NLOG(kDebug, kTagBle, "provider stop done");
  }
}

void BleServer::Stop() {
  NLOG(kDebug, kTagBle, "Stop");
  try {
    ReleaseService(true, kAnyGeneration);
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "Stop exception");
    return;
  }
  NLOG(kDebug, kTagBle, "Stop done");
}

// ---- Subscribed phones -------------------------------------------------------------------

void BleServer::OnSubscribedClientsChanged(const plat::GattLocalCharacteristic& sender,
                                           const plat::GattSubscribedClientsChangedEventArgs&) {
  {
    std::lock_guard<std::mutex> lock(m_objectsLock);
    // A characteristic of a released service may still deliver a change; it is not ours,
    // and its empty subscriber list must not read as "every phone left".
    if (!sender || !(sender == channel || sender == message)) return;
  }
  try {
    NLOG(kInfo, kTagBle, "%X subcribed size: %d", static_cast<unsigned>(sender.Uuid().Data1),
         static_cast<int>(sender.SubscribedClients().size()));
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "SubscribedClientsChanged Exception");
    return;
  }
  // Changes arrive on several platform threads at once. One of them at a time reads the
  // subscribers and applies the difference; a change that arrives meanwhile makes it read
  // once more, so the last read always follows the last change and a stale list is never
  // applied over a newer one.
  {
    std::lock_guard<std::mutex> lock(m_clientsLock);
    if (m_diffRunning) {
      m_diffAgain = true;
      return;
    }
    m_diffRunning = true;
  }
  try {
    ApplySubscriberChanges();
  } catch (...) {
    // Out of memory while building the difference: give the next change a fresh start rather
    // than ignoring every change from now on.
    NLOG_CAUGHT(kTagBle, "SubscribedClientsChanged Exception");
    std::lock_guard<std::mutex> lock(m_clientsLock);
    m_diffRunning = false;
    m_diffAgain = false;
  }
  DeliverStateEvents();
}

void BleServer::ApplySubscriberChanges() {
  // The subscribers of one characteristic, by address, in the platform's order.
  auto read = [](const plat::GattLocalCharacteristic& characteristic, SubscriberIndex& index) {
    if (!characteristic) return;
    for (const auto& subscriber : characteristic.SubscribedClients()) {
      std::u16string id = DeviceIdOf(subscriber);
      index[BleAddressFromDeviceId(id)].push_back(Subscriber{std::move(id), subscriber});
    }
  };
  for (;;) {
    // Who counts is always decided by "channel", whichever characteristic changed.
    SubscriberIndex channelNow;
    SubscriberIndex messageNow;
    try {
      read(Channel(), channelNow);
      read(Message(), messageNow);
    } catch (const plat::hresult_error& e) {
      NLOG_HRESULT(kTagBle, "SubscribedClientsChanged Exception", e);
      std::lock_guard<std::mutex> lock(m_clientsLock);
      m_diffRunning = false;
      m_diffAgain = false;
      break;
    }
    // Ascending address order; a later subscriber with the same address stands for it.
    std::map<std::uint64_t, const std::u16string*> current;
    for (const auto& [address, subscribers] : channelNow) {
      current[address] = &subscribers.back().deviceId;
    }
    std::lock_guard<std::mutex> lock(m_clientsLock);
    for (auto it = clients.begin(); it != clients.end();) {
      if (current.count(it->first) == 0) {
        m_pendingEvents.push_back({it->first, 0});
        m_announced.erase(it->first);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [address, id] : current) {
      // A phone that wrote before it subscribed is known already, but its subscription is
      // still news to the host.
      if (clients.emplace(address, *id).second || m_announced.count(address) == 0) {
        m_announced.insert(address);
        m_pendingEvents.push_back({address, 1});
      }
    }
    m_channelSubscribers.swap(channelNow);
    m_messageSubscribers.swap(messageNow);
    if (!m_diffAgain) {
      m_diffRunning = false;
      break;
    }
    m_diffAgain = false;
  }
}

void BleServer::DeliverStateEvents() {
  {
    std::lock_guard<std::mutex> lock(m_clientsLock);
    if (m_deliveringEvents) return;  // the thread that delivers takes ours along, in order
    m_deliveringEvents = true;
  }
  for (;;) {
    std::deque<StateEvent> batch;
    {
      std::lock_guard<std::mutex> lock(m_clientsLock);
      if (m_pendingEvents.empty()) {
        m_deliveringEvents = false;
        return;
      }
      batch.swap(m_pendingEvents);
    }
    for (const auto& e : batch) {
      Broadcast("ble_device_state_changed", 128, "{\"bleAddr\":%llu,\"role\":%d,\"state\":%d}",
                static_cast<unsigned long long>(e.address), 1, e.state);
    }
  }
}

bool BleServer::IsConnected(std::uint64_t address) {
  bool connected = false;
  if (Channel()) {
    std::lock_guard<std::mutex> lock(m_clientsLock);
    auto known = clients.find(address);
    auto subscribed = m_channelSubscribers.find(address);
    if (known != clients.end() && subscribed != m_channelSubscribers.end()) {
      for (const auto& subscriber : subscribed->second) {
        if (subscriber.deviceId == known->second) {
          connected = true;
          break;
        }
      }
    }
  }
  if (connected) {
    NLOG(kDebug, kTagBle, "bleAddr:%llX is connected", static_cast<unsigned long long>(address));
  } else {
    NLOG(kDebug, kTagBle, "bleAddr:%llX is disconnected", static_cast<unsigned long long>(address));
  }
  return connected;
}

void BleServer::Disconnect(std::uint64_t address) {
  NLOG(kDebug, kTagBle, "Disconnect, bleAddr:%llX", static_cast<unsigned long long>(address));
  std::lock_guard<std::mutex> lock(m_clientsLock);
  clients.erase(address);
  m_announced.erase(address);
}

void BleServer::DisconnectAll() {
  NLOG(kDebug, kTagBle, "disconnect all");
  std::lock_guard<std::mutex> lock(m_clientsLock);
  clients.clear();
  m_announced.clear();
}

// ---- Writes from phones ------------------------------------------------------------------

fire_and_forget BleServer::OnWriteRequested(plat::GattLocalCharacteristic characteristic,
                                            plat::GattWriteRequestedEventArgs args) {
  auto strong = shared_from_this();
  DeferralCompleter completer;  // declared first: it completes the request last
  try {
    completer.Set(args.GetDeferral());
    plat::guid uuid = characteristic.Uuid();
    NLOG(kDebug, kTagBle, "receive begin. uuid:%X, ", static_cast<unsigned>(uuid.Data1));
    auto requestOp = args.GetRequestAsync();
    plat::GattWriteRequest request = co_await requestOp;
    if (request) {
      std::u16string deviceId = args.Session().DeviceId().Id();
      std::string deviceIdText = ToUtf8(deviceId);
      NLOG(kDebug, kTagBle, "bleId:%s", deviceIdText.c_str());
      std::uint64_t address = BleAddressFromDeviceId(deviceId);
      NLOG(kDebug, kTagBle, "bleAddr: %llX", static_cast<unsigned long long>(address));
      {
        std::lock_guard<std::mutex> lock(m_clientsLock);
        clients[address] = std::move(deviceId);
      }
      // The value's buffer is the platform's; it lives as long as `value`, past the callback.
      // A "channel" write is acknowledged before its value is read, so a failing read still
      // leaves the phone's write answered.
      if (uuid == LinkUuid(kChannelUuid)) {
        request.Respond();
        NLOG(kDebug, kTagBle, "receive end");
        plat::IBuffer value = request.Value();
        InvokeRawData(address, kChannelUuid, value.data(), value.Length());
      } else if (uuid == LinkUuid(kMessageUuid)) {
        NLOG(kDebug, kTagBle, "receive data end");
        plat::IBuffer value = request.Value();
        InvokeRawData(address, kMessageUuid, value.data(), value.Length());
      }
    }
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "Respond Exception");
  }
}

// ---- Sending -----------------------------------------------------------------------------

bool BleServer::AcceptSendData(const std::uint8_t* data, std::uint32_t length) {
  if (length > kMaxAttributeValue) {
    NLOG(kWarning, kTagBle, "send data too long:%u, at most %u bytes", length, kMaxAttributeValue);
    return false;
  }
  if (!data && length != 0) {
    NLOG(kWarning, kTagBle, "send data is null, length:%u", length);
    return false;
  }
  return true;
}

plat::IAsyncOperation<std::int32_t> BleServer::Send(std::uint64_t address, std::uint16_t id,
                                                    const void* data, std::int32_t length) {
  auto strong = shared_from_this();
  // The caller's buffer lives only for the export call, which may give up waiting before
  // this operation ends: copy it now, before any suspension, and send from the copy.
  if (length < 0 || static_cast<std::uint32_t>(length) > kMaxAttributeValue ||
      (!data && length != 0)) {
    co_return static_cast<std::int32_t>(kBleNotDone);
  }
  std::array<std::uint8_t, kMaxAttributeValue> buffer{};
  std::uint32_t count = static_cast<std::uint32_t>(length);
  if (count != 0) std::memcpy(buffer.data(), data, count);

  plat::GattLocalCharacteristic target;
  {
    std::lock_guard<std::mutex> lock(m_objectsLock);
    if (id == kChannelUuid) target = channel;
    if (id == kMessageUuid) target = message;
  }
  if (!target) {
    NLOG(kWarning, kTagBle, "characteristic is null");
    co_return static_cast<std::int32_t>(kBleNotDone);
  }
  // The current subscribers of the chosen characteristic with the stored device id, in the
  // platform's order: found by the phone's address.
  std::vector<plat::GattSubscribedClient> subscribers;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(m_clientsLock);
    auto it = clients.find(address);
    if (it != clients.end()) {
      known = true;
      const SubscriberIndex& index = id == kChannelUuid ? m_channelSubscribers : m_messageSubscribers;
      auto found = index.find(address);
      if (found != index.end()) {
        for (const auto& subscriber : found->second) {
          if (subscriber.deviceId == it->second) subscribers.push_back(subscriber.client);
        }
      }
    }
  }
  if (!known) {
    NLOG(kWarning, kTagBle, "can not find ble addr:%llX", static_cast<unsigned long long>(address));
    co_return static_cast<std::int32_t>(kBleNotDone);
  }
  try {
    for (const auto& subscriber : subscribers) {
      NLOG(kDebug, kTagBle, "Send msg to client");
      plat::DataWriter writer;
      writer.WriteBytes(buffer.data(), count);
      auto notifyOp = target.NotifyValueForSubscribedClientAsync(writer.DetachBuffer(), subscriber);
      plat::GattClientNotificationResult result = co_await notifyOp;
      NLOG(kDebug, kTagBle, "Send msg to client. result:%d", static_cast<int>(result.Status()));
      if (result.Status() == plat::GattCommunicationStatus::Success) {
        co_return static_cast<std::int32_t>(kBleOk);
      }
    }
  } catch (...) {
    // Never 0: the host reads 0 as "the phone has the bytes".
    NLOG_CAUGHT(kTagBle, "Send Exception");
    co_return static_cast<std::int32_t>(kBleNotDone);
  }
  NLOG(kWarning, kTagBle, "can not find client:%llX", static_cast<unsigned long long>(address));
  co_return static_cast<std::int32_t>(kBleNotDone);
}

std::uint32_t BleServer::SendAndWait(std::uint64_t address, std::uint16_t id,
                                     const std::uint8_t* data, std::uint32_t length) {
  auto op = Send(address, id, data, static_cast<std::int32_t>(length));
  std::int64_t limit = id == kMessageUuid ? kMessageSendLimit : kSendLimit;
  if (wait_for(op, limit) != plat::AsyncStatus::Completed) return kBleTimeout;
  return static_cast<std::uint32_t>(op.GetResults());
}

}  // namespace nativeapi
