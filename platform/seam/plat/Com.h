// COM, as the toast activator uses it: reference-counted interfaces in the IUnknown shape,
// class factories, the registration of a class object for activation from another process,
// CLSID texts, and the notification activation callback that the shell calls when the user
// clicks a toast of a desktop application.
//
// Interfaces are abstract classes with the platform's methods in the platform's order; an
// object hands out interface pointers through QueryInterface and lives as long as its
// reference count is above zero. The COM calls return an HRESULT and never throw.
// IUnknown, IClassFactory and INotificationActivationCallback have exactly the system's slots
// (the x64 calling convention has one form), so an object of the library is handed to the
// system's COM as it is. The shell
// calls class factories and activation callbacks on threads of the COM runtime's choosing,
// concurrently with everything else.
#pragma once

#include <cstdint>

#include "plat/Foundation.h"
#include "plat/Types.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

using REFIID = const guid&;
using REFCLSID = const guid&;

// E_NOINTERFACE and E_POINTER: plat/Types.h.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Class contexts and registration kinds of CoRegisterClassObject.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// {00000000-0000-0000-C000-000000000046}
inline constexpr guid IID_IUnknown{0x00000000u, 0x0000, 0x0000,
                                   {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr guid IID_IClassFactory{0x00000001u, 0x0000, 0x0000,
                                        {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {53E31837-6600-4A81-9395-75CFFE746F94}
inline constexpr guid IID_INotificationActivationCallback{
    0x53E31837u, 0x6600, 0x4A81, {0x93, 0x95, 0x75, 0xCF, 0xFE, 0x74, 0x6F, 0x94}};

class IUnknown {
 public:
  // S_OK and an AddRef'ed pointer in `*object`, or E_NOINTERFACE and null.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  // Creates an object of the class and asks it for `iid`. `outer` non-null asks for an
  // aggregated object.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// One input field of a toast as the user left it: the input's id and its value.
struct NOTIFICATION_USER_INPUT_DATA {
  const char16_t* Key;
  const char16_t* Value;
};

class INotificationActivationCallback : public IUnknown {
 public:
  // The user activated a toast (or one of its buttons) of `appUserModelId`. `invokedArgs`
  // are the activation arguments of what was clicked; `data` holds `count` input fields.
  virtual HRESULT Activate(const char16_t* appUserModelId, const char16_t* invokedArgs,
                           const NOTIFICATION_USER_INPUT_DATA* data, ULONG count) = 0;

 protected:
  ~INotificationActivationCallback() = default;
};

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits of either case) into `clsid`.
// CO_E_CLASSSTRING for any other text.
PLAT_API HRESULT CLSIDFromString(const char16_t* text, guid* clsid);

// Registers `object` (an IClassFactory) as the class object of `clsid`, so that activations
// from other processes reach it. The registration holds its own reference until
// CoRevokeClassObject. `cookie` receives the registration's number. S_OK, or E_INVALIDARG
// (bad arguments), E_OUTOFMEMORY, E_UNEXPECTED.
PLAT_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD classContext,
                                       DWORD flags, DWORD* cookie);
PLAT_API HRESULT CoRevokeClassObject(DWORD cookie);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
