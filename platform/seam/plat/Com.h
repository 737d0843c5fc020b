// COM as the library uses it: IUnknown, interface and class identifiers, creating an object of
// a registered class (CoCreateInstance) and the registry form of a GUID (StringFromGUID2).
//
// COM calls return an HRESULT and never throw. Interfaces are abstract classes whose methods
// are in the system's slot order; an object lives as long as references to it are held
// (AddRef / Release), and a method may be called on any thread (the objects the library uses
// live in the multithreaded apartment).
#pragma once

#include <cstdint>

#include "plat/Types.h"

namespace plat {

using IID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using VARIANT_BOOL = std::int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;  // every bit set
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Class contexts of CoCreateInstance.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;  // 23

// HRESULTs of COM besides those of plat/Types.h.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The root of every COM interface. QueryInterface hands out a counted reference (or sets
// *object to null and returns E_NOINTERFACE); Release of the last reference frees the object.
// The count changes atomically: references may be taken and dropped on any thread.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects go only through Release, never through a pointer to an interface.
  ~IUnknown() = default;
};

// Creates one object of class `clsid` and returns its interface `riid` in *object (counted).
// REGDB_E_CLASSNOTREG for a class that is not registered, CLASS_E_NOAGGREGATION when an outer
// object is given to a class that cannot be aggregated, E_NOINTERFACE when the object lacks
// `riid`, or the failure of the class's server; *object is then null.
PLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                                  void** object);

// Writes `guid` in registry form with braces ("{DCB00C01-570F-4A9B-8D69-199FDBA5723B}", upper
// case, NUL-terminated) into `buffer` of `bufferChars` wide characters. Returns the characters
// written including the NUL (39), or 0 when the buffer is too small.
PLAT_API int StringFromGUID2(const GUID& guid, char16_t* buffer, int bufferChars);

}  // namespace plat
