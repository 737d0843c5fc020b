// COM objects of our own that the system (or the library, through a stand-in) holds: event
// handlers, completion handlers, buffers, collections, and the stand-ins' runtime classes.
//
// Implements<I1, I2, ...> gives an object QueryInterface for each interface (and IUnknown,
// IInspectable when one of them is a runtime interface, and IAgileObject: every object of ours
// may be called from any thread), a reference count and, for runtime interfaces, IInspectable.
// Objects are made with MakeComObject (one reference, for the caller) and deleted when the last
// reference goes.
//
// Thread safety: the reference count is atomic; everything else is the derived class's.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/kit/ComPtr.h"

namespace winplat {
namespace detail {

template <class... Is>
struct FirstRuntimeInterface {
  using type = void;
};
template <class I, class... Is>
struct FirstRuntimeInterface<I, Is...> {
  using type = std::conditional_t<std::is_base_of_v<IInspectable, I>, I,
                                  typename FirstRuntimeInterface<Is...>::type>;
};

template <class First, class... Rest>
struct FirstOf {
  using type = First;
};

// The objects of ours alive in this module (each DLL that uses the kit has its own count).
inline std::atomic<long> liveObjects{0};

}  // namespace detail

// How many objects of ours this module has alive: what a test host reads to see that every
// reference handed out across the binary interface came back.
inline long LiveObjects() noexcept { return detail::liveObjects.load(); }

template <class... Interfaces>
class Implements : public Interfaces... {
  using First = typename detail::FirstOf<Interfaces...>::type;
  using Runtime = typename detail::FirstRuntimeInterface<Interfaces...>::type;

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IAgileObject)) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if constexpr (!std::is_void_v<Runtime>) {
      if (iid == __uuidof(IInspectable)) {
        *object = static_cast<IInspectable*>(static_cast<Runtime*>(this));
      }
    }
    if (!*object) ((iid == __uuidof(Interfaces) && (*object = static_cast<Interfaces*>(this))) || ...);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // A new reference unless the last one is gone already (the object is being destroyed): for
  // a map that holds objects of ours weakly (AbiIdentity.h).
  bool TryAddRef() noexcept {
    ULONG count = references_.load();
    while (count != 0) {
      if (references_.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
  }

  // IInspectable (used only when one of the interfaces is a runtime interface).
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) {
    if (!count || !iids) return E_POINTER;
    constexpr ULONG n = sizeof...(Interfaces);
    *iids = static_cast<IID*>(::CoTaskMemAlloc(sizeof(IID) * n));
    if (!*iids) return E_OUTOFMEMORY;
    ULONG i = 0;
    ((void)((*iids)[i++] = __uuidof(Interfaces)), ...);
    *count = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const char16_t* className = RuntimeClassName();
    if (!className) return S_OK;
    return ::WindowsCreateString(reinterpret_cast<const wchar_t*>(className),
                                 static_cast<UINT32>(std::char_traits<char16_t>::length(className)),
                                 name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 protected:
  Implements() noexcept { ++detail::liveObjects; }
  virtual ~Implements() { --detail::liveObjects; }
  // The runtime class this object is an instance of, or null (handlers, our own buffers).
  virtual const char16_t* RuntimeClassName() const { return nullptr; }

 private:
  std::atomic<ULONG> references_{1};
};

// A new object of T, held by the returned pointer (its one reference). Raises the platform's
// failure for out of memory.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) Throw(E_OUTOFMEMORY);
  return ComPtr<T>::Attach(object);
}

}  // namespace winplat
