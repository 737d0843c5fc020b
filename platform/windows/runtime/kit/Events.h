// Events of the system's objects as the seam's (plat::event_token, std::function handlers):
// AddEvent makes a delegate of ours that calls the seam's handler and registers it with the
// object's add_ method; RemoveEvent takes it off by its token.
//
// The seam's handler gets the seam's view of the sender and the arguments: `wrap` turns the
// delegate's ABI arguments (borrowed for the call) into the seam's values and calls the handler.
// A handler that raises is reported to the system as its HRESULT (the system ignores it).
#pragma once

#include <utility>

#include "plat/Foundation.h"
#include "runtime/kit/Delegate.h"

namespace winplat {
namespace detail {

template <class Signature>
struct AddTraits;
template <class Base, class Handler>
struct AddTraits<HRESULT (STDMETHODCALLTYPE Base::*)(Handler*, EventRegistrationToken*)> {
  using Source = Base;
  using Delegate = Handler;
};

}  // namespace detail

// `add` is the source's add_X method; `invoke` is called with the delegate's arguments.
template <class Add, class Object, class Invoke>
plat::event_token AddEvent(Object* object, Add add, Invoke invoke) {
  using Delegate = typename detail::AddTraits<Add>::Delegate;
  auto delegate = MakeDelegate<Delegate>(std::move(invoke));
  EventRegistrationToken token{};
  Check((object->*add)(delegate.get(), &token));
  return plat::event_token{token.value};
}

template <class Remove, class Object>
void RemoveEvent(Object* object, Remove remove, plat::event_token token) {
  EventRegistrationToken abiToken{};
  abiToken.value = token.value;
  Check((object->*remove)(abiToken));
}

}  // namespace winplat
