// Boxed values of our own, as the system boxes them (Windows.Foundation.PropertyValue): what a
// property map of ours (the stand-ins' device information) holds behind its IInspectable. A
// text is an IPropertyValue of type String that is also an IReference<HSTRING>, so that both
// ways of unboxing it work; every other getter fails with TYPE_E_TYPEMISMATCH, as the system's
// do for a value of another type.
//
// Thread safety: the objects are immutable and may be used from any thread.
#pragma once

#include <string>

#include "runtime/kit/Abi.h"

#include "nativeapi.foundation.h"

#include "runtime/kit/ComPtr.h"

namespace winplat {

// A new boxed text, one reference for the caller.
ComPtr<IInspectable> BoxText(std::u16string text);

// A new boxed value of a type nothing of ours reads (type OtherType: no getter succeeds).
ComPtr<IInspectable> BoxOther();

}  // namespace winplat
