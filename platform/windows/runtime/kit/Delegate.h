// Delegates of our own for the system to call: event handlers (TypedEventHandler<S, A>) and
// completion handlers (AsyncOperationCompletedHandler<T>, AsyncActionCompletedHandler), made
// from a C++ callable.
//
// MakeDelegate<D>(f) gives a D whose Invoke calls f with Invoke's own arguments. An exception
// that leaves f is turned into its HRESULT for the caller (nothing crosses the binary
// interface). The callable is called on whatever thread the system invokes the delegate on,
// possibly several at once; it is destroyed with the delegate, when the system lets it go.
#pragma once

#include <utility>

#include "runtime/kit/ComObject.h"

namespace winplat {
namespace detail {

template <class Delegate, class F, class Signature>
class DelegateObject;

template <class Delegate, class F, class Base, class... Args>
class DelegateObject<Delegate, F, HRESULT (STDMETHODCALLTYPE Base::*)(Args...)> final
    : public Implements<Delegate> {
 public:
  explicit DelegateObject(F f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      f_(args...);
      return S_OK;
    } catch (...) {
      return CurrentExceptionToHresult();
    }
  }

 private:
  F f_;
};

}  // namespace detail

template <class Delegate, class F>
ComPtr<Delegate> MakeDelegate(F f) {
  using Object = detail::DelegateObject<Delegate, F, decltype(&Delegate::Invoke)>;
  return ComPtr<Delegate>(MakeComObject<Object>(std::move(f)).get());
}

}  // namespace winplat
