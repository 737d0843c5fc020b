// The body of a method of ours that the system (or the library) calls through the binary
// interface: E_POINTER for a null out-parameter, and every exception turned into its HRESULT
// (nothing crosses the interface).
#pragma once

#include "runtime/kit/Error.h"

namespace winplat {

template <class Body, class... Out>
HRESULT Guard(Body&& body, Out*... out) noexcept {
  if (((out == nullptr) || ...)) return E_POINTER;
  try {
    body();
    return S_OK;
  } catch (...) {
    return CurrentExceptionToHresult();
  }
}

}  // namespace winplat
