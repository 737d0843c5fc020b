// Activating Windows Runtime classes by name: a class's activation factory (and through it its
// statics and factory interfaces) and default instances, as the system's activation offers
// them (RoGetActivationFactory, RoActivateInstance). A class the system does not have raises
// its failure (REGDB_E_CLASSNOTREG, "Class not registered") as a plat::hresult_error.
//
// The library does not initialise the calling thread's apartment: a thread without one uses
// the process's multithreaded apartment, which the host makes (see docs/windows-platform.md).
//
// Thread safety: any thread.
#pragma once

#include "runtime/kit/ComPtr.h"
#include "runtime/kit/HString.h"

namespace winplat {

// The activation factory of `className`, asked for the interface I (a statics or factory
// interface, or IActivationFactory).
template <class I>
ComPtr<I> GetActivationFactory(const char16_t* className) {
  HString name(className);
  ComPtr<I> factory;
  Check(::RoGetActivationFactory(name.get(), __uuidof(I), factory.put_void()));
  return factory;
}

// A new instance of `className` made with its default constructor, asked for I.
template <class I>
ComPtr<I> ActivateInstance(const char16_t* className) {
  HString name(className);
  ComPtr<IInspectable> instance;
  Check(::RoActivateInstance(name.get(), instance.put()));
  return instance.template as<I>();
}

}  // namespace winplat
