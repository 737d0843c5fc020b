// COM in the simulated world: CLSID texts and the table of class objects registered for
// activation (CoRegisterClassObject / CoRevokeClassObject). The shell of the notification
// centre (Notifications.cpp) activates through this table.
//
// One lock (Classes::mu) guards the table. A registration holds one reference to its
// object; the table hands out references of their own and releases its own outside the lock.
#include <cstdio>
#include <mutex>
#include <vector>

#include "com/ComBase.h"
#include "com/Desktop.h"
#include "core/SimKit.h"
#include "sim/Registry.h"

namespace sim {

namespace {

struct Registration {
  plat::guid clsid;
  plat::IUnknown* object = nullptr;
  plat::DWORD cookie = 0;
  plat::DWORD classContext = 0;
  plat::DWORD flags = 0;
};

struct Classes {
  std::mutex mu;
  std::vector<Registration> registrations;  // guarded by mu
  plat::DWORD nextCookie = 0;               // guarded by mu
  std::size_t successes = 0;                // guarded by mu
};

Classes& TheClasses() {
  static Classes* classes = new Classes();
  return *classes;
}

// An injected HRESULT for a COM call (Throw or Error outcomes), 0 otherwise.
plat::HRESULT InjectedHresult(const char* call) {
  Outcome outcome = detail::TakeOutcome(call);
  if (outcome.kind == Outcome::Kind::Throw || outcome.kind == Outcome::Kind::Error) {
    return outcome.hresult;
  }
  return 0;
}

}  // namespace

std::vector<ClassObjectInfo> ClassObjects() {
  std::vector<ClassObjectInfo> out;
  std::lock_guard<std::mutex> lock(TheClasses().mu);
  for (auto& r : TheClasses().registrations) {
    out.push_back(ClassObjectInfo{detail::RegistryGuidText(r.clsid), r.cookie, r.classContext, r.flags});
  }
  return out;
}

std::size_t ClassObjectRegistrations() {
  std::lock_guard<std::mutex> lock(TheClasses().mu);
  return TheClasses().successes;
}

namespace detail {

plat::IUnknown* FindClassObject(const plat::guid& clsid) {
  std::lock_guard<std::mutex> lock(TheClasses().mu);
  for (auto& r : TheClasses().registrations) {
    if (r.clsid == clsid) {
      r.object->AddRef();
      return r.object;
    }
  }
  return nullptr;
}

}  // namespace detail

}  // namespace sim

namespace plat {

HRESULT CLSIDFromString(const char16_t* text, guid* clsid) {
  if (HRESULT injected = sim::InjectedHresult("CLSIDFromString")) return injected;
  if (!clsid) return E_INVALIDARG;
  if (!text || !sim::detail::ParseRegistryGuid(sim::detail::Utf8(text), *clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD classContext, DWORD flags,
                              DWORD* cookie) {
  if (HRESULT injected = sim::InjectedHresult("CoRegisterClassObject")) return injected;
  if (!object || !cookie) return E_INVALIDARG;
  object->AddRef();
  std::lock_guard<std::mutex> lock(sim::TheClasses().mu);
  auto& classes = sim::TheClasses();
  DWORD number = ++classes.nextCookie;
  classes.registrations.push_back(sim::Registration{clsid, object, number, classContext, flags});
  ++classes.successes;
  *cookie = number;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  if (HRESULT injected = sim::InjectedHresult("CoRevokeClassObject")) return injected;
  IUnknown* released = nullptr;
  {
    std::lock_guard<std::mutex> lock(sim::TheClasses().mu);
    auto& list = sim::TheClasses().registrations;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->cookie == cookie) {
        released = it->object;
        list.erase(it);
        break;
      }
    }
  }
  if (!released) return E_INVALIDARG;
  released->Release();
  return S_OK;
}

}  // namespace plat
