// The simulated PC's default Bluetooth adapter and its classic Bluetooth devices.
#include "ble/Devices.h"
#include "core/SimKit.h"
#include "plat/BluetoothAdapter.h"

namespace plat::detail {

struct BluetoothAdapterObject {
  std::uint64_t address = 0;
  // --- radio and roles (Radio, BlueToothRadio) ---
  // The roles as the adapter reported them when it was looked up.
  bool centralRoleSupported = true;
  bool peripheralRoleSupported = true;
};

}  // namespace plat::detail

namespace plat {

IAsyncOperation<BluetoothAdapter> BluetoothAdapter::GetDefaultAsync() {
  return sim::detail::StartOperation<BluetoothAdapter>(
      "BluetoothAdapter.GetDefaultAsync", []() -> BluetoothAdapter {
        sim::BluetoothAdapterConfig config = sim::GetBluetoothAdapter();
        if (!config.present) return BluetoothAdapter();
        auto object = std::make_shared<detail::BluetoothAdapterObject>();
        object->address = config.address & 0xFFFFFFFFFFFFull;
        object->centralRoleSupported = config.centralRoleSupported;
        object->peripheralRoleSupported = config.peripheralRoleSupported;
        return BluetoothAdapter(std::move(object));
      });
}

std::uint64_t BluetoothAdapter::BluetoothAddress() const {
  sim::detail::ThrowIfInjected("BluetoothAdapter.BluetoothAddress");
  return object_ ? object_->address : 0;
}

bool BluetoothAdapter::IsCentralRoleSupported() const {
  sim::detail::ThrowIfInjected("BluetoothAdapter.IsCentralRoleSupported");
  return object_ && object_->centralRoleSupported;
}

bool BluetoothAdapter::IsPeripheralRoleSupported() const {
  sim::detail::ThrowIfInjected("BluetoothAdapter.IsPeripheralRoleSupported");
  return object_ && object_->peripheralRoleSupported;
}

IAsyncOperation<BluetoothDevice> BluetoothDevice::FromBluetoothAddressAsync(
    std::uint64_t address) {
  return sim::detail::StartOperation<BluetoothDevice>(
      "BluetoothDevice.FromBluetoothAddressAsync", [address]() -> BluetoothDevice {
        auto config = sim::detail::FindClassicDevice(address);
        if (!config) return BluetoothDevice();
        auto object = std::make_shared<detail::ClassicDeviceObject>();
        object->address = config->address;
        object->name = sim::detail::Utf16(config->name);
        object->hasDeviceInformation = config->hasDeviceInformation;
        return BluetoothDevice(std::move(object));
      });
}

std::uint64_t BluetoothDevice::BluetoothAddress() const {
  sim::detail::ThrowIfInjected("BluetoothDevice.BluetoothAddress");
  return object_ ? object_->address : 0;
}

std::u16string BluetoothDevice::Name() const {
  sim::detail::ThrowIfInjected("BluetoothDevice.Name");
  return object_ ? object_->name : std::u16string();
}

DeviceInformation BluetoothDevice::DeviceInformation() const {
  sim::detail::ThrowIfInjected("BluetoothDevice.DeviceInformation");
  if (!object_ || !object_->hasDeviceInformation) return plat::DeviceInformation();
  auto info = std::make_shared<detail::DeviceInformationObject>();
  info->address = object_->address;
  info->id = u"Bluetooth#Bluetooth" + sim::detail::Utf16(sim::LeDeviceIdText(object_->address))
                                          .substr(23);  // "<adapter>-<device>"
  info->name = object_->name;
  info->classic = true;
  return plat::DeviceInformation(std::move(info));
}

}  // namespace plat
