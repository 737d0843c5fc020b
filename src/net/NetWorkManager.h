// Network monitoring (tag "NetWorkManager"): the Network List Manager subscription, the
// forwarding of connectivity and category changes to the host's NetWorkChangedCallback, and
// the network type classification behind GetCurrentNetWorkType. Owned by the process-wide
// context (NativeContext.h) from its creation until stop().
//
// Threads: the events handler runs on the platform's threads; GetCurrentNetWorkType,
// SetNetWorkChangedCallback, Hibernate and Wakeup on host threads; Destroy on the host thread
// inside stop(). m_lock guards the platform objects and the network list, and is held only
// to read or replace them: never across a platform call, a log line or a host callback. The
// hibernate flags and the callback slot are single atomic values, written by host threads
// and read by platform threads without further ordering (a late event may see the old value).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NativeAPI.h"
#include "plat/NetworkList.h"

namespace nativeapi {

// What the events handler tells the manager, in slot order.
class INetWorkCallback {
 public:
  // A network with local or internet reach is present.
  virtual void NetworkConnected(std::int32_t connectivity) = 0;
  // The category of a network changed.
  virtual void NetworkCategoryChanged() = 0;
  // Connectivity dropped to nothing.
  virtual void NetworkDisconnected() = 0;

 protected:
  ~INetWorkCallback() = default;
};

// One connected network, in the order the platform enumerates them. The classification asks
// the platform for the internet flag and the category only (what it decides on); the
// connectivity and the id stay empty in the records it keeps.
struct NetworkRecord {
  bool internet = false;          // get_IsConnectedToInternet gave the platform's true
  std::int32_t category = 0;      // 0 public, 1 private, 2 domain authenticated
  std::int32_t connectivity = 0;  // NLM_CONNECTIVITY bits
  std::u16string networkId;       // "{GUID}", as StringFromGUID2 writes it
};

// The mask of connectivity bits that count as "has network": IPv4/IPv6 local network and
// internet.
inline constexpr std::int32_t kHasNetworkMask = 0x660;

// The log lines (level 2) of a classification, in order: one or two constant texts, kept in
// place rather than on the heap.
class ClassificationLines {
 public:
  void push_back(const char* line) {
    if (count_ < 2) lines_[count_++] = line;
  }
  const char* const* begin() const { return lines_; }
  const char* const* end() const { return lines_ + count_; }
  std::size_t size() const { return count_; }

 private:
  const char* lines_[2] = {};
  std::size_t count_ = 0;
};

// The classification of a network list: the network type and the log lines that go with it.
struct NetworkClassification {
  std::int32_t type = -1;  // -1 none, 0 public or without internet, 1 private, 2 domain
  ClassificationLines lines;
};
NetworkClassification ClassifyNetworks(const std::vector<NetworkRecord>& networks);

class CNetWorkManager;

// The INetworkEvents sink. Reference counted (starts at 0); the manager holds one reference,
// the connection point another while advised. It reaches its owner through a weak reference
// that the owner clears before it goes, so an event that is already on its way when stop()
// runs finds no owner and does nothing.
class CNetworkEventsHandler final : public plat::INetworkEvents {
 public:
  explicit CNetworkEventsHandler(std::weak_ptr<CNetWorkManager> owner);

  plat::HRESULT QueryInterface(plat::REFIID riid, void** object) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  plat::HRESULT NetworkAdded(plat::guid networkId) override;
  plat::HRESULT NetworkDeleted(plat::guid networkId) override;
  plat::HRESULT NetworkConnectivityChanged(plat::guid networkId,
                                           plat::NLM_CONNECTIVITY connectivity) override;
  plat::HRESULT NetworkPropertyChanged(plat::guid networkId,
                                       plat::NLM_NETWORK_PROPERTY_CHANGE flags) override;

  // NetWorkHibernate / NetWorkByWakeup: sets or clears m_bIsHibernate; both clear the notice.
  void SetHibernate(bool hibernate);
  // The owner is going: later events do nothing.
  void ClearOwner();

 private:
  ~CNetworkEventsHandler() = default;
  std::shared_ptr<CNetWorkManager> Owner();
  void Connectivity(plat::NLM_CONNECTIVITY connectivity);

  std::atomic<plat::ULONG> m_refCount{0};
  std::atomic<bool> m_bHibernateLogged{false};
  std::atomic<bool> m_bIsHibernate{false};
  std::mutex m_ownerLock;
  std::weak_ptr<CNetWorkManager> m_owner;  // guarded by m_ownerLock
};

class CNetWorkManager final : public INetWorkCallback,
                              public std::enable_shared_from_this<CNetWorkManager> {
 public:
  // Constructs the manager and subscribes it to the Network List Manager's events. A step
  // that fails leaves a manager without events (and, if the list manager could not be
  // created, without networks); only "Advise fail error = %d" is logged.
  static std::shared_ptr<CNetWorkManager> Create();
  CNetWorkManager() = default;
  ~CNetWorkManager();
  CNetWorkManager(const CNetWorkManager&) = delete;
  CNetWorkManager& operator=(const CNetWorkManager&) = delete;

  // stop(): unadvises, releases the platform objects and empties the list. Later calls do
  // nothing; events still on their way find no owner.
  void Destroy();

  // GetCurrentNetWorkType: the classification with the state argument -1.
  std::int32_t GetCurrentNetWorkType();
  void SetNetWorkChangedCallback(NetWorkChangedCallback callback);
  // NetWorkHibernate / NetWorkByWakeup: the manager's and its handler's flags.
  void Hibernate();
  void Wakeup();

  // INetWorkCallback (platform threads).
  void NetworkConnected(std::int32_t connectivity) override;
  void NetworkCategoryChanged() override;
  void NetworkDisconnected() override;

  bool IsAdvised() const { return m_bAdvised.load(); }

 private:
  // Enumerates the connected networks, swaps the list in and logs the outcome after the lock
  // is released, so that a log callback may ask GetCurrentNetWorkType itself.
  std::int32_t Classify(std::int32_t netWorkState);
  // Appends a record for each connected network to `records`.
  void EnumerateNetworks(plat::INetworkListManager* manager, std::vector<NetworkRecord>& records);

  mutable std::mutex m_lock;
  plat::INetworkListManager* m_pNetworkListManager = nullptr;  // guarded by m_lock; counted
  plat::IConnectionPoint* m_pConnectionPoint = nullptr;        // guarded by m_lock; counted
  CNetworkEventsHandler* m_pEventsHandler = nullptr;           // guarded by m_lock; counted
  plat::DWORD m_dwCookie = 0;                                  // guarded by m_lock
  std::atomic<bool> m_bAdvised{false};
  std::atomic<bool> m_bHibernateLogged{false};
  std::atomic<bool> m_bHibernate{false};
  std::vector<NetworkRecord> m_networks;  // guarded by m_lock; rebuilt by each classification
  std::atomic<NetWorkChangedCallback> m_netWorkChangedCallback{nullptr};
  std::atomic<bool> m_bDestroyed{false};
};

}  // namespace nativeapi
