// Windows.Devices.Bluetooth's adapter and classic devices of the simulated world
// (plat/BluetoothAdapter.h) through the binary interface: BluetoothAdapter's statics
// (GetDefaultAsync) and the adapter with its address, LE roles and radio (Radios.h), and
// BluetoothDevice's statics (FromBluetoothAddressAsync) and the classic device with its address,
// name and device information (DeviceEnumeration.h). Members the seam does not offer answer
// E_NOTIMPL.
//
// The system makes a new adapter or device object for every lookup, and so do these.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.h"

#include <utility>

#include "Component.h"
#include "DeviceEnumeration.h"
#include "Radios.h"
#include "plat/BluetoothAdapter.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace bt = ABI::Windows::Devices::Bluetooth;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

using AdapterOperation = wf::IAsyncOperation<bt::BluetoothAdapter*>;
using DeviceOperation = wf::IAsyncOperation<bt::BluetoothDevice*>;
using RadioOperation = wf::IAsyncOperation<ABI::Windows::Devices::Radios::Radio*>;
using DeviceHandler = wf::ITypedEventHandler<bt::BluetoothDevice*, IInspectable*>;

// ---- The adapter ----------------------------------------------------------------------------

class AdapterObject final : public winplat::Implements<bt::IBluetoothAdapter> {
 public:
  // Takes over the plat adapter it will forward to. Unlike the LE device there is no identity map,
  // hence no destructor to unregister: two lookups give two objects, and comparing their pointers
  // says nothing about whether the adapter is the same.
  explicit AdapterObject(plat::BluetoothAdapter adapter) : adapter_(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override {
    // The out value is set to null, which for an HSTRING is the valid empty string, so a caller
    // that frees it after the refusal does no harm. The test lets a null pointer through to the
    // same answer.
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
    return Guard([&] { *value = adapter_.BluetoothAddress(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsClassicSupported(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLowEnergySupported(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsPeripheralRoleSupported(boolean* value) override {
    // Turns the C++ bool into the one-byte ABI boolean explicitly, so callers see exactly 1 or 0.
    return Guard([&] { *value = adapter_.IsPeripheralRoleSupported() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsCentralRoleSupported(boolean* value) override {
    return Guard([&] { *value = adapter_.IsCentralRoleSupported() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsAdvertisementOffloadSupported(boolean*) override { return E_NOTIMPL; }
  // Clears *operation before asking the adapter, so that if the plat call or the wrapping throws,
  // the caller is left with null and not with an old pointer. The radio is converted by the radio
  // component, and a missing radio shows up as a null result of the operation, not as an error.
  HRESULT STDMETHODCALLTYPE GetRadioAsync(RadioOperation** operation) override {
    return Guard([&] {
      *operation = nullptr;
      *operation = winplat::ToAbi<RadioOperation>(
                       adapter_.GetRadioAsync(),
                       [](const plat::Radio& radio) -> ABI::Windows::Devices::Radios::IRadio* {
                         return ToAbiRadio(radio).detach();  // null for none
                       })
                       .detach();
    }, operation);
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Bluetooth.BluetoothAdapter"; }

 private:
  plat::BluetoothAdapter adapter_;
};

// Hands out the PC's default adapter and refuses the other ways in. There is no selector or id to
// look up with, which matches the adapter object refusing to give its device id.
class AdapterStatics final : public StaticsFactory<bt::IBluetoothAdapterStatics> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* result) override {
    if (result) *result = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, AdapterOperation** operation) override {
    // Nulls the operation before refusing, so there is nothing that a caller could mistake for a
    // started lookup.
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  // Each call starts a new lookup. The converter tests for a missing adapter first, because an
  // AdapterObject around an empty plat adapter would look valid to the caller and have nothing to
  // forward to.
  HRESULT STDMETHODCALLTYPE GetDefaultAsync(AdapterOperation** operation) override {
    return Guard([&] {
      *operation = nullptr;
      *operation = winplat::ToAbi<AdapterOperation>(
                       plat::BluetoothAdapter::GetDefaultAsync(),
                       [](const plat::BluetoothAdapter& adapter) -> bt::IBluetoothAdapter* {
                         if (!adapter) return nullptr;  // the PC has none
                         // detach() leaves the new object's single reference with the operation
                         // wrapper; letting the temporary release it would destroy the adapter
                         // before anyone could use it.
                         return winplat::MakeComObject<AdapterObject>(adapter).detach();
                       })
                       .detach();
    }, operation);
  }
};

// ---- Classic devices -----------------------------------------------------------------------

class ClassicDeviceObject final : public winplat::Implements<bt::IBluetoothDevice, bt::IBluetoothDevice2> {
 public:
  // Made by DeviceStatics after its check for an unknown device, so device_ refers to a real
  // device here. The members below rely on that and do not test it again.
  explicit ClassicDeviceObject(plat::BluetoothDevice device) : device_(std::move(device)) {}

  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_HostName(IInspectable** value) override {
    // The refused getters that return an object or a string null their out value first, so the
    // caller has nothing to release by mistake.
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  // The name is duplicated into a new HSTRING that the caller owns and must free. Nulling *value
  // first means a throw while reading or duplicating the name leaves no stale handle behind.
  HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
    return Guard([&] {
      *value = nullptr;
      *value = winplat::DuplicateHString(device_.Name());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ClassOfDevice(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_SdpRecords(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_RfcommServices(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  // Connection state is not available for classic devices here, neither by polling this getter nor
  // through the change event below, which is refused too. The LE device object does offer both.
  HRESULT STDMETHODCALLTYPE get_ConnectionStatus(bt::BluetoothConnectionStatus*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
    return Guard([&] { *value = device_.BluetoothAddress(); }, value);
  }
  // This and the two event pairs that follow are refused outright: no delegate is stored and no
  // token is written, so objects of this class raise no events.
  HRESULT STDMETHODCALLTYPE add_NameChanged(DeviceHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SdpRecordsChanged(DeviceHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SdpRecordsChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(DeviceHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // IBluetoothDevice2
  HRESULT STDMETHODCALLTYPE get_DeviceInformation(
      ABI::Windows::Devices::Enumeration::IDeviceInformation** value) override {
    // Same order as in get_Name: null first, then the conversion. A null result can therefore mean
    // that the device has no information or that the call failed, and the HRESULT tells the two
    // apart.
    return Guard([&] {
      *value = nullptr;
      *value = ToAbiDeviceInformation(device_.DeviceInformation()).detach();  // null for none
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Bluetooth.BluetoothDevice"; }

 private:
  // Each wrapper holds its own plat handle, and no lookup key is derived from it, because classic
  // devices are not tracked in a map.
  plat::BluetoothDevice device_;
};

// Finds classic devices by Bluetooth address alone. Lookup by id or host name and the selector are
// refused, each after clearing its out value.
class DeviceStatics final : public StaticsFactory<bt::IBluetoothDeviceStatics> {
 public:
  HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, DeviceOperation** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FromHostNameAsync(IInspectable*, DeviceOperation** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  // The address goes to the plat lookup unchanged. Two calls with the same address give two
  // separate ClassicDeviceObjects, unlike the LE statics, so a caller should compare addresses and
  // not pointers to recognise a device.
  HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address, DeviceOperation** operation) override {
    return Guard([&] {
      *operation = nullptr;
      *operation = winplat::ToAbi<DeviceOperation>(
                       plat::BluetoothDevice::FromBluetoothAddressAsync(address),
                       [](const plat::BluetoothDevice& device) -> bt::IBluetoothDevice* {
                         // Has to come before the wrapping: the null ends up as the operation's
                         // result, which is how callers learn that the address is unknown.
                         if (!device) return nullptr;  // the PC knows no such device
                         // The object implements two interfaces, and the operation's result type
                         // is the first of them. The cast selects that interface on the already
                         // detached pointer and does not change the reference count.
                         return static_cast<bt::IBluetoothDevice*>(
                             winplat::MakeComObject<ClassicDeviceObject>(device).detach());
                       })
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING* deviceSelector) override {
    if (deviceSelector) *deviceSelector = nullptr;
    return E_NOTIMPL;
  }
};

NATIVESIM_RUNTIME_CLASS(BluetoothAdapter, u"Windows.Devices.Bluetooth.BluetoothAdapter", [] {
  // Each run of this lambda makes a new factory. The factories in this code hold no state of their
  // own, so it makes no difference to callers which instance they get.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<AdapterStatics>().get());
})

NATIVESIM_RUNTIME_CLASS(BluetoothDevice, u"Windows.Devices.Bluetooth.BluetoothDevice", [] {
  // Registered separately from the adapter because the two runtime classes are activated by
  // different names. The name given here has to match what ClassicDeviceObject returns from
  // RuntimeClassName.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<DeviceStatics>().get());
})

}  // namespace
}  // namespace standins
