// The seam's COM interfaces against the system's: every method the seam declares sits in the
// same vtable slot as the system's method of that name, so that the Windows platform can hand
// the system's objects to the library (and the library's to the system) as they are. Built for
// Windows only.
//
// A slot is read from a pointer to the virtual member function: in the C++ ABI that MinGW-w64
// uses (the Itanium ABI), its first word is 1 plus the byte offset of the slot in the vtable.
#include <ocidl.h>
#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <netlistmgr.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "plat/Com.h"
#include "plat/D3D9.h"
#include "plat/Dxva2.h"
#include "plat/NetworkList.h"

namespace {

template <class MemberFunction>
std::ptrdiff_t Slot(MemberFunction member) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof(raw));
  if ((raw.pointer & 1) == 0) return -1;  // not a virtual function
  return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

#define SAME_SLOT_AS(interface, method, systemMethod)                         \
  EXPECT_EQ(Slot(&plat::interface::method), Slot(&::interface::systemMethod)) \
      << #interface "::" #method;                                             \
  EXPECT_GE(Slot(&plat::interface::method), 0) << #interface "::" #method
#define SAME_SLOT(interface, method) SAME_SLOT_AS(interface, method, method)

TEST(SeamVtableTest, ComBasics) {
  // The system's IUnknown adds a template QueryInterface: name the virtual one.
  using SystemQueryInterface = HRESULT (STDMETHODCALLTYPE ::IUnknown::*)(REFIID, void**);
  EXPECT_EQ(Slot(&plat::IUnknown::QueryInterface),
            Slot(static_cast<SystemQueryInterface>(&::IUnknown::QueryInterface)));
  SAME_SLOT(IUnknown, AddRef);
  SAME_SLOT(IUnknown, Release);
  SAME_SLOT(IClassFactory, CreateInstance);
  SAME_SLOT(IClassFactory, LockServer);
}

// MinGW-w64 names INetworkListManager's property getters without the "get_" that the system's
// own header gives them (IsConnected for get_IsConnected); the slots are the same.
TEST(SeamVtableTest, NetworkListManager) {
  SAME_SLOT(IDispatch, GetTypeInfoCount);
  SAME_SLOT(IDispatch, Invoke);
  SAME_SLOT(INetworkListManager, GetNetworks);
  SAME_SLOT(INetworkListManager, GetNetwork);
  SAME_SLOT(INetworkListManager, GetNetworkConnections);
  SAME_SLOT(INetworkListManager, GetNetworkConnection);
  SAME_SLOT_AS(INetworkListManager, get_IsConnectedToInternet, IsConnectedToInternet);
  SAME_SLOT_AS(INetworkListManager, get_IsConnected, IsConnected);
  SAME_SLOT(INetworkListManager, GetConnectivity);
  SAME_SLOT(INetwork, GetName);
  SAME_SLOT(INetwork, GetNetworkId);
  SAME_SLOT(INetwork, GetDomainType);
  SAME_SLOT(INetwork, GetTimeCreatedAndConnected);
  SAME_SLOT(INetwork, get_IsConnectedToInternet);
  SAME_SLOT(INetwork, get_IsConnected);
  SAME_SLOT(INetwork, GetConnectivity);
  SAME_SLOT(INetwork, GetCategory);
  SAME_SLOT(INetwork, SetCategory);
  SAME_SLOT(IEnumNetworks, get__NewEnum);
  SAME_SLOT(IEnumNetworks, Next);
  SAME_SLOT(IEnumNetworks, Skip);
  SAME_SLOT(IEnumNetworks, Reset);
  SAME_SLOT(IEnumNetworks, Clone);
  SAME_SLOT(INetworkEvents, NetworkAdded);
  SAME_SLOT(INetworkEvents, NetworkDeleted);
  SAME_SLOT(INetworkEvents, NetworkConnectivityChanged);
  SAME_SLOT(INetworkEvents, NetworkPropertyChanged);
  SAME_SLOT(IConnectionPointContainer, EnumConnectionPoints);
  SAME_SLOT(IConnectionPointContainer, FindConnectionPoint);
  SAME_SLOT(IConnectionPoint, GetConnectionInterface);
  SAME_SLOT(IConnectionPoint, GetConnectionPointContainer);
  SAME_SLOT(IConnectionPoint, Advise);
  SAME_SLOT(IConnectionPoint, Unadvise);
  SAME_SLOT(IConnectionPoint, EnumConnections);
}

TEST(SeamVtableTest, Direct3D9AndDxva2) {
  SAME_SLOT(IDirect3D9, RegisterSoftwareDevice);
  SAME_SLOT(IDirect3D9, GetAdapterCount);
  SAME_SLOT(IDirect3D9, GetAdapterIdentifier);
  SAME_SLOT(IDirect3D9, GetAdapterMonitor);
  SAME_SLOT(IDirect3D9, CreateDevice);
  SAME_SLOT(IDirect3DDevice9, Release);
  SAME_SLOT(IDirect3DDeviceManager9, ResetDevice);
  SAME_SLOT(IDirect3DDeviceManager9, OpenDeviceHandle);
  SAME_SLOT(IDirect3DDeviceManager9, CloseDeviceHandle);
  SAME_SLOT(IDirect3DDeviceManager9, UnlockDevice);
  SAME_SLOT(IDirect3DDeviceManager9, GetVideoService);
  SAME_SLOT(IDirectXVideoDecoderService, CreateSurface);
  SAME_SLOT(IDirectXVideoDecoderService, GetDecoderDeviceGuids);
}

}  // namespace
