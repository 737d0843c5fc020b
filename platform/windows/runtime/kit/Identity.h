// One seam object per system object. The seam's handles compare by the object they refer to
// (GattSubscribedClient, GattSession, watchers, publishers, ...), and the system hands out the
// same object again and again (a characteristic's subscribers on every change, an event's
// sender): Canonical gives the detail object already made for a system object, or makes one.
// The system object's identity is its IUnknown pointer (QueryInterface), as COM defines it.
//
// Thread safety: any thread; one lock per kind of detail object, never held while `make` runs or
// while the system is called (the identity is asked for before the lock is taken).
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "runtime/kit/ComPtr.h"

namespace winplat {

template <class Object>
class IdentityMap {
 public:
  // The detail object for `identity`, made with `make()` when there is none alive.
  template <class Make>
  std::shared_ptr<Object> Get(IUnknown* identity, Make&& make) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = objects_.find(identity);
      if (found != objects_.end()) {
        if (auto alive = found->second.lock()) return alive;
      }
    }
    std::shared_ptr<Object> made = make();
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = objects_[identity];
    if (auto alive = slot.lock()) return alive;  // another thread made it meanwhile
    slot = made;
    if (objects_.size() > sweepAt_) Sweep();
    return made;
  }

 private:
  void Sweep() {
    for (auto it = objects_.begin(); it != objects_.end();) {
      it = it->second.expired() ? objects_.erase(it) : std::next(it);
    }
    sweepAt_ = objects_.size() * 2 + 16;
  }

  std::mutex mutex_;
  std::unordered_map<IUnknown*, std::weak_ptr<Object>> objects_;  // guarded by mutex_
  std::size_t sweepAt_ = 16;                                      // guarded by mutex_
};

// The one map of each kind of detail object, whichever call site (and `make`) asks.
template <class Object>
IdentityMap<Object>& IdentityMapOf() {
  static IdentityMap<Object>& map = *new IdentityMap<Object>();  // never destroyed: used at exit
  return map;
}

// The detail object of kind Object for the system object `abi` (whose interface I the detail
// object holds): `make(ComPtr<I>)` makes a new one. A null `abi` gives null.
template <class Object, class I, class Make>
std::shared_ptr<Object> Canonical(const ComPtr<I>& abi, Make&& make) {
  if (!abi) return nullptr;
  ComPtr<IUnknown> identity = abi.template as<IUnknown>();
  return IdentityMapOf<Object>().Get(identity.get(), [&] { return make(abi); });
}

}  // namespace winplat
