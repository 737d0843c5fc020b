// Windows.Devices.Bluetooth.GenericAttributeProfile, the remote side (plat/GattClient.h),
// through its binary interface: a remote service (IGattDeviceService, its characteristics and
// session through IGattDeviceService3, IClosable), the lookup results, and a remote
// characteristic (IGattCharacteristic: its UUID, the configuration descriptor write, value
// writes with their option, value changes). The seam's buffer becomes a system buffer at the
// write that hands it over; a changed value is copied out of the system's buffer.
//
// Identity: one detail object per system service and characteristic (winplat::Canonical), and
// a value change's sender is the characteristic whose handler was registered.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include <memory>
#include <utility>
#include <vector>

#include "plat/GattClient.h"
#include "runtime/GattClient.h"
#include "runtime/GattSession.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/Identity.h"

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat {
namespace {

using StatusOperation = abi_foundation::IAsyncOperation<gatt::GattCommunicationStatus>;
using CharacteristicsOperation = abi_foundation::IAsyncOperation<gatt::GattCharacteristicsResult*>;

// The system object behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
template <class Object>
auto* Abi(const std::shared_ptr<Object>& object) {
  if (!object || !object->abi) winplat::Throw(E_POINTER);
  return object->abi.get();
}

// The detail object of kind Object (holding an interface I) for a system object: the one alive
// already, or a new one.
template <class Object, class I>
std::shared_ptr<Object> CanonicalObject(const winplat::ComPtr<I>& abi) {
  return winplat::Canonical<Object>(abi, [](const winplat::ComPtr<I>& held) {
    return std::make_shared<Object>(Object{held});
  });
}

IAsyncOperation<GattCommunicationStatus> FromAbiStatus(const winplat::ComPtr<StatusOperation>& op) {
  return winplat::FromAbi<GattCommunicationStatus>(op, [](gatt::GattCommunicationStatus status) {
    return static_cast<GattCommunicationStatus>(status);
  });
}

GattCharacteristicsResult CharacteristicsResultFromAbi(
    const winplat::ComPtr<gatt::IGattCharacteristicsResult>& result) {
  if (!result) winplat::Throw(E_POINTER);
  gatt::GattCommunicationStatus status{};
  winplat::Check(result->get_Status(&status));
  winplat::ComPtr<abi_foundation::Collections::IVectorView<gatt::GattCharacteristic*>> view;
  winplat::Check(result->get_Characteristics(view.put()));
  std::vector<GattCharacteristic> characteristics;
  for (const auto& characteristic : winplat::ReadAll(view.get())) {
    if (!characteristic) continue;  // (the system lists none; a hole would be no characteristic)
    characteristics.emplace_back(CanonicalObject<detail::GattCharacteristicObject>(characteristic));
  }
  return GattCharacteristicsResult(static_cast<GattCommunicationStatus>(status),
                                   std::move(characteristics));
}

}  // namespace
}  // namespace plat

namespace winplat {

plat::GattDeviceServicesResult ServicesResultFromAbi(
    const ComPtr<gatt::IGattDeviceServicesResult>& result) {
  if (!result) Throw(E_POINTER);
  gatt::GattCommunicationStatus status{};
  Check(result->get_Status(&status));
  ComPtr<abi_foundation::Collections::IVectorView<gatt::GattDeviceService*>> view;
  Check(result->get_Services(view.put()));
  std::vector<plat::GattDeviceService> services;
  for (const auto& service : ReadAll(view.get())) {
    if (!service) continue;
    services.emplace_back(plat::CanonicalObject<plat::detail::GattDeviceServiceObject>(service));
  }
  return plat::GattDeviceServicesResult(static_cast<plat::GattCommunicationStatus>(status),
                                        std::move(services));
}

}  // namespace winplat

namespace plat {

// ---- Remote services ------------------------------------------------------------------------

guid GattDeviceService::Uuid() const {
  ::GUID uuid{};
  winplat::Check(Abi(object_)->get_Uuid(&uuid));
  return winplat::FromAbiGuid(uuid);
}

IAsyncOperation<GattCharacteristicsResult> GattDeviceService::GetCharacteristicsAsync(
    BluetoothCacheMode cacheMode) const {
  auto service3 = winplat::ComPtr<gatt::IGattDeviceService>(Abi(object_)).as<gatt::IGattDeviceService3>();
  winplat::ComPtr<CharacteristicsOperation> op;
  winplat::Check(service3->GetCharacteristicsWithCacheModeAsync(
      static_cast<ABI::Windows::Devices::Bluetooth::BluetoothCacheMode>(cacheMode), op.put()));
  return winplat::FromAbi<GattCharacteristicsResult>(op, [](gatt::IGattCharacteristicsResult* raw) {
    return CharacteristicsResultFromAbi(winplat::ComPtr<gatt::IGattCharacteristicsResult>::Attach(raw));
  });
}

GattSession GattDeviceService::Session() const {
  auto service3 = winplat::ComPtr<gatt::IGattDeviceService>(Abi(object_)).as<gatt::IGattDeviceService3>();
  winplat::ComPtr<gatt::IGattSession> session;
  winplat::Check(service3->get_Session(session.put()));
  return winplat::SessionFromAbi(session);
}

void GattDeviceService::Close() const {
  auto closable =
      winplat::ComPtr<gatt::IGattDeviceService>(Abi(object_)).as<abi_foundation::IClosable>();
  winplat::Check(closable->Close());
}

// ---- Remote characteristics -------------------------------------------------------------------

guid GattCharacteristic::Uuid() const {
  ::GUID uuid{};
  winplat::Check(Abi(object_)->get_Uuid(&uuid));
  return winplat::FromAbiGuid(uuid);
}

IAsyncOperation<GattCommunicationStatus>
GattCharacteristic::WriteClientCharacteristicConfigurationDescriptorAsync(
    GattClientCharacteristicConfigurationDescriptorValue value) const {
  winplat::ComPtr<StatusOperation> op;
  winplat::Check(Abi(object_)->WriteClientCharacteristicConfigurationDescriptorAsync(
      static_cast<gatt::GattClientCharacteristicConfigurationDescriptorValue>(value), op.put()));
  return FromAbiStatus(op);
}

IAsyncOperation<GattCommunicationStatus> GattCharacteristic::WriteValueWithOptionAsync(
    const IBuffer& value, GattWriteOption option) const {
  auto* characteristic = Abi(object_);
  auto buffer = winplat::ToAbiBuffer(value);
  winplat::ComPtr<StatusOperation> op;
  winplat::Check(characteristic->WriteValueWithOptionAsync(
      buffer.get(), static_cast<gatt::GattWriteOption>(option), op.put()));
  return FromAbiStatus(op);
}

event_token GattCharacteristic::ValueChanged(ValueChangedHandler handler) const {
  std::weak_ptr<detail::GattCharacteristicObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &gatt::IGattCharacteristic::add_ValueChanged,
      [registered, handler = std::move(handler)](gatt::IGattCharacteristic* sender,
                                                 gatt::IGattValueChangedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        winplat::ComPtr<ABI::Windows::Storage::Streams::IBuffer> value;
        winplat::Check(args->get_CharacteristicValue(value.put()));
        GattValueChangedEventArgs seamArgs(winplat::FromAbiBuffer(value.get()));
        // The sender is the characteristic the library registered on while it holds it; after
        // that, the canonical one of the system's sender (which the library no longer knows).
        auto object = registered.lock();
        if (!object) {
          object = CanonicalObject<detail::GattCharacteristicObject>(
              winplat::ComPtr<gatt::IGattCharacteristic>(sender));
        }
        handler(GattCharacteristic(std::move(object)), seamArgs);
      });
}

void GattCharacteristic::ValueChanged(event_token token) const {
  winplat::RemoveEvent(Abi(object_), &gatt::IGattCharacteristic::remove_ValueChanged, token);
}

}  // namespace plat
