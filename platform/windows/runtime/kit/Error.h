// The platform's failures as the seam raises them: a failing HRESULT becomes a
// plat::hresult_error with the platform's message for it (the restricted error information
// the failing call left, or else the system's message text for the code).
//
// Thread safety: any thread.
#pragma once

#include <string>

#include "runtime/kit/Abi.h"

namespace winplat {

// The platform's message for `hr`, without a trailing line break; empty when it has none.
std::u16string ErrorMessage(HRESULT hr);

[[noreturn]] void Throw(HRESULT hr);

inline void Check(HRESULT hr) {
  if (FAILED(hr)) Throw(hr);
}

// The HRESULT to hand back across the binary interface for the exception being handled
// (inside a catch block): a platform failure's own code, E_OUTOFMEMORY, or E_FAIL.
HRESULT CurrentExceptionToHresult() noexcept;

}  // namespace winplat
