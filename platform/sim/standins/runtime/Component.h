// The stand-in runtime component: one DLL that offers the simulated world's Windows Runtime
// classes through the platform's binary interface, under the system's class names, for the
// real-platform suite under Wine. The product DLL activates them as it activates the system's
// (RoGetActivationFactory); the test program's application manifest names this DLL for each
// class (activatableClass), so no registration outside the program is needed.
//
// Each area's file registers its classes with NATIVESIM_RUNTIME_CLASS: a class name and the
// function that makes its activation factory (an object implementing IActivationFactory and the
// class's statics and factory interfaces). Factories are made on each activation.
//
// Threads: activation and every object may be used from any thread (the simulated world's
// objects are thread-safe); objects are agile.
#pragma once

#include "runtime/kit/Abi.h"

#include "runtime/kit/ComObject.h"

namespace standins {

using FactoryMaker = winplat::ComPtr<IActivationFactory> (*)();

// Registers a class; called at load time by NATIVESIM_RUNTIME_CLASS.
bool RegisterClass(const char16_t* className, FactoryMaker make);

#define NATIVESIM_RUNTIME_CLASS(id, className, make) \
  namespace {                                        \
  const bool registered_##id = ::standins::RegisterClass(className, make); \
  }

// A factory for a class without a default constructor: ActivateInstance answers E_NOTIMPL, as
// the system does for such classes.
template <class... Statics>
class StaticsFactory : public winplat::Implements<IActivationFactory, Statics...> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (instance) *instance = nullptr;
    return E_NOTIMPL;
  }
};

// A factory for a class with a default constructor: ActivateInstance makes a new Object (a
// class of ours implementing the class's interfaces) and hands it out as IInspectable.
template <class Object>
class DefaultFactory final : public winplat::Implements<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (!instance) return E_POINTER;
    *instance = nullptr;
    try {
      *instance = winplat::MakeComObject<Object>().template as<IInspectable>().detach();
      return S_OK;
    } catch (...) {
      return winplat::CurrentExceptionToHresult();
    }
  }
};

}  // namespace standins
