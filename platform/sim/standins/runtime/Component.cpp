#include "Component.h"

#include <cstring>
#include <map>
#include <string>

#include "runtime/kit/HString.h"

namespace standins {
namespace {

std::map<std::u16string, FactoryMaker>& Classes() {
  // Filled while the DLL loads (static initialisation, one thread), read-only afterwards.
  static auto* classes = new std::map<std::u16string, FactoryMaker>();
  return *classes;
}

}  // namespace

bool RegisterClass(const char16_t* className, FactoryMaker make) {
  Classes()[className] = make;
  return true;
}

}  // namespace standins

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING classId,
                                                                        IActivationFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  try {
    auto found = standins::Classes().find(winplat::HString::ToU16(classId));
    if (found == standins::Classes().end()) return CLASS_E_CLASSNOTAVAILABLE;
    *factory = found->second().detach();
    return *factory ? S_OK : E_FAIL;
  } catch (...) {
    return winplat::CurrentExceptionToHresult();
  }
}

// The simulated world's threads call into this DLL for as long as the process runs.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// For the real-platform suite: how many objects of this component are alive (every object the
// product was handed and has given back is gone).
extern "C" __declspec(dllexport) LONG WINAPI NativeSimRuntimeLiveObjects() {
  return static_cast<LONG>(winplat::LiveObjects());
}
