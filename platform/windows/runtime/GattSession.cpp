// The GATT session (plat/GattSession.h) through its binary interface: IGattSession's device id
// (a BluetoothDeviceId, read as its text) and IClosable::Close.
#include "runtime/GattSession.h"

#include <memory>

#include "runtime/kit/HString.h"
#include "runtime/kit/Identity.h"

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;

namespace winplat {

plat::GattSession SessionFromAbi(const ComPtr<gatt::IGattSession>& session) {
  return plat::GattSession(Canonical<plat::detail::GattSessionObject>(
      session, [](const ComPtr<gatt::IGattSession>& abi) {
        return std::make_shared<plat::detail::GattSessionObject>(plat::detail::GattSessionObject{abi});
      }));
}

}  // namespace winplat

namespace plat {
namespace {

gatt::IGattSession* Abi(const std::shared_ptr<detail::GattSessionObject>& session) {
  // A default-constructed handle has no system object behind it.
  if (!session || !session->abi) winplat::Throw(E_POINTER);
  return session->abi.get();
}

}  // namespace

// A value the session handed out: its text was read from the system's BluetoothDeviceId then.
std::u16string BluetoothDeviceId::Id() const { return id_; }

BluetoothDeviceId GattSession::DeviceId() const {
  winplat::ComPtr<ABI::Windows::Devices::Bluetooth::IBluetoothDeviceId> id;
  winplat::Check(Abi(object_)->get_DeviceId(id.put()));
  if (!id) winplat::Throw(E_POINTER);
  winplat::HString text;
  winplat::Check(id->get_Id(text.put()));
  return BluetoothDeviceId(text.str());
}

void GattSession::Close() const {
  auto closable = winplat::ComPtr<gatt::IGattSession>(Abi(object_))
                      .as<ABI::Windows::Foundation::IClosable>();
  winplat::Check(closable->Close());
}

}  // namespace plat
