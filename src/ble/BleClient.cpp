// The BLE GATT client and the client registry.
#include "ble/BleClient.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "ble/LinkService.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "plat/Foundation.h"

namespace nativeapi {

namespace {

constexpr std::int64_t kConnectLimit = 150000000;  // 15 s
constexpr std::int64_t kSendLimit = 150000000;     // 15 s, whatever the id
constexpr std::int64_t kDisconnectLimit = 5000 * 10000LL;  // 5000 ms
constexpr std::uint32_t kSendBufferSize = 512;

// The client registry. Never destroyed: the unload stop runs after the C++ statics of the
// library are gone. It lives in static storage, so that nothing of it is left on the heap
// when the library is unloaded with an empty registry.
// A setup still running, shared by every ble_connect waiting for it. `done` is signalled
// when the setup's operation has ended, with its status and result recorded first.
struct Setup {
  std::shared_ptr<BleClient> client;
  plat::HANDLE done = nullptr;
  std::atomic<plat::AsyncStatus> status{plat::AsyncStatus::Started};
  std::atomic<std::int32_t> result{kBleNotDone};
  Setup() = default;
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;
  ~Setup() {
    if (done) plat::CloseHandle(done);
  }
};

// The state events of one phone, in the order of what caused them: a state 1 is queued when
// its client enters the registry, and a registered client's state 0 has its place reserved
// when the client leaves the registry, though it is sent only once its close has run. So a
// phone that is connected again while its old connection is still closing is reported as
// ended before it is reported as connected again.
struct PhoneEvent {
  int state;
  bool ready;              // false: the place of a state 0 whose close is still running
  const BleClient* owner;  // whose event it is
};

struct PhoneEvents {
  std::deque<PhoneEvent> queue;
  bool delivering = false;  // one thread at a time delivers, in order
};

struct ClientRegistry {
  std::mutex lock;
  std::map<std::uint64_t, std::shared_ptr<BleClient>> clients;  // guarded by lock
  std::map<std::uint64_t, std::shared_ptr<Setup>> setups;       // guarded by lock
  // Taken after `lock` when both are held, never before it.
  std::mutex eventsLock;
  std::map<std::uint64_t, PhoneEvents> events;  // guarded by eventsLock
};

class RegistryStorage {
 public:
  RegistryStorage() { new (storage_) ClientRegistry(); }
  ClientRegistry& get() { return *std::launder(reinterpret_cast<ClientRegistry*>(storage_)); }

 private:
  alignas(ClientRegistry) unsigned char storage_[sizeof(ClientRegistry)];
};

// Made empty when the library loads.
RegistryStorage g_registry;

ClientRegistry& Registry() { return g_registry.get(); }

const char* StatusText(plat::GattCommunicationStatus status) {
  switch (status) {
    case plat::GattCommunicationStatus::Success:
      return "Success";
    case plat::GattCommunicationStatus::Unreachable:
      return "Unreachable";
    case plat::GattCommunicationStatus::ProtocolError:
      return "ProtocolError";
    case plat::GattCommunicationStatus::AccessDenied:
      return "AccessDenied";
  }
  return "Unknown";
}

void BroadcastState(std::uint64_t address, int state) {
  Broadcast("ble_device_state_changed", 128, "{\"bleAddr\":%llu,\"role\":%d,\"state\":%d}",
            static_cast<unsigned long long>(address), 2, state);
}

// Takes the setup of `address` out of the map of running setups, if it is still `client`'s.
void ForgetSetupLocked(std::uint64_t address, const BleClient* client) {
  auto it = Registry().setups.find(address);
  if (it != Registry().setups.end() && it->second->client.get() == client) {
    Registry().setups.erase(it);
  }
}

}  // namespace

namespace {

// Delivers the ready events of `address` from the front of its queue, with no lock held,
// until the queue is empty or its front waits for a close.
void DeliverPhoneEvents(std::uint64_t address) {
  ClientRegistry& r = Registry();
  {
    std::lock_guard<std::mutex> lock(r.eventsLock);
    auto it = r.events.find(address);
    if (it == r.events.end() || it->second.delivering) return;
    it->second.delivering = true;
  }
  for (;;) {
    int state;
    {
      std::lock_guard<std::mutex> lock(r.eventsLock);
      auto it = r.events.find(address);
      PhoneEvents& phone = it->second;
      if (phone.queue.empty() || !phone.queue.front().ready) {
        phone.delivering = false;
        if (phone.queue.empty()) r.events.erase(it);
        return;
      }
      state = phone.queue.front().state;
      phone.queue.pop_front();
    }
    BroadcastState(address, state);
  }
}

// Removes and returns the entry of `address`. Whoever takes the entry out is the one that
// disconnects it; the place of its state 0 is reserved now.
std::shared_ptr<BleClient> TakeOut(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(Registry().lock);
  auto it = Registry().clients.find(address);
  if (it == Registry().clients.end()) return nullptr;
  it->second->ReserveEndLocked();  // first: should it fail, the entry stays where it was
  auto client = std::move(it->second);
  Registry().clients.erase(it);
  return client;
}

// Runs the client's Disconnect() and waits for it at most 5000 ms.
void BoundedDisconnect(const std::shared_ptr<BleClient>& client) {
  plat::IAsyncAction op;
  try {
    op = client->Disconnect();
  } catch (...) {
    client->DropEnd();  // the close could not even start
    throw;
  }
  if (wait_for(op, kDisconnectLimit) != plat::AsyncStatus::Completed) {
    NLOG(kDebug, kTagBle, "disconnect timeout");
  }
}

}  // namespace

BleClient::BleClient(std::uint64_t address) : m_address(address) {}

BleClient::~BleClient() = default;

bool BleClient::ClaimTimeout() {
  int expected = kOpen;
  if (m_claim.compare_exchange_strong(expected, kTimeoutWon, std::memory_order_acq_rel)) {
    // A step that never completes would keep the setup, and the phone's connection, open for
    // ever: cancelled, it fails, and the setup closes itself.
    CancelStep();
    return true;
  }
  return expected == kTimeoutWon;
}

bool BleClient::CanceledByTimeout(const plat::hresult_error& error) const {
  return error.code() == plat::HRESULT_CANCELED && TimedOut();
}

template <class T>
void BleClient::BeginStep(const plat::IAsyncOperation<T>& operation) {
  bool cancelNow;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelStep = [operation] { operation.Cancel(); };
    // The time-out may have come between two steps: this one is cancelled at once.
    cancelNow = TimedOut();
  }
  if (cancelNow) CancelStep();
}

void BleClient::EndStep() {
  std::function<void()> step;
  std::lock_guard<std::mutex> lock(m_lock);
  step.swap(m_cancelStep);  // destroyed after the unlock
}

void BleClient::CancelStep() {
  std::function<void()> cancel;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    cancel.swap(m_cancelStep);
  }
  if (!cancel) return;
  try {
    cancel();
  } catch (...) {
    // The operation finished meanwhile: nothing left to cancel.
  }
}

void BleClient::ReserveEndLocked() {
  const std::uint64_t address = Address();
  std::lock_guard<std::mutex> lock(Registry().eventsLock);
  if (m_endReserved) return;
  Registry().events[address].queue.push_back({0, false, this});
  m_endReserved = true;
}

void BleClient::DropEnd() {
  const std::uint64_t address = Address();
  {
    std::lock_guard<std::mutex> lock(Registry().eventsLock);
    auto it = Registry().events.find(address);
    if (!m_endReserved || it == Registry().events.end()) return;
    auto& queue = it->second.queue;
    for (auto slot = queue.begin(); slot != queue.end(); ++slot) {
      if (slot->owner == this && !slot->ready) {
        queue.erase(slot);
        break;
      }
    }
    m_endReserved = false;
  }
  DeliverPhoneEvents(address);
}

void BleClient::QueueStateLocked(int state) {
  std::lock_guard<std::mutex> lock(Registry().eventsLock);
  Registry().events[Address()].queue.push_back({state, true, this});
}

void BleClient::ReportEnd() {
  const std::uint64_t address = Address();
  {
    std::lock_guard<std::mutex> lock(Registry().eventsLock);
    bool filled = false;
    auto it = Registry().events.find(address);
    if (m_endReserved && it != Registry().events.end()) {
      for (auto& slot : it->second.queue) {
        if (slot.owner == this && !slot.ready) {
          slot.ready = true;
          filled = true;
          break;
        }
      }
    }
    // Not reserved: a client that was never registered, whose end nothing can overtake.
    if (!filled) Registry().events[address].queue.push_back({0, true, this});
    m_endReserved = false;
  }
  DeliverPhoneEvents(address);
}

std::int32_t BleClient::RegisterConnected() {
  const std::uint64_t address = Address();
  std::shared_ptr<BleClient> replaced;
  {
    std::lock_guard<std::mutex> lock(Registry().lock);
    // (The setup stays in the map of running setups until it has closed itself, so that no
    // other connection to the phone starts, and reports, before its end is reported.)
    if (m_lostUnregistered.load(std::memory_order_relaxed)) return kBleNotDone;
    // The end of the setup and ble_connect's time-out are decided here once.
    int expected = kOpen;
    if (!m_claim.compare_exchange_strong(expected, kSetupWon, std::memory_order_acq_rel)) {
      return kBleTimeout;
    }
    // Queued before the client becomes visible in the registry: whoever closes it from there
    // queues its state 0 after this state 1.
    QueueStateLocked(1);
    ForgetSetupLocked(address, this);
    auto& slot = Registry().clients[address];
    replaced = std::move(slot);
    slot = shared_from_this();
  }
  if (replaced) replaced->Release();
  return kBleOk;
}

plat::IAsyncOperation<std::int32_t> BleClient::Connect() {
  auto strong = shared_from_this();
  bool onWorker = true;
  try {
    co_await resume_background{};
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "connect Exception", e);
    onWorker = false;
  }
  if (!onWorker) co_return kBleNotDone;

  NLOG(kDebug, kTagBle, "connect to addr:%llX", static_cast<unsigned long long>(Address()));

  // A failed device step leaves nothing to close.
  auto deviceStep = ConnectDevice();
  std::int32_t result = co_await deviceStep;
  if (result != kBleOk) co_return TimedOut() ? kBleTimeout : result;

  if (!TimedOut()) {
    auto serviceStep = ConnectGattService();
    result = co_await serviceStep;
  }
  if (result == kBleOk && !TimedOut()) {
    auto characteristicsStep = ConnectCharacteristics();
    result = co_await characteristicsStep;
  }
  if (result == kBleOk) {
    // Registered and state 1 queued, unless the phone went away during the setup (it is not
    // up then) or ble_connect gave up waiting first.
    result = RegisterConnected();
  } else if (TimedOut()) {
    result = kBleTimeout;
  }
  if (result != kBleOk) {
    auto close = Disconnect();
    co_await close;
    co_return result;
  }
  DeliverPhoneEvents(Address());
  co_return kBleOk;
}

plat::IAsyncOperation<std::int32_t> BleClient::ConnectDevice() {
  auto strong = shared_from_this();
  const std::uint64_t address = Address();
  NLOG(kDebug, kTagBle, "Connect Ble Device. addr:%llX", static_cast<unsigned long long>(address));
  try {
    auto op = plat::BluetoothLEDevice::FromBluetoothAddressAsync(address);
    BeginStep(op);
    plat::BluetoothLEDevice device = co_await op;
    EndStep();
    if (!device) {
      NLOG(kWarning, kTagBle, "device is null");
      co_return kBleNotDone;
    }
    if (!device.DeviceInformation()) {
      NLOG(kWarning, kTagBle, "bldDeviceInfo is null");
      co_return kBleNotDone;
    }
    std::weak_ptr<BleClient> weak = strong;
    KeepResident();
    plat::event_token token = device.ConnectionStatusChanged(
        [weak](const plat::BluetoothLEDevice& sender, const std::nullptr_t&) {
          if (auto self = weak.lock()) self->OnConnectionStatusChanged(sender);
        });
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_statusToken = token;
      m_device = device;
    }
    co_return kBleOk;
  } catch (const plat::hresult_error& e) {
    if (!CanceledByTimeout(e)) NLOG_HRESULT(kTagBle, "connectGattService Exception", e);
  }
  co_return kBleNotDone;
}

plat::IAsyncOperation<std::int32_t> BleClient::ConnectGattService() {
  auto strong = shared_from_this();
  plat::BluetoothLEDevice device;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    device = m_device;
  }
  if (!device) {
    NLOG(kWarning, kTagBle, "device is null");
    co_return kBleNotDone;
  }
  NLOG(kDebug, kTagBle, "connect to gatt service(%X)", static_cast<unsigned>(kLinkServiceUuid));
  try {
    plat::guid uuid = LinkUuid(kLinkServiceUuid);
    auto op = device.GetGattServicesForUuidAsync(uuid, plat::BluetoothCacheMode::Uncached);
    BeginStep(op);
    plat::GattDeviceServicesResult result = co_await op;
    EndStep();
    if (result.Status() != plat::GattCommunicationStatus::Success || result.Services().empty()) {
      NLOG(kWarning, kTagBle, "connect to ble gatt false. status:%s, size:%d",
           StatusText(result.Status()), static_cast<int>(result.Services().size()));
      co_return kBleNotDone;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_gattService = result.Services().front();
  } catch (const plat::hresult_error& e) {
    if (!CanceledByTimeout(e)) NLOG_HRESULT(kTagBle, "connectGattService Exception", e);
    co_return kBleNotDone;
  }
  co_return kBleOk;
}

plat::event_token BleClient::RegisterValueChanged(const plat::GattCharacteristic& characteristic) {
  std::weak_ptr<BleClient> weak = weak_from_this();
  KeepResident();
  return characteristic.ValueChanged(
      [weak](const plat::GattCharacteristic&, const plat::GattValueChangedEventArgs& args) {
        if (auto self = weak.lock()) self->OnValueChanged(args);
      });
}

plat::IAsyncOperation<std::int32_t> BleClient::ConnectCharacteristics() {
  using plat::GattClientCharacteristicConfigurationDescriptorValue;
  auto strong = shared_from_this();
  plat::GattDeviceService service;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    service = m_gattService;
  }
  if (!service) {
    NLOG(kWarning, kTagBle, "gatt service is null");
    co_return kBleNotDone;
  }
  NLOG(kDebug, kTagBle, "connectCharacteristics");
  try {
    auto op = service.GetCharacteristicsAsync(plat::BluetoothCacheMode::Uncached);
    BeginStep(op);
    plat::GattCharacteristicsResult result = co_await op;
    EndStep();
    if (result.Status() != plat::GattCommunicationStatus::Success ||
        result.Characteristics().empty()) {
      NLOG(kWarning, kTagBle, "connect to Characteristics false. result:%s, size:%d",
           StatusText(result.Status()), static_cast<int>(result.Characteristics().size()));
      co_return kBleNotDone;
    }

    const plat::guid channelUuid = LinkUuid(kChannelUuid);
    const plat::guid messageUuid = LinkUuid(kMessageUuid);
    plat::GattCharacteristic channel;
    plat::GattCharacteristic message;
    for (const auto& characteristic : result.Characteristics()) {
      plat::guid uuid = characteristic.Uuid();
      if (!channel && uuid == channelUuid) channel = characteristic;
      if (!message && uuid == messageUuid) message = characteristic;
    }
    if (!channel) {
      NLOG(kWarning, kTagBle, "channel not found!");
      co_return kBleNotDone;
    }

    // A configuration that could not be written leaves its characteristic unused.
    NLOG(kDebug, kTagBle, "channel write cccd");
    bool channelSubscribed = false;
    try {
      auto write = channel.WriteClientCharacteristicConfigurationDescriptorAsync(
          GattClientCharacteristicConfigurationDescriptorValue::Indicate);
      BeginStep(write);
      plat::GattCommunicationStatus status = co_await write;
      EndStep();
      NLOG(kDebug, kTagBle, "channel write cccd result:%s", StatusText(status));
      channelSubscribed = status == plat::GattCommunicationStatus::Success;
    } catch (const plat::hresult_error& e) {
      if (!CanceledByTimeout(e)) {
        NLOG(kWarning, kTagBle, "write cccdValue exception: %s", ToUtf8(e.message()).c_str());
      }
    }
    if (channelSubscribed) {
      plat::event_token token = RegisterValueChanged(channel);
      std::lock_guard<std::mutex> lock(m_lock);
      m_channelToken = token;
      m_channel = channel;
    }

    if (!message) {
      NLOG(kWarning, kTagBle, "message not found!");
      co_return kBleOk;
    }
    if (TimedOut()) co_return kBleTimeout;
    NLOG(kDebug, kTagBle, "message write cccd");
    bool messageSubscribed = false;
    try {
      auto write = message.WriteClientCharacteristicConfigurationDescriptorAsync(
          GattClientCharacteristicConfigurationDescriptorValue::Notify);
      BeginStep(write);
      plat::GattCommunicationStatus status = co_await write;
      EndStep();
      NLOG(kDebug, kTagBle, "message write cccd result:%s", StatusText(status));
      messageSubscribed = status == plat::GattCommunicationStatus::Success;
    } catch (const plat::hresult_error& e) {
      if (!CanceledByTimeout(e)) {
        NLOG(kWarning, kTagBle, "write cccdValue exception: %s", ToUtf8(e.message()).c_str());
      }
    }
    if (messageSubscribed) {
      plat::event_token token = RegisterValueChanged(message);
      std::lock_guard<std::mutex> lock(m_lock);
      m_messageToken = token;
      m_message = message;
    }
  } catch (const plat::hresult_error& e) {
    if (!CanceledByTimeout(e)) NLOG_HRESULT(kTagBle, "connectChannel Exception", e);
    co_return kBleNotDone;
  }
  co_return kBleOk;
}

void BleClient::OnConnectionStatusChanged(const plat::BluetoothLEDevice& device) {
  try {
    plat::BluetoothConnectionStatus status = device.ConnectionStatus();
    NLOG(kDebug, kTagBle, "statusChanged:%d", static_cast<int>(status));
    if (status != plat::BluetoothConnectionStatus::Disconnected) return;
    // Only the registered entry of this very client is closed here; ble_disconnect and the
    // stop of all clients take entries out the same way, so one of them closes it, once. A
    // client still being set up is marked instead, so that it is never registered.
    std::shared_ptr<BleClient> client;
    {
      std::lock_guard<std::mutex> lock(Registry().lock);
      auto it = Registry().clients.find(Address());
      if (it != Registry().clients.end() && it->second.get() == this) {
        ReserveEndLocked();
        client = std::move(it->second);
        Registry().clients.erase(it);
      } else {
        m_lostUnregistered.store(true, std::memory_order_relaxed);
      }
    }
    if (client) BoundedDisconnect(client);
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "statusChanged Exception");
  }
}

void BleClient::OnValueChanged(const plat::GattValueChangedEventArgs& args) {
  try {
    NLOG(kDebug, kTagBle, "Receive Msg");
    plat::IBuffer value = args.CharacteristicValue();
    // Data that races the end of a disconnect is dropped rather than reported for address 0.
    const std::uint64_t address = Address();
    if (address == 0) return;
    InvokeRawData(address, kClientDataId, value.data(), value.Length());
  } catch (...) {
    NLOG_CAUGHT(kTagBle, "Receive Msg Exception");
  }
}

plat::IAsyncOperation<std::int32_t> BleClient::Send(std::uint16_t id, const std::uint8_t* data,
                                                    std::uint32_t length) {
  auto strong = shared_from_this();
  NLOG(kDebug, kTagBle, "Send, addr:%llX", static_cast<unsigned long long>(Address()));
  plat::GattCharacteristic characteristic;
  plat::GattWriteOption option = plat::GattWriteOption::WriteWithResponse;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (id == kChannelUuid) {
      characteristic = m_channel;
    } else if (id == kMessageUuid) {
      characteristic = m_message;
      option = plat::GattWriteOption::WriteWithoutResponse;
    }
  }
  if (!characteristic) {
    NLOG(kWarning, kTagBle, "send Msg false, characteristic is null");
    co_return kBleNotDone;
  }
  if (length > kSendBufferSize || (data == nullptr && length != 0)) {
    NLOG(kWarning, kTagBle, "send Msg false, length:%u", length);
    co_return kBleNotDone;
  }
  try {
    // The bytes are copied before the first suspension: the caller's buffer is only valid
    // until ble_send returns, which may be before the write completes.
    std::array<std::uint8_t, kSendBufferSize> buffer{};
    if (length) std::memcpy(buffer.data(), data, length);
    plat::DataWriter writer;
    writer.WriteBytes(buffer.data(), length);
    plat::IBuffer bytes = writer.DetachBuffer();
    NLOG(kDebug, kTagBle, "write characteristic %X", static_cast<unsigned>(id));
    auto op = characteristic.WriteValueWithOptionAsync(bytes, option);
    plat::GattCommunicationStatus status = co_await op;
    if (status == plat::GattCommunicationStatus::Success) {
      NLOG(kDebug, kTagBle, "send Msg done");
      co_return kBleOk;
    }
    NLOG(kWarning, kTagBle, "send Msg false");
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagBle, "send Msg Exception", e);
  }
  co_return kBleNotDone;
}

plat::IAsyncAction BleClient::Disconnect() {
  auto done = plat::MakeAsyncState<void>();
  if (m_closing.exchange(true, std::memory_order_acq_rel)) {
    done->Complete(std::monostate{});
  } else {
    RunDisconnect(shared_from_this(), done, true);
  }
  return plat::IAsyncAction(done);
}

void BleClient::Release() {
  if (m_closing.exchange(true, std::memory_order_acq_rel)) return;
  RunDisconnect(shared_from_this(), plat::MakeAsyncState<void>(), false);
}

fire_and_forget BleClient::RunDisconnect(std::shared_ptr<BleClient> strong,
                                         std::shared_ptr<plat::detail::AsyncState<void>> done,
                                         bool report) {
  try {
    co_await resume_background{};
  } catch (...) {
    // No worker to switch to: close on this thread instead.
    NLOG_CAUGHT(kTagBle, "disconnectAsync Exception");
  }
  strong->CloseSteps(report);
  done->Complete(std::monostate{});
}

void BleClient::CloseNow() {
  if (m_closing.exchange(true, std::memory_order_acq_rel)) return;
  CloseSteps(true);
}

void BleClient::CloseSteps(bool report) {
  NLOG(kDebug, kTagBle, "Disconnect %llX", static_cast<unsigned long long>(Address()));
  plat::GattCharacteristic message;
  plat::GattCharacteristic channel;
  plat::GattDeviceService service;
  plat::BluetoothLEDevice device;
  plat::event_token messageToken;
  plat::event_token channelToken;
  plat::event_token statusToken;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    message = std::exchange(m_message, {});
    channel = std::exchange(m_channel, {});
    service = std::exchange(m_gattService, {});
    device = std::exchange(m_device, {});
    messageToken = std::exchange(m_messageToken, {});
    channelToken = std::exchange(m_channelToken, {});
    statusToken = std::exchange(m_statusToken, {});
  }
  // Each part is closed on its own: a part that fails to close must not keep the device's
  // connection open behind an unregistered client.
  auto closeStep = [](auto&& step) {
    try {
      step();
    } catch (...) {
      NLOG_CAUGHT(kTagBle, "disconnectAsync Exception");
    }
  };
  if (message) {
    closeStep([&] {
      if (messageToken) message.ValueChanged(messageToken);
      message = {};
      NLOG(kDebug, kTagBle, "message close");
    });
  }
  if (channel) {
    closeStep([&] {
      if (channelToken) channel.ValueChanged(channelToken);
      channel = {};
      NLOG(kDebug, kTagBle, "channel close");
    });
  }
  if (service) {
    closeStep([&] {
      plat::GattSession session = service.Session();
      if (session) session.Close();
    });
    closeStep([&] {
      service.Close();
      service = {};
      NLOG(kDebug, kTagBle, "gattService close");
    });
  }
  if (device) {
    closeStep([&] {
      if (statusToken) device.ConnectionStatusChanged(statusToken);
      device.Close();
      device = {};
      NLOG(kDebug, kTagBle, "bleDevice close");
    });
  }
  // Sent on every run, also when nothing was open or a close step failed: the host hears of
  // the end of this client once (after its state 1, if that is still on its way).
  if (report) ReportEnd();
  m_address.store(0, std::memory_order_release);
}

// ------------------------------------------------------------------------------------------
// The registry front ends

std::uint32_t ConnectClient(std::uint64_t address) {
  // The call's own 15 s, also when it first waits for an earlier setup to close itself.
  const std::uint64_t startMs = plat::GetTickCount64();
  auto remaining = [startMs]() -> std::int64_t {
    const std::int64_t elapsed = static_cast<std::int64_t>(plat::GetTickCount64() - startMs);
    return kConnectLimit - elapsed * 10000;
  };
  std::shared_ptr<Setup> setup;
  auto findLocked = [&]() -> bool {
    setup = nullptr;
    if (Registry().clients.count(address)) return true;
    auto it = Registry().setups.find(address);
    if (it != Registry().setups.end()) setup = it->second;
    return false;
  };
  bool owner = false;
  std::shared_ptr<Setup> fresh;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(Registry().lock);
      if (findLocked()) return kBleOk;
      if (!setup && fresh) {
        Registry().setups[address] = fresh;
        setup = std::move(fresh);
        owner = true;
      }
    }
    if (owner) break;
    if (setup && !setup->client->TimedOut()) break;  // joined: its result is ours
    if (setup) {
      // A setup that timed out is closing itself: once it has, this call starts afresh (not
      // before: the new connection's state 1 must not come before that setup's state 0).
      if (!WaitSignalled(setup->done, remaining())) {
        NLOG(kDebug, kTagBle, "Connect timeout");
        return kBleTimeout;
      }
      continue;
    }
    // Built outside the lock (the event is a platform object), then entered unless another
    // ble_connect for the phone was quicker.
    fresh = std::make_shared<Setup>();
    fresh->done = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
    if (!fresh->done) {
      NLOG(kDebug, kTagBle, "Connect timeout");
      return kBleTimeout;
    }
    fresh->client = std::make_shared<BleClient>(address);
  }
  const std::shared_ptr<BleClient>& client = setup->client;
  if (owner) {
    try {
      auto op = client->Connect();
      KeepResident();
      std::weak_ptr<Setup> weak = setup;
      op.Completed([weak, address](const plat::IAsyncOperation<std::int32_t>& done,
                                   plat::AsyncStatus status) {
        auto self = weak.lock();
        if (!self) return;
        try {
          if (status == plat::AsyncStatus::Completed) self->result.store(done.GetResults());
          std::lock_guard<std::mutex> lock(Registry().lock);
          ForgetSetupLocked(address, self->client.get());
        } catch (...) {
          status = plat::AsyncStatus::Error;  // waiters treat it as a time-out
        }
        self->status.store(status, std::memory_order_release);
        plat::SetEvent(self->done);
      });
    } catch (...) {
      // The setup could not be started: later calls must not join it.
      {
        std::lock_guard<std::mutex> lock(Registry().lock);
        ForgetSetupLocked(address, client.get());
      }
      throw;
    }
  }
  // Every caller waits within its own limit. Whoever joined later has the later deadline, so
  // the time-out of the setup is, in effect, its first caller's.
  if (WaitSignalled(setup->done, remaining()) &&
      setup->status.load(std::memory_order_acquire) == plat::AsyncStatus::Completed) {
    return static_cast<std::uint32_t>(setup->result.load());
  }
  if (client->ClaimTimeout()) {
    // The setup closes itself now (its pending step is cancelled); until it has, a later
    // ble_connect for the phone joins it and hears 34 too, rather than reporting a new
    // connection before the end of this one.
    NLOG(kDebug, kTagBle, "Connect timeout");
    return kBleTimeout;
  }
  // The setup counts as connected and is registered; its state 1 event may still be with
  // the host, whose callback this export does not wait for. Its state 0, whenever it comes,
  // follows the state 1.
  return kBleOk;
}

std::uint32_t ClientSend(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                         std::uint32_t length) {
  std::shared_ptr<BleClient> client;
  {
    std::lock_guard<std::mutex> lock(Registry().lock);
    auto it = Registry().clients.find(address);
    if (it == Registry().clients.end()) return kBleNoClient;
    client = it->second;
  }
  auto op = client->Send(id, data, length);
  if (wait_for(op, kSendLimit) == plat::AsyncStatus::Completed) {
    return static_cast<std::uint32_t>(op.GetResults());
  }
  NLOG(kDebug, kTagBle, "Send timeout");
  return kBleTimeout;
}

void DisconnectClient(std::uint64_t address) {
  if (auto client = TakeOut(address)) BoundedDisconnect(client);
}

void DisconnectAllClients() { StopAllClients(false); }

void StopAllClients(bool atUnload) {
  NLOG(kDebug, kTagBle, "Stop");
  // The registry is emptied first, so a status handler racing this stop finds nothing left
  // to close.
  std::map<std::uint64_t, std::shared_ptr<BleClient>> clients;
  {
    std::lock_guard<std::mutex> lock(Registry().lock);
    clients.swap(Registry().clients);
    for (auto& [address, client] : clients) client->ReserveEndLocked();
  }
  for (auto& [address, client] : clients) {
    if (atUnload) {
      try {
        client->Disconnect();  // started on a worker, not waited for
      } catch (...) {
        client->DropEnd();
        throw;
      }
    } else {
      BoundedDisconnect(client);
    }
  }
  clients.clear();
  NLOG(kDebug, kTagBle, "Stop done");
}

}  // namespace nativeapi
