// Pairing of devices (plat/DevicePairing.h, and DeviceInformationPairing of
// plat/DeviceEnumeration.h) through the binary interface of Windows.Devices.Enumeration: a device
// information's pairing (which DeviceInformation::Pairing hands out, runtime/DeviceEnumeration.h)
// with its state, protection level, unpairing and custom pairing; the custom pairing's ceremony
// (PairAsync) with its PairingRequested event and the requests' Accept. Pairing and unpairing
// results are values, read from the system's when the operation completes.
//
// Identity: the seam's custom pairing is one object per system custom pairing
// (winplat::Canonical), so that Custom() gives the same object on every call, and a request's
// sender is the custom pairing whose handler was registered.
#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"

#include <memory>
#include <utility>

#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "runtime/DeviceEnumeration.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Identity.h"

namespace abi_enum = ABI::Windows::Devices::Enumeration;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat::detail {

struct CustomPairingObject {
  winplat::ComPtr<abi_enum::IDeviceInformationCustomPairing> abi;
};

struct PairingRequestObject {
  winplat::ComPtr<abi_enum::IDevicePairingRequestedEventArgs> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

using PairingOperation = abi_foundation::IAsyncOperation<abi_enum::DevicePairingResult*>;
using UnpairingOperation = abi_foundation::IAsyncOperation<abi_enum::DeviceUnpairingResult*>;

// The system object behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
template <class Object>
auto* Abi(const std::shared_ptr<Object>& object) {
  if (!object || !object->abi) winplat::Throw(E_POINTER);
  return object->abi.get();
}

// ProtectionLevel, UnpairAsync and Custom came with the pairing's second interface.
winplat::ComPtr<abi_enum::IDeviceInformationPairing2> SecondOf(
    const std::shared_ptr<detail::DeviceInformationPairingObject>& object) {
  return winplat::ComPtr<abi_enum::IDeviceInformationPairing>(Abi(object))
      .as<abi_enum::IDeviceInformationPairing2>();
}

std::shared_ptr<detail::CustomPairingObject> CustomFromAbi(
    const winplat::ComPtr<abi_enum::IDeviceInformationCustomPairing>& abi) {
  return winplat::Canonical<detail::CustomPairingObject>(
      abi, [](const winplat::ComPtr<abi_enum::IDeviceInformationCustomPairing>& held) {
        return std::make_shared<detail::CustomPairingObject>(detail::CustomPairingObject{held});
      });
}

IAsyncOperation<DevicePairingResult> PairingFromAbi(const winplat::ComPtr<PairingOperation>& op) {
  return winplat::FromAbi<DevicePairingResult>(op, [](abi_enum::IDevicePairingResult* raw) {
    auto result = winplat::ComPtr<abi_enum::IDevicePairingResult>::Attach(raw);
    if (!result) winplat::Throw(E_POINTER);
    abi_enum::DevicePairingResultStatus status{};
    winplat::Check(result->get_Status(&status));
    abi_enum::DevicePairingProtectionLevel used{};
    winplat::Check(result->get_ProtectionLevelUsed(&used));
    return DevicePairingResult(static_cast<DevicePairingResultStatus>(status),
                               static_cast<DevicePairingProtectionLevel>(used));
  });
}

}  // namespace

// ---- A device information's pairing -------------------------------------------------------

bool DeviceInformationPairing::IsPaired() const {
  boolean value = FALSE;
  winplat::Check(Abi(object_)->get_IsPaired(&value));
  return value != FALSE;
}

bool DeviceInformationPairing::CanPair() const {
  boolean value = FALSE;
  winplat::Check(Abi(object_)->get_CanPair(&value));
  return value != FALSE;
}

DevicePairingProtectionLevel DeviceInformationPairing::ProtectionLevel() const {
  abi_enum::DevicePairingProtectionLevel level{};
  winplat::Check(SecondOf(object_)->get_ProtectionLevel(&level));
  return static_cast<DevicePairingProtectionLevel>(level);
}

IAsyncOperation<DeviceUnpairingResult> DeviceInformationPairing::UnpairAsync() const {
  winplat::ComPtr<UnpairingOperation> op;
  winplat::Check(SecondOf(object_)->UnpairAsync(op.put()));
  return winplat::FromAbi<DeviceUnpairingResult>(op, [](abi_enum::IDeviceUnpairingResult* raw) {
    auto result = winplat::ComPtr<abi_enum::IDeviceUnpairingResult>::Attach(raw);
    if (!result) winplat::Throw(E_POINTER);
    abi_enum::DeviceUnpairingResultStatus status{};
    winplat::Check(result->get_Status(&status));
    return DeviceUnpairingResult(static_cast<DeviceUnpairingResultStatus>(status));
  });
}

DeviceInformationCustomPairing DeviceInformationPairing::Custom() const {
  winplat::ComPtr<abi_enum::IDeviceInformationCustomPairing> custom;
  winplat::Check(SecondOf(object_)->get_Custom(custom.put()));
  if (!custom) winplat::Throw(E_POINTER);
  return DeviceInformationCustomPairing(CustomFromAbi(custom));
}

// ---- Custom pairing -----------------------------------------------------------------------

event_token DeviceInformationCustomPairing::PairingRequested(PairingRequestedHandler handler) {
  std::weak_ptr<detail::CustomPairingObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &abi_enum::IDeviceInformationCustomPairing::add_PairingRequested,
      [registered, handler = std::move(handler)](
          abi_enum::IDeviceInformationCustomPairing* sender,
          abi_enum::IDevicePairingRequestedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        auto custom = registered.lock();
        if (!custom) {
          custom = CustomFromAbi(winplat::ComPtr<abi_enum::IDeviceInformationCustomPairing>(sender));
        }
        DevicePairingRequestedEventArgs request(std::make_shared<detail::PairingRequestObject>(
            detail::PairingRequestObject{winplat::ComPtr<abi_enum::IDevicePairingRequestedEventArgs>(args)}));
        handler(DeviceInformationCustomPairing(std::move(custom)), request);
      });
}

void DeviceInformationCustomPairing::PairingRequested(event_token token) {
  winplat::RemoveEvent(Abi(object_), &abi_enum::IDeviceInformationCustomPairing::remove_PairingRequested,
                       token);
}

IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(DevicePairingKinds kinds) {
  winplat::ComPtr<PairingOperation> op;
  winplat::Check(Abi(object_)->PairAsync(static_cast<abi_enum::DevicePairingKinds>(kinds), op.put()));
  return PairingFromAbi(op);
}

IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(
    DevicePairingKinds kinds, DevicePairingProtectionLevel minProtectionLevel) {
  winplat::ComPtr<PairingOperation> op;
  winplat::Check(Abi(object_)->PairWithProtectionLevelAsync(
      static_cast<abi_enum::DevicePairingKinds>(kinds),
      static_cast<abi_enum::DevicePairingProtectionLevel>(minProtectionLevel), op.put()));
  return PairingFromAbi(op);
}

// ---- Pairing requests -----------------------------------------------------------------------

DevicePairingKinds DevicePairingRequestedEventArgs::PairingKind() const {
  abi_enum::DevicePairingKinds kind{};
  winplat::Check(Abi(object_)->get_PairingKind(&kind));
  return static_cast<DevicePairingKinds>(kind);
}

std::u16string DevicePairingRequestedEventArgs::Pin() const {
  winplat::HString pin;
  winplat::Check(Abi(object_)->get_Pin(pin.put()));
  return pin.str();
}

void DevicePairingRequestedEventArgs::Accept() { winplat::Check(Abi(object_)->Accept()); }

void DevicePairingRequestedEventArgs::Accept(const std::u16string& pin) {
  winplat::HString text(pin);
  winplat::Check(Abi(object_)->AcceptWithPin(text.get()));
}

}  // namespace plat
