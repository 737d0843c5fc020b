// IPv4 interface changes (tag "CIPChangedNotification").
#include "net/IPChanged.h"

#include "core/Log.h"
#include "plat/NetIoApi.h"
#include "plat/Win32.h"

namespace nativeapi {

namespace {

// Runs on a platform worker thread for each IPv4 interface change.
void OnIpInterfaceChange(void* context, plat::PMIB_IPINTERFACE_ROW, plat::MIB_NOTIFICATION_TYPE) {
  // Reads only the hibernate flag of the record. A change that arrives while hibernating is
  // dropped, not queued, so waking up does not send it later.
  auto* self = static_cast<CIPChangedNotification*>(context);
  if (!self || self->IsHibernating()) return;
  BroadcastText("network_state_changed_action", "");
  NLOG(kInfo, kTagIPChanged, "send network_state_changed_action");
}

}  // namespace

CIPChangedNotification::CIPChangedNotification() {
  plat::HANDLE handle = nullptr;
  // A callback may run before m_hNotification is stored below. That is fine because it reads only
  // m_bHibernate, which is initialized before this body runs.
  plat::DWORD result = plat::NotifyIpInterfaceChange(plat::AF_INET, &OnIpInterfaceChange, this,
                                                     0, &handle);
  if (result != plat::ERROR_SUCCESS) {
    NLOG(kInfo, kTagIPChanged, "NotifyIpInterfaceChange error, code = %d",
         static_cast<int>(plat::GetLastError()));
    return;
  }
  m_hNotification = handle;
}

CIPChangedNotification::~CIPChangedNotification() {
  // The handle is null when registration failed, and then there is nothing to cancel.
  if (m_hNotification) plat::CancelMibChangeNotify2(m_hNotification);
}

}  // namespace nativeapi
