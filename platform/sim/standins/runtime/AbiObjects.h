// One ABI object of ours per seam object, for a stand-in's objects of one kind: the map of that
// kind (winplat::AbiIdentityMap) and the lookup of a seam handle's ABI object; and the seam
// handlers that invoke the system's delegates. The system hands
// out the same object for the same thing (an event's sender, a lookup's device), and the product
// compares what it gets by identity.
//
// An Object made here wraps a seam handle (constructed from it) and calls
// AbiObjectsOf<Object>().Forget(handle.object().get(), this) from its destructor.
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/Abi.h"

#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/ComObject.h"
#include "runtime/kit/Error.h"

namespace standins {

template <class Object>
winplat::AbiIdentityMap<Object>& AbiObjectsOf() {
  static auto* map = new winplat::AbiIdentityMap<Object>();  // used until the process ends
  return *map;
}

// The ABI object for a seam handle, the same one while it is alive; null for none.
template <class Object, class Handle>
winplat::ComPtr<Object> AbiObjectOf(const Handle& handle) {
  if (!handle) return nullptr;
  return AbiObjectsOf<Object>().Get(handle.object().get(),
                                    [&] { return winplat::MakeComObject<Object>(handle); });
}

// A seam event handler that invokes an ABI delegate: `toAbi(delegate, sender, args)` makes the
// ABI arguments and calls it. The delegate stays alive as long as the seam holds the handler.
// A null delegate raises E_INVALIDARG (the add_ method returns it).
template <class Delegate, class ToAbi>
auto Invoking(Delegate* delegate, ToAbi toAbi) {
  if (!delegate) winplat::Throw(E_INVALIDARG);
  return [keep = winplat::ComPtr<Delegate>(delegate), toAbi](const auto& sender, const auto& args) {
    toAbi(keep.get(), sender, args);
  };
}

}  // namespace standins
