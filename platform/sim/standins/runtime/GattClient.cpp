// Windows.Devices.Bluetooth.GenericAttributeProfile, the remote side, of the simulated world
// (plat/GattClient.h) through the binary interface: the service lookup's result, a remote
// service (its UUID; characteristics with a cache mode and the session through
// IGattDeviceService3; IClosable), the characteristics lookup's result, and a remote
// characteristic (its UUID, the configuration descriptor write, value writes with their option,
// value changes with their arguments). Members the seam does not offer answer E_NOTIMPL.
//
// Identity: the same seam service or characteristic is the same ABI object while the product
// holds it (a value change's sender), through one map per kind (AbiObjects.h).
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include <utility>

#include "AbiObjects.h"
#include "GattClient.h"
#include "GattSession.h"
#include "plat/GattClient.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/Guid.h"

namespace standins {
namespace {

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace bt = ABI::Windows::Devices::Bluetooth;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

using StatusOperation = wf::IAsyncOperation<gatt::GattCommunicationStatus>;

// Carries the outcome of both kinds of write below, value and descriptor, to the product. The
// lambda recasts the finished status by number alone, so the seam enum and the ABI enum have to
// agree value for value: a seam status of 1 reaches the product as 1. A status added to one enum
// needs the same number in the other.
ComPtr<StatusOperation> ToAbiStatus(plat::IAsyncOperation<plat::GattCommunicationStatus> op) {
  return winplat::ToAbi<StatusOperation>(std::move(op), [](plat::GattCommunicationStatus status) {
    return static_cast<gatt::GattCommunicationStatus>(status);
  });
}

// ---- Remote characteristics -------------------------------------------------------------------

class ValueChangedArgsObject final : public winplat::Implements<gatt::IGattValueChangedEventArgs> {
 public:
  // The arguments are kept as a member, so this object can outlive the seam callback that made it.
  // A handler may take its own reference and read the value after it has returned.
  explicit ValueChangedArgsObject(plat::GattValueChangedEventArgs args) : args_(std::move(args)) {}

  // Converts the stored value again on each call. detach gives the buffer's reference to the
  // caller, who has to release it; without it the temporary would drop that reference at the end
  // of the statement.
  HRESULT STDMETHODCALLTYPE get_CharacteristicValue(ABI::Windows::Storage::Streams::IBuffer** value) override {
    return Guard([&] { *value = winplat::ToAbiBuffer(args_.CharacteristicValue()).detach(); }, value);
  }
  // (widl writes the parameter as `struct DateTime`, which names a type of this namespace.)
  HRESULT STDMETHODCALLTYPE get_Timestamp(gatt::DateTime*) override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs";
  }

 private:
  plat::GattValueChangedEventArgs args_;
};

// Stands for one seam characteristic. Get an instance through AbiObjectOf, as get_Characteristics
// and the value change lambda do, rather than making one directly: a second wrapper for the same
// seam object would break a product that compares an event's sender with the pointer it already
// holds.
class CharacteristicObject final : public winplat::Implements<gatt::IGattCharacteristic> {
  using ValueChangedHandler =
      wf::ITypedEventHandler<gatt::GattCharacteristic*, gatt::GattValueChangedEventArgs*>;

 public:
  explicit CharacteristicObject(plat::GattCharacteristic characteristic)
      : characteristic_(std::move(characteristic)) {}
  // The body runs before the members are destroyed, so characteristic_ still holds the seam object
  // whose address is the map's key. Without Forget, an entry for a wrapper that no longer exists
  // would stay behind for that address.
  ~CharacteristicObject() override {
    AbiObjectsOf<CharacteristicObject>().Forget(characteristic_.object().get(), this);
  }

  // The stubs have to be here because the interface's methods are pure virtual, and the class
  // could not be instantiated without them. They leave their out parameter unwritten, so a caller
  // must look at the HRESULT before reading it.
  HRESULT STDMETHODCALLTYPE GetDescriptors(GUID, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(gatt::GattCharacteristicProperties*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ProtectionLevel(gatt::GattProtectionLevel*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ProtectionLevel(gatt::GattProtectionLevel) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
    return Guard([&] { *value = winplat::ToAbiGuid(characteristic_.Uuid()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadValueAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadValueWithCacheModeAsync(bt::BluetoothCacheMode, IInspectable**) override {
    return E_NOTIMPL;
  }
  // Refuses even a valid buffer. A value write reaches the seam through WriteValueWithOptionAsync,
  // where the caller names the option.
  HRESULT STDMETHODCALLTYPE WriteValueAsync(ABI::Windows::Storage::Streams::IBuffer*,
                                            StatusOperation**) override {
    return E_NOTIMPL;
  }
  // The HRESULT tells only whether the write could be started; how it ended is the status inside
  // the operation. The buffer is converted before the seam is called, the option crosses by
  // number, and detach leaves the caller owning the operation.
  HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(ABI::Windows::Storage::Streams::IBuffer* value,
                                                      gatt::GattWriteOption writeOption,
                                                      StatusOperation** operation) override {
    return Guard([&] {
      *operation = ToAbiStatus(characteristic_.WriteValueWithOptionAsync(
                                   winplat::FromAbiBuffer(value),
                                   static_cast<plat::GattWriteOption>(writeOption)))
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE ReadClientCharacteristicConfigurationDescriptorAsync(IInspectable**) override {
    return E_NOTIMPL;
  }
  // Writes the descriptor and nothing more: it registers no handler. A product that wants value
  // changes makes two calls, this one to ask the remote side for them and add_ValueChanged to
  // receive them. The value crosses by number, so Notify, 1, stays 1.
  HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(
      gatt::GattClientCharacteristicConfigurationDescriptorValue value,
      StatusOperation** operation) override {
    return Guard([&] {
      *operation = ToAbiStatus(characteristic_.WriteClientCharacteristicConfigurationDescriptorAsync(
                                   static_cast<plat::GattClientCharacteristicConfigurationDescriptorValue>(value)))
                       .detach();
    }, operation);
  }
  // The seam's ValueChanged is overloaded: given a callable it registers and returns a token,
  // given a token it unregisters. The lambda captures the delegate and not this, so a registration
  // neither keeps this wrapper alive nor holds a dangling pointer once the wrapper is gone.
  HRESULT STDMETHODCALLTYPE add_ValueChanged(ValueChangedHandler* handler,
                                             EventRegistrationToken* token) override {
    return Guard([&] {
      // Rejected before anything is registered. A null delegate let through here would fail only
      // later, when a value change calls Invoke through it.
      if (!handler) winplat::Throw(E_INVALIDARG);
      // The seam holds the delegate for as long as it holds the handler.
      token->value = characteristic_.ValueChanged(
          [delegate = ComPtr<ValueChangedHandler>(handler)](
              const plat::GattCharacteristic& sender, const plat::GattValueChangedEventArgs& args) {
            // The sender is looked up from the seam object, not captured, so a product that still
            // holds its wrapper sees the same pointer. If it has let the wrapper go, one is made
            // for the call. The two locals keep sender and arguments alive until Invoke returns.
            auto abiSender = AbiObjectOf<CharacteristicObject>(sender);
            auto abiArgs = winplat::MakeComObject<ValueChangedArgsObject>(args);
            delegate->Invoke(abiSender.get(), abiArgs.get());
          }).value;
    }, token);
  }
  // Puts the number from add_ValueChanged back into a seam token: a registration that gave out 7
  // is removed with event_token{7}. There is no out value, so Guard gets the lambda alone.
  HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken token) override {
    return Guard([&] { characteristic_.ValueChanged(plat::event_token{token.value}); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic";
  }

 private:
  plat::GattCharacteristic characteristic_;
};

class CharacteristicsResultObject final : public winplat::Implements<gatt::IGattCharacteristicsResult> {
  using View = wf::Collections::IVectorView<gatt::GattCharacteristic*>;
  using Iterable = wf::Collections::IIterable<gatt::GattCharacteristic*>;

 public:
  // Only the seam result is stored. Wrappers for the characteristics come into being when
  // get_Characteristics asks for them, not when the lookup ends.
  explicit CharacteristicsResultObject(plat::GattCharacteristicsResult result) : result_(std::move(result)) {}

  HRESULT STDMETHODCALLTYPE get_Status(gatt::GattCommunicationStatus* value) override {
    return Guard([&] { *value = static_cast<gatt::GattCommunicationStatus>(result_.Status()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable**) override { return E_NOTIMPL; }
  // Builds a new view on each call, but its elements are the shared wrappers. A result without
  // characteristics gives an empty view, not a null pointer, since the view is made whatever the
  // loop finds.
  HRESULT STDMETHODCALLTYPE get_Characteristics(View** value) override {
    return Guard([&] {
      winplat::VectorViewObject<View, Iterable>::Items items;
      for (const auto& characteristic : result_.Characteristics()) {
        // The ComPtr built around get() has to take a reference of its own, because the temporary
        // from AbiObjectOf releases its reference at the end of the statement. The view then keeps
        // the wrappers alive, so a second call can be given the same ones.
        items.push_back(ComPtr<gatt::IGattCharacteristic>(AbiObjectOf<CharacteristicObject>(characteristic).get()));
      }
      *value = winplat::MakeComObject<winplat::VectorViewObject<View, Iterable>>(std::move(items)).detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult";
  }

 private:
  plat::GattCharacteristicsResult result_;
};

// ---- Remote services ----------------------------------------------------------------------

class ServiceObject final
    : public winplat::Implements<gatt::IGattDeviceService, gatt::IGattDeviceService3, wf::IClosable> {
  using CharacteristicsView = wf::Collections::IVectorView<gatt::GattCharacteristic*>;
  using CharacteristicsOperation = wf::IAsyncOperation<gatt::GattCharacteristicsResult*>;

 public:
  explicit ServiceObject(plat::GattDeviceService service) : service_(std::move(service)) {}
  // Drops the identity entry while service_ still supplies the key. It does not call Close: a
  // product that wants the service closed has to say so through IClosable before it releases the
  // object.
  ~ServiceObject() override { AbiObjectsOf<ServiceObject>().Forget(service_.object().get(), this); }

  // IGattDeviceService
  HRESULT STDMETHODCALLTYPE GetCharacteristics(GUID, CharacteristicsView**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIncludedServices(GUID, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
    return Guard([&] { *value = winplat::ToAbiGuid(service_.Uuid()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16*) override { return E_NOTIMPL; }

  // IGattDeviceService3
  HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Session(gatt::IGattSession** value) override {
    return Guard([&] { *value = ToAbiSession(service_.Session()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_SharingMode(gatt::GattSharingMode*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenAsync(gatt::GattSharingMode, IInspectable**) override { return E_NOTIMPL; }
  // The lookup without a cache mode is refused. GetCharacteristicsWithCacheModeAsync is the one
  // that reaches the seam.
  HRESULT STDMETHODCALLTYPE GetCharacteristicsAsync(CharacteristicsOperation**) override { return E_NOTIMPL; }
  // The cache mode crosses by number. The seam's result object becomes an ABI object in the
  // lambda, which needs nothing from this wrapper and captures nothing, so the operation does not
  // depend on the wrapper staying alive through it.
  HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(bt::BluetoothCacheMode cacheMode,
                                                                 CharacteristicsOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<CharacteristicsOperation>(
          service_.GetCharacteristicsAsync(static_cast<plat::BluetoothCacheMode>(cacheMode)),
          [](const plat::GattCharacteristicsResult& result) -> gatt::IGattCharacteristicsResult* {
            // The new object's only reference passes to the operation. Returning get() instead
            // would leave a pointer to an object that dies with the temporary.
            return winplat::MakeComObject<CharacteristicsResultObject>(result).detach();
          }).detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE GetCharacteristicsForUuidAsync(GUID, CharacteristicsOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCharacteristicsForUuidWithCacheModeAsync(GUID, bt::BluetoothCacheMode,
                                                                        CharacteristicsOperation**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIncludedServicesAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIncludedServicesWithCacheModeAsync(bt::BluetoothCacheMode, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIncludedServicesForUuidAsync(GUID, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIncludedServicesForUuidWithCacheModeAsync(GUID, bt::BluetoothCacheMode,
                                                                         IInspectable**) override {
    return E_NOTIMPL;
  }

  // IClosable
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closes the seam service, not this object. The wrapper stays a valid COM object until its
    // last release, and later calls still go to the same service_.
    return Guard([&] { service_.Close(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceService";
  }

 private:
  plat::GattDeviceService service_;
};

class ServicesResultObject final : public winplat::Implements<gatt::IGattDeviceServicesResult> {
  using View = wf::Collections::IVectorView<gatt::GattDeviceService*>;
  using Iterable = wf::Collections::IIterable<gatt::GattDeviceService*>;

 public:
  explicit ServicesResultObject(plat::GattDeviceServicesResult result) : result_(std::move(result)) {}

  HRESULT STDMETHODCALLTYPE get_Status(gatt::GattCommunicationStatus* value) override {
    return Guard([&] { *value = static_cast<gatt::GattCommunicationStatus>(result_.Status()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable**) override { return E_NOTIMPL; }
  // Works like get_Characteristics above: a new view over shared wrappers, empty when the lookup
  // found no service. Asking twice while the first view is held gives the same service pointers.
  HRESULT STDMETHODCALLTYPE get_Services(View** value) override {
    return Guard([&] {
      winplat::VectorViewObject<View, Iterable>::Items items;
      for (const auto& service : result_.Services()) {
        items.push_back(ComPtr<gatt::IGattDeviceService>(AbiObjectOf<ServiceObject>(service).get()));
      }
      *value = winplat::MakeComObject<winplat::VectorViewObject<View, Iterable>>(std::move(items)).detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult";
  }

 private:
  plat::GattDeviceServicesResult result_;
};

}  // namespace

// Makes a new result object on each call, with no identity map behind it; only the services
// reached through it are shared. The returned ComPtr must add its own reference, since the
// temporary that owns the new object ends with the statement.
ComPtr<gatt::IGattDeviceServicesResult> ToAbiServicesResult(const plat::GattDeviceServicesResult& result) {
  return ComPtr<gatt::IGattDeviceServicesResult>(winplat::MakeComObject<ServicesResultObject>(result).get());
}

}  // namespace standins
