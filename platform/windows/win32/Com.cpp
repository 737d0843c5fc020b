// COM (plat/Com.h, plat/ComBaseApi.h) on the system's. The seam's IUnknown, IClassFactory and
// the interfaces the library creates have the system's vtables (seam_layout_tests), so objects
// cross in both directions as they are: the library's class factory is registered with the
// system, and the system's objects reach the library.
#include "win32/SystemHeaders.h"

#include "plat/Com.h"
#include "plat/ComBaseApi.h"

namespace plat {

HRESULT CLSIDFromString(const char16_t* text, guid* clsid) {
  return ::CLSIDFromString(reinterpret_cast<LPCOLESTR>(text), reinterpret_cast<::CLSID*>(clsid));
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD classContext, DWORD flags,
                              DWORD* cookie) {
  return ::CoRegisterClassObject(reinterpret_cast<const ::CLSID&>(clsid),
                                 reinterpret_cast<::IUnknown*>(object), classContext, flags,
                                 reinterpret_cast<LPDWORD>(cookie));
}

HRESULT CoRevokeClassObject(DWORD cookie) { return ::CoRevokeClassObject(cookie); }

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid,
                         void** object) {
  return ::CoCreateInstance(reinterpret_cast<const ::CLSID&>(clsid),
                            reinterpret_cast<::IUnknown*>(outer), clsContext,
                            reinterpret_cast<const ::IID&>(iid), object);
}

int StringFromGUID2(const guid& value, char16_t* buffer, int bufferChars) {
  return ::StringFromGUID2(reinterpret_cast<const ::GUID&>(value),
                           reinterpret_cast<LPOLESTR>(buffer), bufferChars);
}

}  // namespace plat
