// IPv4 interface changes (tag "CIPChangedNotification"): every change sends the event
// "network_state_changed_action" with an empty payload, unless the host said the system is
// hibernating. Owned by the process-wide context (NativeContext.h), made last when it is
// created and ended by stop().
//
// Threads: the change callback runs on platform worker threads; construction, SetHibernate
// and destruction on host threads. The hibernate flag is a single atomic value written by the
// host and read by the callback without further ordering. Destruction cancels the
// notification, which returns only once no callback runs any more, so the record outlives
// every callback that was handed it.
#pragma once

#include <atomic>

// The IP Helper declarations (plat/NetIoApi.h) stay inside IPChanged.cpp.

#include "plat/Types.h"

namespace nativeapi {

class CIPChangedNotification {
 public:
  // Registers for IPv4 interface changes, with this record as the callback's context and no
  // initial notification; a failure is logged and leaves the record without a handle.
  CIPChangedNotification();
  ~CIPChangedNotification();
  CIPChangedNotification(const CIPChangedNotification&) = delete;
  CIPChangedNotification& operator=(const CIPChangedNotification&) = delete;

  // NetWorkHibernate / NetWorkByWakeup.
  void SetHibernate(bool hibernate) { m_bHibernate = hibernate; }
  bool IsHibernating() const { return m_bHibernate.load(); }
  bool IsRegistered() const { return m_hNotification != nullptr; }

 private:
  std::atomic<bool> m_bHibernate{false};
  plat::HANDLE m_hNotification = nullptr;  // written by the constructor only
};

}  // namespace nativeapi
