// Windows.Devices.Bluetooth's adapter and classic devices (plat/BluetoothAdapter.h) through their
// binary interface: the default adapter (BluetoothAdapter's statics GetDefaultAsync) with its
// address, its radio (a Windows.Devices.Radios radio, runtime/Radios.h) and its LE roles, and a
// classic device by its address (BluetoothDevice's statics) with its name and device
// information (runtime/DeviceEnumeration.h).
//
// The library never compares adapters or classic devices, and the system makes a new object for
// every lookup: a seam object per lookup is what the system does too.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.h"

#include <memory>
#include <utility>

#include "plat/BluetoothAdapter.h"
#include "runtime/DeviceEnumeration.h"
#include "runtime/Radios.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/HString.h"

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat::detail {

struct BluetoothAdapterObject {
  winplat::ComPtr<bt::IBluetoothAdapter> abi;
};

struct ClassicDeviceObject {
  winplat::ComPtr<bt::IBluetoothDevice> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

constexpr const char16_t* kAdapterClass = u"Windows.Devices.Bluetooth.BluetoothAdapter";
constexpr const char16_t* kDeviceClass = u"Windows.Devices.Bluetooth.BluetoothDevice";

// The system object behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
template <class Object>
auto* Abi(const std::shared_ptr<Object>& object) {
  if (!object || !object->abi) winplat::Throw(E_POINTER);
  return object->abi.get();
}

bool IsTrue(boolean value) { return value != FALSE; }

}  // namespace

// ---- The adapter ----------------------------------------------------------------------------

IAsyncOperation<BluetoothAdapter> BluetoothAdapter::GetDefaultAsync() {
  auto statics = winplat::GetActivationFactory<bt::IBluetoothAdapterStatics>(kAdapterClass);
  winplat::ComPtr<abi_foundation::IAsyncOperation<bt::BluetoothAdapter*>> op;
  winplat::Check(statics->GetDefaultAsync(op.put()));
  return winplat::FromAbi<BluetoothAdapter>(op, [](bt::IBluetoothAdapter* raw) {
    // Null when the PC has no adapter.
    auto adapter = winplat::ComPtr<bt::IBluetoothAdapter>::Attach(raw);
    if (!adapter) return BluetoothAdapter();
    return BluetoothAdapter(
        std::make_shared<detail::BluetoothAdapterObject>(detail::BluetoothAdapterObject{adapter}));
  });
}

std::uint64_t BluetoothAdapter::BluetoothAddress() const {
  UINT64 address = 0;
  winplat::Check(Abi(object_)->get_BluetoothAddress(&address));
  return address;
}

IAsyncOperation<plat::Radio> BluetoothAdapter::GetRadioAsync() const {
  winplat::ComPtr<abi_foundation::IAsyncOperation<ABI::Windows::Devices::Radios::Radio*>> op;
  winplat::Check(Abi(object_)->GetRadioAsync(op.put()));
  return winplat::FromAbi<plat::Radio>(op, [](ABI::Windows::Devices::Radios::IRadio* raw) {
    // Null when the radio cannot be reached.
    return winplat::RadioFromAbi(winplat::ComPtr<ABI::Windows::Devices::Radios::IRadio>::Attach(raw));
  });
}

bool BluetoothAdapter::IsCentralRoleSupported() const {
  boolean value = FALSE;
  winplat::Check(Abi(object_)->get_IsCentralRoleSupported(&value));
  return IsTrue(value);
}

bool BluetoothAdapter::IsPeripheralRoleSupported() const {
  boolean value = FALSE;
  winplat::Check(Abi(object_)->get_IsPeripheralRoleSupported(&value));
  return IsTrue(value);
}

// ---- Classic devices -----------------------------------------------------------------------

IAsyncOperation<BluetoothDevice> BluetoothDevice::FromBluetoothAddressAsync(std::uint64_t address) {
  auto statics = winplat::GetActivationFactory<bt::IBluetoothDeviceStatics>(kDeviceClass);
  winplat::ComPtr<abi_foundation::IAsyncOperation<bt::BluetoothDevice*>> op;
  winplat::Check(statics->FromBluetoothAddressAsync(address, op.put()));
  return winplat::FromAbi<BluetoothDevice>(op, [](bt::IBluetoothDevice* raw) {
    // Null when the PC knows no classic device of that address.
    auto device = winplat::ComPtr<bt::IBluetoothDevice>::Attach(raw);
    if (!device) return BluetoothDevice();
    return BluetoothDevice(
        std::make_shared<detail::ClassicDeviceObject>(detail::ClassicDeviceObject{device}));
  });
}

std::uint64_t BluetoothDevice::BluetoothAddress() const {
  UINT64 address = 0;
  winplat::Check(Abi(object_)->get_BluetoothAddress(&address));
  return address;
}

std::u16string BluetoothDevice::Name() const {
  winplat::HString name;
  winplat::Check(Abi(object_)->get_Name(name.put()));
  return name.str();
}

plat::DeviceInformation BluetoothDevice::DeviceInformation() const {
  auto second = winplat::ComPtr<bt::IBluetoothDevice>(Abi(object_)).as<bt::IBluetoothDevice2>();
  winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> info;
  winplat::Check(second->get_DeviceInformation(info.put()));
  return winplat::DeviceInformationFromAbi(info);
}

}  // namespace plat
