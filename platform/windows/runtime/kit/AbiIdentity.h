// One ABI object of ours per seam object, for the stand-in runtime components: the system hands
// out the same object for the same thing (an event's sender, a characteristic's subscribers, a
// session), and the product compares what it gets by identity. The map holds its objects weakly,
// so that an object of ours never keeps the seam object it wraps alive beyond the product's
// last reference: an object leaves the map when it is destroyed, and a lookup that meets an
// object already on its way out makes a new one.
//
// The key is the seam's detail object (plat handle's object().get()), which the ABI object keeps
// alive, so a key is never reused while its entry stands. Each object made through a map must
// call Forget(key, this) from its destructor.
//
// Thread safety: any thread; the map's lock is never held while `make` runs.
#pragma once

#include <mutex>
#include <unordered_map>

#include "runtime/kit/ComObject.h"

namespace winplat {

template <class Object>
class AbiIdentityMap {
 public:
  // The object for `key`, made with `make()` (a ComPtr<Object>) when there is none alive.
  template <class Make>
  ComPtr<Object> Get(const void* key, Make&& make) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = objects_.find(key);
      // While the lock is held, an object being destroyed is still whole: its destructor waits
      // for the lock in Forget.
      if (found != objects_.end() && found->second->TryAddRef()) {
        return ComPtr<Object>::Attach(found->second);
      }
    }
    ComPtr<Object> made = make();
    std::lock_guard<std::mutex> lock(mutex_);
    Object*& slot = objects_[key];
    if (slot && slot != made.get() && slot->TryAddRef()) {
      return ComPtr<Object>::Attach(slot);  // another thread made one meanwhile; ours goes
    }
    slot = made.get();
    return made;
  }

  // From the object's destructor: its entry goes, unless another object took the key since.
  void Forget(const void* key, const Object* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = objects_.find(key);
    if (found != objects_.end() && found->second == object) objects_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, Object*> objects_;  // guarded by mutex_
};

}  // namespace winplat
