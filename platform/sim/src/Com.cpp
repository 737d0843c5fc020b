// COM in the simulated world: CLSID texts and the table of class objects registered for
// activation (CoRegisterClassObject / CoRevokeClassObject). The shell of the notification
// centre (Notifications.cpp) activates through this table.
//
// One lock (Classes::mu) guards the table. A registration holds one reference to its
// object; the table hands out references of their own and releases its own outside the lock.
#include <cstdio>
#include <mutex>
#include <vector>

#include "Desktop.h"
#include "SimKit.h"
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

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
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
    out.push_back(ClassObjectInfo{detail::GuidText(r.clsid), r.cookie, r.classContext, r.flags});
  }
  return out;
}

std::size_t ClassObjectRegistrations() {
  std::lock_guard<std::mutex> lock(TheClasses().mu);
  return TheClasses().successes;
}

namespace detail {

std::string GuidText(const plat::guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuidText(const std::u16string& s, plat::guid& out) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: 38 characters.
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return false;
  std::uint8_t bytes[16];
  int b = 0;
  for (std::size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (s[i] != u'-') return false;
      ++i;
      continue;
    }
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  plat::guid g;
  g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  out = g;
  return true;
}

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
  if (!text || !sim::detail::ParseGuidText(text, *clsid)) return CO_E_CLASSSTRING;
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
