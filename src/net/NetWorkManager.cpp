// Network monitoring (tag "NetWorkManager"): the Network List Manager subscription, its event
// handler and the network type classification.
#include "net/NetWorkManager.h"

#include <utility>

#include "core/Log.h"
#include "plat/Win32.h"

namespace nativeapi {

// Reduces the connected networks to one type: -1 for an empty list, 0 for no internet or a public
// network, 2 for domain, 1 for private. The log lines are returned rather than written, so the
// function depends on its argument alone.
NetworkClassification ClassifyNetworks(const std::vector<NetworkRecord>& networks) {
  NetworkClassification out;
  if (networks.empty()) {
    out.lines.push_back("Got none  Network");
    out.type = -1;
    return out;
  }
  int internet = 0;
  bool isPublic = false;
  bool isDomain = false;
  for (const auto& network : networks) {
    // A network without internet access affects neither the type nor the category flags. A list
    // holding just one domain network without internet therefore gives 0, not 2.
    if (!network.internet) continue;
    ++internet;
    if (network.category == plat::NLM_NETWORK_CATEGORY_PUBLIC) {
      out.lines.push_back("Got public Network");
      isPublic = true;
      // One public network outranks all others, so the search can stop. For a domain network
      // followed by a public one, both with internet, isDomain and isPublic are both set, and the
      // order of the tests below yields 0.
      break;
    }
    if (network.category == plat::NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED) isDomain = true;
  }
  if (internet == 0) {
    out.lines.push_back("Got no internet Network");
    out.type = 0;
  } else if (isPublic) {
    out.lines.push_back("Got Public Network");
    out.type = 0;
  } else if (isDomain) {
    out.lines.push_back("Got domain Network");
    out.type = 2;
  } else {
    out.lines.push_back("Got private Network");
    out.type = 1;
  }
  return out;
}

// ------------------------------------------------------------------------------------------
// The events handler

CNetworkEventsHandler::CNetworkEventsHandler(std::weak_ptr<CNetWorkManager> owner)
    : m_owner(std::move(owner)) {}

plat::HRESULT CNetworkEventsHandler::QueryInterface(plat::REFIID riid, void** object) {
  if (!object) return plat::E_POINTER;
  if (riid == plat::IID_IUnknown || riid == plat::IID_INetworkEvents) {
    // The caller receives its own reference, which it must give back with Release.
    AddRef();
    *object = static_cast<plat::INetworkEvents*>(this);
    return plat::S_OK;
  }
  *object = nullptr;
  return plat::E_NOINTERFACE;
}

plat::ULONG CNetworkEventsHandler::AddRef() { return ++m_refCount; }

plat::ULONG CNetworkEventsHandler::Release() {
  // The new count is kept in a local because the member must not be read after delete this.
  plat::ULONG count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

plat::HRESULT CNetworkEventsHandler::NetworkAdded(plat::guid) { return plat::S_OK; }
plat::HRESULT CNetworkEventsHandler::NetworkDeleted(plat::guid) { return plat::S_OK; }

// The lock keeps this read of m_owner apart from the reset in ClearOwner. The returned strong
// reference holds the manager alive for the whole event, or is null once the owner is cleared or
// gone. If it turns out to be the last one, the manager's destructor runs on the event's thread,
// by which time m_ownerLock is free again for ClearOwner.
std::shared_ptr<CNetWorkManager> CNetworkEventsHandler::Owner() {
  std::lock_guard<std::mutex> lock(m_ownerLock);
  return m_owner.lock();
}

void CNetworkEventsHandler::ClearOwner() {
  std::lock_guard<std::mutex> lock(m_ownerLock);
  m_owner.reset();
}

void CNetworkEventsHandler::SetHibernate(bool hibernate) {
  m_bIsHibernate = hibernate;
  // Rearms the log line, so that the next hibernation is logged once again.
  m_bHibernateLogged = false;
}

plat::HRESULT CNetworkEventsHandler::NetworkConnectivityChanged(plat::guid,
                                                                plat::NLM_CONNECTIVITY connectivity) {
  try {
    Connectivity(connectivity);
  } catch (...) {
    return plat::E_OUTOFMEMORY;  // nothing goes back into the platform's thread
  }
  return plat::S_OK;
}

// Hibernation limits only the log line here; the event still goes to the owner, whose Classify
// makes its own hibernate check.
void CNetworkEventsHandler::Connectivity(plat::NLM_CONNECTIVITY connectivity) {
  std::shared_ptr<CNetWorkManager> owner = Owner();
  if (!owner) return;
  if (connectivity & kHasNetworkMask) {
    bool hibernate = m_bIsHibernate.load();
    // While hibernating the line is logged once per hibernation.
    if (!hibernate || !m_bHibernateLogged.exchange(true)) {
      NLOG(kInfo, kTagNetWorkManager, "NetworkConnectivityChanged has network, m_bIsHibernate=%d",
           hibernate ? 1 : 0);
    }
    owner->NetworkConnected(connectivity);
  } else if (connectivity == plat::NLM_CONNECTIVITY_DISCONNECTED) {
    owner->NetworkDisconnected();
  }
  // Only no-traffic or subnet bits: nothing to tell.
}

plat::HRESULT CNetworkEventsHandler::NetworkPropertyChanged(plat::guid,
                                                            plat::NLM_NETWORK_PROPERTY_CHANGE flags) {
  if (flags != plat::NLM_NETWORK_PROPERTY_CHANGE_CATEGORY_VALUE) return plat::S_OK;
  try {
    if (std::shared_ptr<CNetWorkManager> owner = Owner()) owner->NetworkCategoryChanged();
  } catch (...) {
    return plat::E_OUTOFMEMORY;
  }
  return plat::S_OK;
}

// ------------------------------------------------------------------------------------------
// The manager

std::shared_ptr<CNetWorkManager> CNetWorkManager::Create() {
  // Each object is stored in the manager as soon as it is obtained, so an early return can hand
  // back a partly set up manager and leave the releasing to Destroy.
  auto manager = std::make_shared<CNetWorkManager>();

  plat::INetworkListManager* listManager = nullptr;
  void* created = nullptr;
  if (plat::FAILED(plat::CoCreateInstance(plat::CLSID_NetworkListManager, nullptr, plat::CLSCTX_ALL,
                                          plat::IID_INetworkListManager, &created)) ||
      !created) {
    return manager;  // no list manager: no networks, no events
  }
  listManager = static_cast<plat::INetworkListManager*>(created);
  {
    std::lock_guard<std::mutex> lock(manager->m_lock);
    manager->m_pNetworkListManager = listManager;
  }

  // The handler takes a weak reference to the manager, so the two do not keep each other alive.
  auto* handler = new CNetworkEventsHandler(manager);
  void* unknown = nullptr;
  // The reference this call adds is the one m_pEventsHandler stands for; Destroy gives it back.
  if (plat::FAILED(handler->QueryInterface(plat::IID_IUnknown, &unknown)) || !unknown) {
    handler->AddRef();
    handler->Release();  // never counted: frees it
    return manager;
  }
  {
    std::lock_guard<std::mutex> lock(manager->m_lock);
    manager->m_pEventsHandler = handler;
  }

  void* containerObject = nullptr;
  if (plat::FAILED(listManager->QueryInterface(plat::IID_IConnectionPointContainer, &containerObject)) ||
      !containerObject) {
    return manager;
  }
  auto* container = static_cast<plat::IConnectionPointContainer*>(containerObject);
  plat::IConnectionPoint* point = nullptr;
  if (plat::FAILED(container->FindConnectionPoint(plat::IID_INetworkEvents, &point)) || !point) {
    container->Release();
    return manager;
  }
  {
    std::lock_guard<std::mutex> lock(manager->m_lock);
    manager->m_pConnectionPoint = point;
  }

  plat::SetLastError(0);
  plat::DWORD cookie = 0;
  // Events may arrive from here on, so the handler and list manager are stored beforehand. The
  // cookie is kept because Unadvise needs it to name this subscription.
  if (plat::FAILED(point->Advise(static_cast<plat::IUnknown*>(unknown), &cookie))) {
    NLOG(kInfo, kTagNetWorkManager, "Advise fail error = %d", static_cast<int>(plat::GetLastError()));
  } else {
    std::lock_guard<std::mutex> lock(manager->m_lock);
    manager->m_dwCookie = cookie;
    manager->m_bAdvised = true;
  }
  // The container served only to find the connection point, which holds on independently in
  // m_pConnectionPoint.
  container->Release();
  return manager;
}

CNetWorkManager::~CNetWorkManager() { Destroy(); }

void CNetWorkManager::Destroy() {
  // Lets the destructor run after an explicit Destroy without releasing anything twice.
  if (m_bDestroyed.exchange(true)) return;
  plat::INetworkListManager* listManager;
  plat::IConnectionPoint* point;
  CNetworkEventsHandler* handler;
  plat::DWORD cookie;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The pointers are taken out under the lock but released after it, so an event that still
    // reaches Classify can get the lock and finds a null list manager.
    listManager = std::exchange(m_pNetworkListManager, nullptr);
    point = std::exchange(m_pConnectionPoint, nullptr);
    handler = std::exchange(m_pEventsHandler, nullptr);
    cookie = m_dwCookie;
    m_networks.clear();
  }
  // The handler forgets its owner first: an event already on its way then does nothing.
  if (handler) handler->ClearOwner();
  // Unadvise needs the connection point, so it comes before the point's release, and it is skipped
  // when Advise did not succeed.
  if (m_bAdvised.exchange(false) && point) point->Unadvise(cookie);
  if (handler) handler->Release();
  if (point) point->Release();
  if (listManager) listManager->Release();
}

void CNetWorkManager::SetNetWorkChangedCallback(NetWorkChangedCallback callback) {
  m_netWorkChangedCallback.store(callback);
}

void CNetWorkManager::Hibernate() {
  m_bHibernate = true;
  m_bHibernateLogged = false;
  // Holding m_lock keeps Destroy from taking and releasing the handler during the call.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pEventsHandler) m_pEventsHandler->SetHibernate(true);
}

void CNetWorkManager::Wakeup() {
  m_bHibernate = false;
  m_bHibernateLogged = false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pEventsHandler) m_pEventsHandler->SetHibernate(false);
}

std::int32_t CNetWorkManager::GetCurrentNetWorkType() { return Classify(-1); }

void CNetWorkManager::NetworkConnected(std::int32_t connectivity) {
  // The callback is loaded once, so the pointer tested is the pointer called even if the host
  // replaces it meanwhile.
  if (NetWorkChangedCallback callback = m_netWorkChangedCallback.load()) {
    InvokeHost(callback, connectivity);
  } else {
    Classify(-1);  // only logs
  }
}

void CNetWorkManager::NetworkCategoryChanged() {
  // The result is dropped; this call is for its log lines. The host gets -1 and can ask
  // GetCurrentNetWorkType for the type.
  Classify(-1);
  InvokeHost(m_netWorkChangedCallback.load(), static_cast<std::int32_t>(-1));
}

void CNetWorkManager::NetworkDisconnected() {
  InvokeHost(m_netWorkChangedCallback.load(), static_cast<std::int32_t>(0));
}

void CNetWorkManager::EnumerateNetworks(plat::INetworkListManager* manager,
                                        std::vector<NetworkRecord>& records) {
  plat::IEnumNetworks* networks = nullptr;
  if (plat::FAILED(manager->GetNetworks(plat::NLM_ENUM_NETWORK_CONNECTED, &networks)) || !networks) {
    return;
  }
  for (;;) {
    plat::INetwork* network = nullptr;
    plat::ULONG fetched = 0;
    // One network is fetched per call; the end of the list returns a success code other than S_OK,
    // hence the exact comparison.
    if (networks->Next(1, &network, &fetched) != plat::S_OK || !network) break;
    // The classification needs each network's category and internet flag, nothing more.
    NetworkRecord record;
    plat::NLM_NETWORK_CATEGORY category = 0;
    // If either query fails, the record keeps its default for that field and is still added.
    if (plat::SUCCEEDED(network->GetCategory(&category))) record.category = category;
    plat::VARIANT_BOOL internet = plat::VARIANT_FALSE;
    if (plat::SUCCEEDED(network->get_IsConnectedToInternet(&internet))) {
      record.internet = internet == plat::VARIANT_TRUE;
    }
    network->Release();
    records.push_back(std::move(record));
  }
  networks->Release();
}

// The argument appears only in the hibernate log line and does not influence the result.
std::int32_t CNetWorkManager::Classify(std::int32_t netWorkState) {
  if (m_bHibernate) {
    if (!m_bHibernateLogged.exchange(true)) {
      NLOG(kInfo, kTagNetWorkManager,
           "System is hibernate ignore network changed event,netWorkState=%d",
           static_cast<int>(netWorkState));
    }
    return -1;
  }
  plat::INetworkListManager* manager;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    manager = m_pNetworkListManager;
    // The extra reference is taken under the lock, so a Destroy running at the same time cannot
    // free the list manager while it is enumerated outside the lock.
    if (manager) manager->AddRef();
  }
  // The list is rebuilt in the storage of the last one (a classification running meanwhile
  // finds none and makes its own), so that a classification allocates nothing once warm.
  std::vector<NetworkRecord> records;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    records.swap(m_networks);
  }
  // Drops the old records but keeps their capacity.
  records.clear();
  if (manager) {
    try {
      EnumerateNetworks(manager, records);
    } catch (...) {
      manager->Release();
      throw;
    }
    manager->Release();
  }
  NetworkClassification outcome = ClassifyNetworks(records);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns the storage for the next call. If two classifications overlap, the later swap wins
    // and the other buffer is freed with the local.
    m_networks.swap(records);
  }
  for (const char* line : outcome.lines) NLOG(kInfo, kTagNetWorkManager, "%s", line);
  return outcome.type;
}

}  // namespace nativeapi
