// GattSession and BluetoothDeviceId of the simulated world (plat/GattSession.h) through the
// binary interface: the session's device id and Close. Members the seam does not offer answer
// E_NOTIMPL.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include "GattSession.h"
#include "plat/GattSession.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace bt = ABI::Windows::Devices::Bluetooth;
using winplat::Guard;

// A value: the device id text is read (through the seam, with what the world injects there)
// when the product asks for it.
class BluetoothDeviceIdObject final : public winplat::Implements<bt::IBluetoothDeviceId> {
 public:
  explicit BluetoothDeviceIdObject(plat::BluetoothDeviceId id) : id_(std::move(id)) {}

  // The text is fetched from the seam on every call and none is cached here. DuplicateHString
  // makes a string for the receiver, who has to release it.
  HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(id_.Id()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsClassicDevice(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLowEnergyDevice(boolean*) override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Bluetooth.BluetoothDeviceId"; }

 private:
  plat::BluetoothDeviceId id_;
};

// Declared ahead because the map's type names the class, while the class's destructor in turn
// calls Sessions().
class SessionObject;
// Built on the first call and never deleted, so a SessionObject released late, while statics are
// being torn down, still finds a live map in its destructor.
winplat::AbiIdentityMap<SessionObject>& Sessions() {
  static auto* map = new winplat::AbiIdentityMap<SessionObject>();  // used until the process ends
  return *map;
}

class SessionObject final
    : public winplat::Implements<gatt::IGattSession, ABI::Windows::Foundation::IClosable> {
 public:
  explicit SessionObject(plat::GattSession session) : session_(std::move(session)) {}
  // The key must be the one ToAbiSession used, the address of the seam's object. session_ can
  // still be read here because members are destroyed only after the destructor's body. Without
  // this call the map would keep an entry for an object that is gone.
  ~SessionObject() override { Sessions().Forget(session_.object().get(), this); }

  // Makes a new id object on each call, so two calls give two COM objects for one device: compare
  // the id text, not the pointers. detach() passes the reference to the caller.
  HRESULT STDMETHODCALLTYPE get_DeviceId(bt::IBluetoothDeviceId** value) override {
    return Guard([&] {
      *value = winplat::MakeComObject<BluetoothDeviceIdObject>(session_.DeviceId()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_CanMaintainConnection(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MaintainConnection(boolean) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MaintainConnection(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MaxPduSize(UINT16*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SessionStatus(gatt::GattSessionStatus*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MaxPduSizeChanged(
      ABI::Windows::Foundation::ITypedEventHandler<gatt::GattSession*, IInspectable*>*,
      EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MaxPduSizeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SessionStatusChanged(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SessionStatusChanged(EventRegistrationToken) override { return E_NOTIMPL; }

  // IClosable
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing leaves the entry in Sessions(); only the destructor removes it.
    return Guard([&] { session_.Close(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession";
  }

 private:
  plat::GattSession session_;
};

}  // namespace

winplat::ComPtr<gatt::IGattSession> ToAbiSession(const plat::GattSession& session) {
  // Tested first, since the key below is taken from the session's object.
  if (!session) return nullptr;
  // Keyed by the seam object's address, not by the handle passed in, so two handles to one object
  // lead to the same wrapper. The lambda supplies a wrapper when the map has none to give.
  auto object = Sessions().Get(session.object().get(), [&] {
    return winplat::MakeComObject<SessionObject>(session);
  });
  // Takes a reference of its own for the receiver before the local one is released.
  return winplat::ComPtr<gatt::IGattSession>(object.get());
}

}  // namespace standins
