// One ABI object of ours per seam object, for a stand-in's objects of one kind: the map of that
// kind (winplat::AbiIdentityMap) and the lookup of a seam handle's ABI object. The system hands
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

}  // namespace standins
