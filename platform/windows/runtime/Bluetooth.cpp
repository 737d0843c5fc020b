// Windows.Devices.Bluetooth.BluetoothLEDevice (plat/Bluetooth.h) through its binary interface:
// the statics' FromBluetoothAddressAsync, the device's address, id, name and connection status
// with its change event (IBluetoothLEDevice), its device information (IBluetoothLEDevice2), the
// GATT service lookup (IBluetoothLEDevice3, with a cache mode) and IClosable::Close.
//
// Identity: one detail object per system device (winplat::Canonical), and a connection status
// change's sender is the device whose handler was registered.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"
#include "windows.devices.bluetooth.h"

#include <memory>
#include <utility>

#include "plat/Bluetooth.h"
#include "plat/GattClient.h"
#include "runtime/DeviceEnumeration.h"
#include "runtime/GattClient.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Identity.h"

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat::detail {

struct LeDeviceObject {
  winplat::ComPtr<bt::IBluetoothLEDevice> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

constexpr const char16_t* kLeDeviceClass = u"Windows.Devices.Bluetooth.BluetoothLEDevice";

// The system device behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
bt::IBluetoothLEDevice* Abi(const std::shared_ptr<detail::LeDeviceObject>& device) {
  if (!device || !device->abi) winplat::Throw(E_POINTER);
  return device->abi.get();
}

std::shared_ptr<detail::LeDeviceObject> CanonicalDevice(
    const winplat::ComPtr<bt::IBluetoothLEDevice>& abi) {
  return winplat::Canonical<detail::LeDeviceObject>(
      abi, [](const winplat::ComPtr<bt::IBluetoothLEDevice>& held) {
        return std::make_shared<detail::LeDeviceObject>(detail::LeDeviceObject{held});
      });
}

}  // namespace

IAsyncOperation<BluetoothLEDevice> BluetoothLEDevice::FromBluetoothAddressAsync(
    std::uint64_t address) {
  auto statics = winplat::GetActivationFactory<bt::IBluetoothLEDeviceStatics>(kLeDeviceClass);
  winplat::ComPtr<abi_foundation::IAsyncOperation<bt::BluetoothLEDevice*>> op;
  winplat::Check(statics->FromBluetoothAddressAsync(address, op.put()));
  return winplat::FromAbi<BluetoothLEDevice>(op, [](bt::IBluetoothLEDevice* raw) {
    // Null when the PC does not know a device of that address: none.
    return BluetoothLEDevice(CanonicalDevice(winplat::ComPtr<bt::IBluetoothLEDevice>::Attach(raw)));
  });
}

std::uint64_t BluetoothLEDevice::BluetoothAddress() const {
  UINT64 address = 0;
  winplat::Check(Abi(object_)->get_BluetoothAddress(&address));
  return address;
}

std::u16string BluetoothLEDevice::DeviceId() const {
  winplat::HString id;
  winplat::Check(Abi(object_)->get_DeviceId(id.put()));
  return id.str();
}

std::u16string BluetoothLEDevice::Name() const {
  winplat::HString name;
  winplat::Check(Abi(object_)->get_Name(name.put()));
  return name.str();
}

plat::DeviceInformation BluetoothLEDevice::DeviceInformation() const {
  auto device2 = winplat::ComPtr<bt::IBluetoothLEDevice>(Abi(object_)).as<bt::IBluetoothLEDevice2>();
  winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> info;
  winplat::Check(device2->get_DeviceInformation(info.put()));
  return winplat::DeviceInformationFromAbi(info);  // none for null
}

BluetoothConnectionStatus BluetoothLEDevice::ConnectionStatus() const {
  bt::BluetoothConnectionStatus status{};
  winplat::Check(Abi(object_)->get_ConnectionStatus(&status));
  return static_cast<BluetoothConnectionStatus>(status);
}

event_token BluetoothLEDevice::ConnectionStatusChanged(ConnectionStatusChangedHandler handler) const {
  std::weak_ptr<detail::LeDeviceObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &bt::IBluetoothLEDevice::add_ConnectionStatusChanged,
      [registered, handler = std::move(handler)](bt::IBluetoothLEDevice* sender, IInspectable*) {
        // The sender is the device the library registered on while it holds it; after that,
        // the canonical one of the system's sender (which the library no longer knows).
        auto device = registered.lock();
        if (!device) device = CanonicalDevice(winplat::ComPtr<bt::IBluetoothLEDevice>(sender));
        // The platform's arguments are an empty object: the handler reads the sender.
        handler(BluetoothLEDevice(std::move(device)), nullptr);
      });
}

void BluetoothLEDevice::ConnectionStatusChanged(event_token token) const {
  winplat::RemoveEvent(Abi(object_), &bt::IBluetoothLEDevice::remove_ConnectionStatusChanged, token);
}

IAsyncOperation<GattDeviceServicesResult> BluetoothLEDevice::GetGattServicesForUuidAsync(
    const guid& serviceUuid, BluetoothCacheMode cacheMode) const {
  auto device3 = winplat::ComPtr<bt::IBluetoothLEDevice>(Abi(object_)).as<bt::IBluetoothLEDevice3>();
  winplat::ComPtr<abi_foundation::IAsyncOperation<gatt::GattDeviceServicesResult*>> op;
  winplat::Check(device3->GetGattServicesForUuidWithCacheModeAsync(
      winplat::ToAbiGuid(serviceUuid), static_cast<bt::BluetoothCacheMode>(cacheMode), op.put()));
  return winplat::FromAbi<GattDeviceServicesResult>(op, [](gatt::IGattDeviceServicesResult* raw) {
    return winplat::ServicesResultFromAbi(
        winplat::ComPtr<gatt::IGattDeviceServicesResult>::Attach(raw));
  });
}

void BluetoothLEDevice::Close() const {
  auto closable = winplat::ComPtr<bt::IBluetoothLEDevice>(Abi(object_)).as<abi_foundation::IClosable>();
  winplat::Check(closable->Close());
}

}  // namespace plat
