// The simulated PC's networks: the Network List Manager (its networks, enumerators and the
// INetworkEvents connection point) and IP Helper's interface change notifications (control
// API sim/Network.h).
//
// Locks: NetWorld::mu guards the networks and the sinks; each IP registration has its own mu.
// None is held while a sink or a callback runs, nor while a COM object is released.
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "com/ComBase.h"
#include "core/SerialQueue.h"
#include "core/SimKit.h"
#include "plat/NetIoApi.h"
#include "plat/NetworkList.h"
#include "sim/Network.h"

namespace sim {
namespace {

using plat::HRESULT;

struct NetworkState {
  NetworkConfig config;
  plat::guid guid{};
};

struct Sink {
  plat::DWORD cookie = 0;
  plat::INetworkEvents* sink = nullptr;  // counted while advised
};

struct IpRegistration {
  plat::ADDRESS_FAMILY family = plat::AF_UNSPEC;
  plat::PIPINTERFACE_CHANGE_CALLBACK callback = nullptr;
  void* context = nullptr;
  std::shared_ptr<detail::SerialQueue> queue = std::make_shared<detail::SerialQueue>();
  std::mutex mu;
  std::condition_variable idle;
  bool cancelled = false;         // guarded by mu
  int running = 0;                // guarded by mu
  std::thread::id runningOn;      // guarded by mu
};

struct NetWorld {
  std::mutex mu;
  std::vector<NetworkState> networks;  // guarded by mu
  std::vector<Sink> sinks;             // guarded by mu
  plat::DWORD nextCookie = 1;          // guarded by mu
  std::uint32_t nextNetwork = 2;       // guarded by mu
  std::map<std::uintptr_t, std::shared_ptr<IpRegistration>> ipRegistrations;  // guarded by mu
  std::uintptr_t nextIpHandle = 0x7000;                                        // guarded by mu
  // The Network List Manager's events, raised in order on one worker at a time.
  std::shared_ptr<detail::SerialQueue> events = std::make_shared<detail::SerialQueue>();
  std::atomic<std::size_t> managers{0};
};

NetworkState DefaultNetwork() {
  NetworkState home;
  home.config.id = "{6C1D1A0E-0000-4000-8000-000000000001}";
  home.config.name = "Home";
  home.config.connectivity = kIpv4Internet | kIpv4LocalNetwork;
  home.config.category = kCategoryPrivate;
  home.config.domainType = kNonDomainNetwork;
  detail::ParseRegistryGuid(home.config.id, home.guid);
  return home;
}

NetWorld& TheNet() {
  static NetWorld* world = [] {
    auto* w = new NetWorld();  // never destroyed: platform threads may still use it
    w->networks.push_back(DefaultNetwork());
    return w;
  }();
  return *world;
}

constexpr std::int32_t kConnectedBits = kIpv4Subnet | kIpv4LocalNetwork | kIpv4Internet |
                                        kIpv6Subnet | kIpv6LocalNetwork | kIpv6Internet;
constexpr std::int32_t kInternetBits = kIpv4Internet | kIpv6Internet;

bool IsConnected(const NetworkConfig& c) { return (c.connectivity & kConnectedBits) != 0; }

NetworkState* FindLocked(const std::string& id) {
  plat::guid guid{};
  if (!detail::ParseRegistryGuid(id, guid)) return nullptr;
  for (auto& n : TheNet().networks) {
    if (n.guid == guid) return &n;
  }
  return nullptr;
}

// Raises one event to the sinks advised now, on the events worker.
void RaiseToSinks(std::function<void(plat::INetworkEvents*)> event) {
  std::vector<plat::INetworkEvents*> sinks;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    for (auto& s : TheNet().sinks) {
      s.sink->AddRef();
      sinks.push_back(s.sink);
    }
  }
  if (sinks.empty()) return;
  TheNet().events->Push([sinks, event = std::move(event)] {
    for (auto* sink : sinks) {
      try {
        event(sink);
      } catch (...) {
      }
      sink->Release();
    }
  });
}

void RaiseConnectivity(const plat::guid& guid, std::int32_t connectivity) {
  RaiseToSinks([guid, connectivity](plat::INetworkEvents* sink) {
    sink->NetworkConnectivityChanged(guid, connectivity);
  });
}

void RaiseProperty(const plat::guid& guid, std::int32_t flags) {
  RaiseToSinks([guid, flags](plat::INetworkEvents* sink) { sink->NetworkPropertyChanged(guid, flags); });
}

// ---- COM objects ---------------------------------------------------------------------------

class RefCounted {
 protected:
  plat::ULONG DoAddRef() { return ++count_; }
  plat::ULONG DoRelease() { return --count_; }

 private:
  std::atomic<plat::ULONG> count_{1};
};

// The IUnknown part of an object that offers one interface besides IUnknown; made with one
// reference, deleted with its last.
template <class Interface>
class SingleInterfaceObject : public Interface, RefCounted {
 public:
  explicit SingleInterfaceObject(const plat::guid& iid) : iid_(iid) {}
  virtual ~SingleInterfaceObject() = default;
  HRESULT QueryInterface(plat::REFIID riid, void** object) override {
    if (!object) return plat::E_POINTER;
    if (riid == plat::IID_IUnknown || riid == iid_) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return plat::S_OK;
    }
    *object = nullptr;
    return plat::E_NOINTERFACE;
  }
  plat::ULONG AddRef() override { return DoAddRef(); }
  plat::ULONG Release() override {
    plat::ULONG n = DoRelease();
    if (n == 0) delete this;
    return n;
  }

 private:
  const plat::guid iid_;
};

// One network as it was when the enumerator was made.
class NetworkObject final : public SingleInterfaceObject<plat::INetwork> {
 public:
  explicit NetworkObject(NetworkState state)
      : SingleInterfaceObject(plat::IID_INetwork), state_(std::move(state)) {}

  HRESULT GetNetworkId(plat::guid* id) override {
    return Get("INetwork.GetNetworkId", id, state_.guid);
  }
  HRESULT GetDomainType(plat::NLM_DOMAIN_TYPE* type) override {
    return Get("INetwork.GetDomainType", type, state_.config.domainType);
  }
  HRESULT GetCategory(plat::NLM_NETWORK_CATEGORY* category) override {
    return Get("INetwork.GetCategory", category, state_.config.category);
  }
  HRESULT GetConnectivity(plat::NLM_CONNECTIVITY* connectivity) override {
    return Get("INetwork.GetConnectivity", connectivity, state_.config.connectivity);
  }
  HRESULT get_IsConnectedToInternet(plat::VARIANT_BOOL* connected) override {
    plat::VARIANT_BOOL value = plat::VARIANT_FALSE;
    if (state_.config.connectivity & kInternetBits) {
      value = state_.config.internetIsVariantTrue ? plat::VARIANT_TRUE : plat::VARIANT_BOOL{1};
    }
    return Get("INetwork.get_IsConnectedToInternet", connected, value);
  }
  HRESULT get_IsConnected(plat::VARIANT_BOOL* connected) override {
    return Get("INetwork.get_IsConnected", connected,
               IsConnected(state_.config) ? plat::VARIANT_TRUE : plat::VARIANT_FALSE);
  }

 private:
  template <class T>
  HRESULT Get(const char* call, T* out, const T& value) {
    if (HRESULT hr = detail::InjectedHResult(call); plat::FAILED(hr)) return hr;
    if (!out) return plat::E_POINTER;
    *out = value;
    return plat::S_OK;
  }
  NetworkState state_;
};

class EnumNetworksObject final : public SingleInterfaceObject<plat::IEnumNetworks> {
 public:
  explicit EnumNetworksObject(std::vector<NetworkState> networks)
      : SingleInterfaceObject(plat::IID_IEnumNetworks), networks_(std::move(networks)) {}

  HRESULT Next(plat::ULONG count, plat::INetwork** out, plat::ULONG* fetched) override {
    if (HRESULT hr = detail::InjectedHResult("IEnumNetworks.Next"); plat::FAILED(hr)) return hr;
    if (!out || (count != 1 && !fetched)) return plat::E_POINTER;
    plat::ULONG handed = 0;
    std::lock_guard<std::mutex> lock(mu_);
    while (handed < count && position_ < networks_.size()) {
      out[handed++] = new NetworkObject(networks_[position_++]);
    }
    if (fetched) *fetched = handed;
    return handed == count ? plat::S_OK : plat::S_FALSE;
  }
  HRESULT Skip(plat::ULONG count) override {
    std::lock_guard<std::mutex> lock(mu_);
    position_ = std::min(networks_.size(), position_ + count);
    return position_ == networks_.size() ? plat::S_FALSE : plat::S_OK;
  }
  HRESULT Reset() override {
    std::lock_guard<std::mutex> lock(mu_);
    position_ = 0;
    return plat::S_OK;
  }

 private:
  const std::vector<NetworkState> networks_;
  std::mutex mu_;
  std::size_t position_ = 0;  // guarded by mu_
};

class ListManagerObject;

class ConnectionPointObject final : public SingleInterfaceObject<plat::IConnectionPoint> {
 public:
  explicit ConnectionPointObject(plat::IConnectionPointContainer* container)
      : SingleInterfaceObject(plat::IID_IConnectionPoint), container_(container) {
    container_->AddRef();
  }
  ~ConnectionPointObject() override { container_->Release(); }

  HRESULT GetConnectionInterface(plat::guid* iid) override {
    if (!iid) return plat::E_POINTER;
    *iid = plat::IID_INetworkEvents;
    return plat::S_OK;
  }
  HRESULT GetConnectionPointContainer(plat::IConnectionPointContainer** container) override {
    if (!container) return plat::E_POINTER;
    container_->AddRef();
    *container = container_;
    return plat::S_OK;
  }
  HRESULT Advise(plat::IUnknown* sink, plat::DWORD* cookie) override {
    if (HRESULT hr = detail::InjectedHResult("IConnectionPoint.Advise"); plat::FAILED(hr)) return hr;
    if (!sink || !cookie) return plat::E_POINTER;
    void* events = nullptr;
    if (plat::FAILED(sink->QueryInterface(plat::IID_INetworkEvents, &events)) || !events) {
      return plat::CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard<std::mutex> lock(TheNet().mu);
    *cookie = TheNet().nextCookie++;
    TheNet().sinks.push_back(Sink{*cookie, static_cast<plat::INetworkEvents*>(events)});
    return plat::S_OK;
  }
  HRESULT Unadvise(plat::DWORD cookie) override {
    if (HRESULT hr = detail::InjectedHResult("IConnectionPoint.Unadvise"); plat::FAILED(hr)) return hr;
    plat::INetworkEvents* sink = nullptr;
    {
      std::lock_guard<std::mutex> lock(TheNet().mu);
      auto& sinks = TheNet().sinks;
      auto it = std::find_if(sinks.begin(), sinks.end(),
                             [cookie](const Sink& s) { return s.cookie == cookie; });
      if (it == sinks.end()) return plat::CONNECT_E_NOCONNECTION;
      sink = it->sink;
      sinks.erase(it);
    }
    sink->Release();
    return plat::S_OK;
  }

 private:
  plat::IConnectionPointContainer* container_;  // counted
};

class ListManagerObject final : public plat::INetworkListManager,
                                public plat::IConnectionPointContainer,
                                RefCounted {
 public:
  ListManagerObject() { ++TheNet().managers; }
  ~ListManagerObject() { --TheNet().managers; }

  HRESULT QueryInterface(plat::REFIID riid, void** object) override {
    if (!object) return plat::E_POINTER;
    if (HRESULT hr = detail::InjectedHResult("INetworkListManager.QueryInterface"); plat::FAILED(hr)) {
      *object = nullptr;
      return hr;
    }
    if (riid == plat::IID_IUnknown || riid == plat::IID_INetworkListManager) {
      AddRef();
      *object = static_cast<plat::INetworkListManager*>(this);
      return plat::S_OK;
    }
    if (riid == plat::IID_IConnectionPointContainer) {
      AddRef();
      *object = static_cast<plat::IConnectionPointContainer*>(this);
      return plat::S_OK;
    }
    *object = nullptr;
    return plat::E_NOINTERFACE;
  }
  plat::ULONG AddRef() override { return DoAddRef(); }
  plat::ULONG Release() override {
    plat::ULONG n = DoRelease();
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetNetworks(plat::NLM_ENUM_NETWORK flags, plat::IEnumNetworks** out) override {
    if (!out) return plat::E_POINTER;
    *out = nullptr;
    if (HRESULT hr = detail::InjectedHResult("INetworkListManager.GetNetworks"); plat::FAILED(hr)) return hr;
    if (flags < plat::NLM_ENUM_NETWORK_CONNECTED || flags > plat::NLM_ENUM_NETWORK_ALL) {
      return plat::E_INVALIDARG;
    }
    std::vector<NetworkState> listed;
    {
      std::lock_guard<std::mutex> lock(TheNet().mu);
      for (const auto& n : TheNet().networks) {
        bool connected = IsConnected(n.config);
        if ((connected && (flags & plat::NLM_ENUM_NETWORK_CONNECTED)) ||
            (!connected && (flags & plat::NLM_ENUM_NETWORK_DISCONNECTED))) {
          listed.push_back(n);
        }
      }
    }
    *out = new EnumNetworksObject(std::move(listed));
    return plat::S_OK;
  }
  HRESULT GetNetwork(plat::guid id, plat::INetwork** out) override {
    if (!out) return plat::E_POINTER;
    *out = nullptr;
    if (HRESULT hr = detail::InjectedHResult("INetworkListManager.GetNetwork"); plat::FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(TheNet().mu);
    for (const auto& n : TheNet().networks) {
      if (n.guid == id) {
        *out = new NetworkObject(n);
        return plat::S_OK;
      }
    }
    return plat::E_INVALIDARG;
  }
  HRESULT get_IsConnectedToInternet(plat::VARIANT_BOOL* connected) override {
    if (!connected) return plat::E_POINTER;
    plat::NLM_CONNECTIVITY all = 0;
    GetConnectivity(&all);
    *connected = (all & kInternetBits) ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
    return plat::S_OK;
  }
  HRESULT get_IsConnected(plat::VARIANT_BOOL* connected) override {
    if (!connected) return plat::E_POINTER;
    plat::NLM_CONNECTIVITY all = 0;
    GetConnectivity(&all);
    *connected = (all & kConnectedBits) ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
    return plat::S_OK;
  }
  HRESULT GetConnectivity(plat::NLM_CONNECTIVITY* connectivity) override {
    if (!connectivity) return plat::E_POINTER;
    std::lock_guard<std::mutex> lock(TheNet().mu);
    plat::NLM_CONNECTIVITY all = 0;
    for (const auto& n : TheNet().networks) all |= n.config.connectivity;
    *connectivity = all;
    return plat::S_OK;
  }

  HRESULT FindConnectionPoint(plat::REFIID iid, plat::IConnectionPoint** point) override {
    if (!point) return plat::E_POINTER;
    *point = nullptr;
    if (HRESULT hr = detail::InjectedHResult("IConnectionPointContainer.FindConnectionPoint");
        plat::FAILED(hr)) {
      return hr;
    }
    if (iid != plat::IID_INetworkEvents) return plat::CONNECT_E_NOCONNECTION;
    *point = new ConnectionPointObject(this);
    return plat::S_OK;
  }
};

const bool g_registered = [] {
  detail::RegisterComClass(plat::CLSID_NetworkListManager, [](plat::REFIID riid, void** object) {
    auto* manager = new ListManagerObject();
    HRESULT hr = manager->QueryInterface(riid, object);
    manager->Release();
    return hr;
  });
  return true;
}();

void AssertRegistered() { (void)g_registered; }

}  // namespace

// ---- Control API -----------------------------------------------------------------------------

std::vector<NetworkConfig> Networks() {
  AssertRegistered();
  std::lock_guard<std::mutex> lock(TheNet().mu);
  std::vector<NetworkConfig> out;
  for (const auto& n : TheNet().networks) out.push_back(n.config);
  return out;
}

std::string AddNetwork(const NetworkConfig& config) {
  NetworkState state;
  state.config = config;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    if (state.config.id.empty() || !detail::ParseRegistryGuid(state.config.id, state.guid)) {
      char id[64];
      std::snprintf(id, sizeof id, "{6C1D1A0E-0000-4000-8000-%012X}", TheNet().nextNetwork++);
      state.config.id = id;
      detail::ParseRegistryGuid(state.config.id, state.guid);
    }
    state.config.id = detail::RegistryGuidText(state.guid);
    auto& list = TheNet().networks;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&state](const NetworkState& n) { return n.guid == state.guid; }),
               list.end());
    list.push_back(state);
  }
  plat::guid guid = state.guid;
  RaiseToSinks([guid](plat::INetworkEvents* sink) { sink->NetworkAdded(guid); });
  if (state.config.connectivity != 0) RaiseConnectivity(guid, state.config.connectivity);
  return state.config.id;
}

bool RemoveNetwork(const std::string& id) {
  NetworkState gone;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    NetworkState* n = FindLocked(id);
    if (!n) return false;
    gone = *n;
    auto& list = TheNet().networks;
    list.erase(list.begin() + (n - list.data()));
  }
  if (gone.config.connectivity != 0) RaiseConnectivity(gone.guid, 0);
  plat::guid guid = gone.guid;
  RaiseToSinks([guid](plat::INetworkEvents* sink) { sink->NetworkDeleted(guid); });
  return true;
}

void ClearNetworks() {
  std::lock_guard<std::mutex> lock(TheNet().mu);
  TheNet().networks.clear();
}

bool SetNetworkConnectivity(const std::string& id, std::int32_t connectivity) {
  plat::guid guid;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    NetworkState* n = FindLocked(id);
    if (!n) return false;
    n->config.connectivity = connectivity;
    guid = n->guid;
  }
  RaiseConnectivity(guid, connectivity);
  return true;
}

bool SetNetworkCategory(const std::string& id, std::int32_t category) {
  plat::guid guid;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    NetworkState* n = FindLocked(id);
    if (!n) return false;
    n->config.category = category;
    guid = n->guid;
  }
  RaiseProperty(guid, plat::NLM_NETWORK_PROPERTY_CHANGE_CATEGORY_VALUE);
  return true;
}

bool SetNetworkDomainType(const std::string& id, std::int32_t domainType) {
  std::lock_guard<std::mutex> lock(TheNet().mu);
  NetworkState* n = FindLocked(id);
  if (!n) return false;
  n->config.domainType = domainType;
  return true;
}

void RaiseNetworkConnectivityChanged(const std::string& id, std::int32_t connectivity) {
  plat::guid guid{};
  detail::ParseRegistryGuid(id, guid);
  RaiseConnectivity(guid, connectivity);
}

void RaiseNetworkPropertyChanged(const std::string& id, std::int32_t flags) {
  plat::guid guid{};
  detail::ParseRegistryGuid(id, guid);
  RaiseProperty(guid, flags);
}

std::size_t NetworkEventSinks() {
  std::lock_guard<std::mutex> lock(TheNet().mu);
  return TheNet().sinks.size();
}

std::size_t NetworkListManagers() { return TheNet().managers.load(); }

int ChangeIpInterface(std::uint32_t interfaceIndex, std::int32_t notificationType,
                      std::uint16_t family) {
  std::vector<std::shared_ptr<IpRegistration>> hearing;
  {
    std::lock_guard<std::mutex> lock(TheNet().mu);
    for (auto& [handle, reg] : TheNet().ipRegistrations) {
      if (reg->family == plat::AF_UNSPEC || reg->family == family) hearing.push_back(reg);
    }
  }
  for (auto& reg : hearing) {
    auto type = static_cast<plat::MIB_NOTIFICATION_TYPE>(notificationType);
    reg->queue->Push([reg, interfaceIndex, type, family, notificationType] {
      {
        std::lock_guard<std::mutex> lock(reg->mu);
        if (reg->cancelled) return;
        ++reg->running;
        reg->runningOn = std::this_thread::get_id();
      }
      plat::MIB_IPINTERFACE_ROW row{};
      row.Family = family;
      row.InterfaceIndex = interfaceIndex;
      row.InterfaceLuid.Value = static_cast<std::uint64_t>(interfaceIndex) << 24;
      row.Connected = notificationType != kMibDeleteInstance;
      row.NlMtu = 1500;
      try {
        reg->callback(reg->context, &row, type);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(reg->mu);
      --reg->running;
      reg->runningOn = std::thread::id();
      reg->idle.notify_all();
    });
  }
  return static_cast<int>(hearing.size());
}

std::size_t IpInterfaceRegistrations() {
  std::lock_guard<std::mutex> lock(TheNet().mu);
  return TheNet().ipRegistrations.size();
}

}  // namespace sim

namespace plat {

DWORD NotifyIpInterfaceChange(ADDRESS_FAMILY family, PIPINTERFACE_CHANGE_CALLBACK callback,
                              void* callerContext, BOOLEAN initialNotification,
                              HANDLE* notificationHandle) {
  if (sim::detail::InjectedWin32Failure("NotifyIpInterfaceChange")) return GetLastError();
  if ((family != AF_INET && family != AF_INET6 && family != AF_UNSPEC) || !callback ||
      !notificationHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  auto reg = std::make_shared<sim::IpRegistration>();
  reg->family = family;
  reg->callback = callback;
  reg->context = callerContext;
  {
    std::lock_guard<std::mutex> lock(sim::TheNet().mu);
    std::uintptr_t handle = sim::TheNet().nextIpHandle;
    sim::TheNet().nextIpHandle += 4;
    sim::TheNet().ipRegistrations.emplace(handle, reg);
    *notificationHandle = reinterpret_cast<HANDLE>(handle);
  }
  if (initialNotification) {
    reg->queue->Push([reg] {
      {
        std::lock_guard<std::mutex> lock(reg->mu);
        if (reg->cancelled) return;
        ++reg->running;
        reg->runningOn = std::this_thread::get_id();
      }
      try {
        reg->callback(reg->context, nullptr, MibInitialNotification);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(reg->mu);
      --reg->running;
      reg->runningOn = std::thread::id();
      reg->idle.notify_all();
    });
  }
  return ERROR_SUCCESS;
}

DWORD CancelMibChangeNotify2(HANDLE notificationHandle) {
  if (sim::detail::InjectedWin32Failure("CancelMibChangeNotify2")) return GetLastError();
  if (!notificationHandle) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<sim::IpRegistration> reg;
  {
    std::lock_guard<std::mutex> lock(sim::TheNet().mu);
    auto& regs = sim::TheNet().ipRegistrations;
    auto it = regs.find(reinterpret_cast<std::uintptr_t>(notificationHandle));
    if (it == regs.end()) return ERROR_INVALID_HANDLE;
    reg = it->second;
    regs.erase(it);
  }
  // Returns once no callback of the registration runs, so that its context may be freed.
  auto settled = [&reg] {
    return reg->running == 0 || reg->runningOn == std::this_thread::get_id();
  };
  {
    std::lock_guard<std::mutex> lock(reg->mu);
    reg->cancelled = true;
    if (settled()) return ERROR_SUCCESS;
  }
  // The callback runs on a worker the world counts; this thread waits outside the world.
  sim::ScopedDetach outsideTheWorld;
  std::unique_lock<std::mutex> lock(reg->mu);
  reg->idle.wait(lock, settled);
  return ERROR_SUCCESS;
}

}  // namespace plat
