// Creating COM objects and GUID texts (combaseapi.h) as the library uses them: CoCreateInstance
// of a registered class and the registry form of a GUID (StringFromGUID2). The interfaces and
// their identifiers are in plat/Com.h.
//
// Both calls return their result and never throw.
#pragma once

#include "plat/Com.h"

#include "plat/SystemMacrosOff.h"

namespace plat {

// Class contexts besides those of plat/Com.h.
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;  // 23

// HRESULTs besides those of plat/Types.h and plat/Com.h.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Creates one object of class `clsid` and returns its interface `iid` in *object (counted).
// REGDB_E_CLASSNOTREG for a class that is not registered, CLASS_E_NOAGGREGATION when an outer
// object is given to a class that cannot be aggregated, E_NOINTERFACE when the object lacks
// `iid`, or the failure of the class's server (CO_E_NOTINITIALIZED when the calling thread has
// no apartment); *object is then null.
PLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid,
                                  void** object);

// Writes `value` in registry form with braces ("{DCB00C01-570F-4A9B-8D69-199FDBA5723B}", upper
// case, NUL-terminated) into `buffer` of `bufferChars` wide characters. Returns the characters
// written including the NUL (39), or 0 when the buffer is too small.
PLAT_API int StringFromGUID2(const guid& value, char16_t* buffer, int bufferChars);

}  // namespace plat

#include "plat/SystemMacrosOn.h"
