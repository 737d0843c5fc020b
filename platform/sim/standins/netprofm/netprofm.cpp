// netprofm.dll stand-in: the Network List Manager's COM class over the simulated world's
// networks (sim/Network.h). Wine's COM finds the class {DCB00C01-570F-4A9B-8D69-199FDBA5723B}
// registered with netprofm.dll as its in-process server; its class object here hands out the
// world's list manager, whose INetworkListManager, IConnectionPointContainer and
// IConnectionPoint have the system's vtables (plat/NetworkList.h), so the caller gets it as it
// is. Its events then reach the caller's INetworkEvents sink on the world's worker threads, as
// the system's do on its own. Under Wine the system's list manager never raises an event.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstring>

#include "StandIn.h"
#include "plat/ComBaseApi.h"
#include "plat/NetworkList.h"

namespace {

// References to the class object and LockServer locks: the DLL may be unloaded when both are 0
// (the list managers are the world's objects and run no code of this DLL).
std::atomic<long> g_users{0};

bool Same(REFIID a, const plat::guid& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

class NetworkListManagerFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (Same(riid, plat::IID_IUnknown) || Same(riid, plat::IID_IClassFactory)) {
      AddRef();
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One object for the process, never freed.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_users); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_users); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return plat::CoCreateInstance(plat::CLSID_NetworkListManager, nullptr,
                                  plat::CLSCTX_INPROC_SERVER,
                                  reinterpret_cast<const plat::guid&>(riid), object);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_users;
    } else {
      --g_users;
    }
    return S_OK;
  }
};

NetworkListManagerFactory g_factory;

}  // namespace

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!Same(rclsid, plat::CLSID_NetworkListManager)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

HRESULT WINAPI DllCanUnloadNow() { return g_users.load() == 0 ? S_OK : S_FALSE; }

}  // extern "C"
