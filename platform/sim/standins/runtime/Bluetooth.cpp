// Windows.Devices.Bluetooth.BluetoothLEDevice of the simulated world (plat/Bluetooth.h) through
// the binary interface: the statics' FromBluetoothAddressAsync, and device objects with their
// address, id, name, connection status and its change event (IBluetoothLEDevice), device
// information (IBluetoothLEDevice2), the GATT service lookup with a cache mode
// (IBluetoothLEDevice3) and IClosable. Members the seam does not offer answer E_NOTIMPL.
//
// Identity: the same seam device is the same ABI object while the product holds it (the
// sender of its connection status changes), through one map (AbiObjects.h).
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"
#include "windows.devices.bluetooth.h"

#include <utility>

#include "AbiObjects.h"
#include "Component.h"
#include "DeviceEnumeration.h"
#include "GattClient.h"
#include "plat/Bluetooth.h"
#include "plat/GattClient.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

// Exposes simulated Bluetooth LE devices as COM objects that forward to a plat device and convert
// strings, enums, GUIDs and async results on the way. A lookup by address in LeDeviceStatics
// produces a LeDeviceObject through AbiObjectOf, and that object leads on to device information
// and to GATT services, which are wrapped by helpers from the neighbouring components. Connection
// status events travel back through the same AbiObjectOf lookup, so the sender a handler sees is
// the object the caller already holds. That works only while the destructor removes each dying
// object from the shared map.
class LeDeviceObject final
    : public winplat::Implements<bt::IBluetoothLEDevice, bt::IBluetoothLEDevice2,
                                 bt::IBluetoothLEDevice3, wf::IClosable> {
  using DeviceHandler = wf::ITypedEventHandler<bt::BluetoothLEDevice*, IInspectable*>;
  using ServicesOperation = wf::IAsyncOperation<gatt::GattDeviceServicesResult*>;

 public:
  // Objects are meant to come from AbiObjectOf, as both uses below do. One constructed directly
  // would be a second identity for its device.
  explicit LeDeviceObject(plat::BluetoothLEDevice device) : device_(std::move(device)) {}
  // Runs while device_ is still intact, since members are destroyed after the destructor body, so
  // the key can still be read from it. The entry has to go now, or a later lookup for this device
  // could find a dead object.
  ~LeDeviceObject() override { AbiObjectsOf<LeDeviceObject>().Forget(device_.object().get(), this); }

  // IBluetoothLEDevice
  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(device_.DeviceId()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(device_.Name()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_GattServices(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ConnectionStatus(bt::BluetoothConnectionStatus* value) override {
    // A numeric cast without a mapping table: the plat and ABI enums must keep equal values, so
    // that for example 1 means the same state on both sides.
    return Guard([&] { *value = static_cast<bt::BluetoothConnectionStatus>(device_.ConnectionStatus()); },
                 value);
  }
  HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
    return Guard([&] { *value = device_.BluetoothAddress(); }, value);
  }
  HRESULT STDMETHODCALLTYPE GetGattService(GUID, IInspectable**) override { return E_NOTIMPL; }
  // Subscribing and unsubscribing are refused together. No token is handed out here, so there is
  // nothing for the remove method to undo.
  HRESULT STDMETHODCALLTYPE add_NameChanged(DeviceHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GattServicesChanged(DeviceHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GattServicesChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(DeviceHandler* handler,
                                                        EventRegistrationToken* token) override {
    return Guard([&] {
      // Tested before the plat device is touched, so a refused call registers nothing.
      if (!handler) winplat::Throw(E_INVALIDARG);
      // The seam holds the delegate for as long as it holds the handler.
      token->value = device_.ConnectionStatusChanged(
          [delegate = ComPtr<DeviceHandler>(handler)](const plat::BluetoothLEDevice& sender,
                                                      const std::nullptr_t&) {
            // Looked up for each event and not captured as this, so a subscription does not hold
            // the ABI object through a reference cycle. The ComPtr keeps the sender alive while
            // the delegate runs; the delegate's HRESULT is discarded.
            auto abiSender = AbiObjectOf<LeDeviceObject>(sender);
            // The platform's arguments carry nothing; the product reads the sender.
            delegate->Invoke(static_cast<bt::IBluetoothLEDevice*>(abiSender.get()), nullptr);
          }).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken token) override {
    // The overload taking a token unsubscribes, while the one taking a callable subscribes. The
    // token must be one that add_ConnectionStatusChanged filled in on this device: a stored value
    // of 3 comes back here as plat::event_token{3}.
    return Guard([&] { device_.ConnectionStatusChanged(plat::event_token{token.value}); });
  }

  // IBluetoothLEDevice2
  HRESULT STDMETHODCALLTYPE get_DeviceInformation(
      ABI::Windows::Devices::Enumeration::IDeviceInformation** value) override {
    // The wrapper is built by the device enumeration component, and detach() passes its reference
    // to the caller.
    return Guard([&] { *value = ToAbiDeviceInformation(device_.DeviceInformation()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Appearance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BluetoothAddressType(bt::BluetoothAddressType*) override {
    return E_NOTIMPL;
  }

  // IBluetoothLEDevice3
  HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable**) override { return E_NOTIMPL; }
  // Of the GATT lookups on this interface, the one that names both a service UUID and a cache mode
  // is answered. The variants that leave out either are refused and do not fall back to a default.
  HRESULT STDMETHODCALLTYPE GetGattServicesAsync(ServicesOperation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(bt::BluetoothCacheMode,
                                                              ServicesOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGattServicesForUuidAsync(GUID, ServicesOperation**) override {
    return E_NOTIMPL;
  }
  // Starts the plat lookup and returns its operation at once; the services arrive through that
  // operation. The GUID is converted to the plat type, and the cache mode is cast by number, so
  // the two cache mode enums must agree in their values.
  HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(GUID serviceUuid,
                                                                     bt::BluetoothCacheMode cacheMode,
                                                                     ServicesOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<ServicesOperation>(
          device_.GetGattServicesForUuidAsync(winplat::FromAbiGuid(serviceUuid),
                                              static_cast<plat::BluetoothCacheMode>(cacheMode)),
          [](const plat::GattDeviceServicesResult& result) -> gatt::IGattDeviceServicesResult* {
            // The raw pointer returned carries one reference, which passes to the operation
            // wrapper. Returning get() here would leave it pointing at an object released with the
            // temporary.
            return ToAbiServicesResult(result).detach();
          }).detach();
    }, operation);
  }

  // IClosable
  HRESULT STDMETHODCALLTYPE Close() override {
    // Forwards to the plat device and leaves the map entry alone, since the entry belongs to the
    // lifetime of this object and not to the open state of the device.
    return Guard([&] { device_.Close(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Bluetooth.BluetoothLEDevice"; }

 private:
  // Supplies the map key as well as the answers, so it must not be pointed at another device after
  // construction.
  plat::BluetoothLEDevice device_;
};

// Entry point for callers that have no device yet. Lookup by Bluetooth address is the one static
// that is served; lookup by id and the device selector are refused.
class LeDeviceStatics final : public StaticsFactory<bt::IBluetoothLEDeviceStatics> {
  using DeviceOperation = wf::IAsyncOperation<bt::BluetoothLEDevice*>;

 public:
  HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, DeviceOperation**) override { return E_NOTIMPL; }
  // An unknown device is reported as a completed operation with a null result, not as a failed
  // call, so callers must check the result before using it. Asking twice for a device whose object
  // is still held yields that same object, because the converter goes through the map.
  HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 bluetoothAddress,
                                                      DeviceOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<DeviceOperation>(
          plat::BluetoothLEDevice::FromBluetoothAddressAsync(bluetoothAddress),
          [](const plat::BluetoothLEDevice& device) -> bt::IBluetoothLEDevice* {
            // Null when the PC does not know the device, as the system answers.
            return AbiObjectOf<LeDeviceObject>(device).detach();
          }).detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }
};

NATIVESIM_RUNTIME_CLASS(BluetoothLEDevice, u"Windows.Devices.Bluetooth.BluetoothLEDevice", [] {
  // The smart pointer from MakeComObject is a temporary, so the ComPtr returned must take its own
  // reference before that one is released.
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<LeDeviceStatics>().get());
})

}  // namespace
}  // namespace standins
