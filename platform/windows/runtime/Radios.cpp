// Windows.Devices.Radios (plat/Radios.h) through its binary interface.
#include "runtime/kit/Abi.h"

#include "windows.devices.radios.h"

#include "plat/Radios.h"
#include "runtime/Radios.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"

namespace abi_radios = ABI::Windows::Devices::Radios;

namespace plat::detail {

// Carries the system radio behind a plat::Radio.
struct RadioObject {
  winplat::ComPtr<abi_radios::IRadio> abi;
};

}  // namespace plat::detail

namespace winplat {

// Makes a new detail object on each call, so two calls for one system radio give two separate
// detail objects. Null gives a default-made Radio.
plat::Radio RadioFromAbi(const ComPtr<abi_radios::IRadio>& radio) {
  if (!radio) return plat::Radio();
  return plat::Radio(std::make_shared<plat::detail::RadioObject>(plat::detail::RadioObject{radio}));
}

}  // namespace winplat

namespace plat {
namespace {

constexpr const char16_t* kRadioClass = u"Windows.Devices.Radios.Radio";

// Shared by the access request and the state change, since both report a RadioAccessStatus. The
// lambda converts the result by a cast, so the values of the two enums must stay equal.
plat::IAsyncOperation<RadioAccessStatus> FromAbiAccess(
    const winplat::ComPtr<ABI::Windows::Foundation::IAsyncOperation<abi_radios::RadioAccessStatus>>& op) {
  return winplat::FromAbi<RadioAccessStatus>(
      op, [](abi_radios::RadioAccessStatus status) { return static_cast<RadioAccessStatus>(status); });
}

}  // namespace

// Static because access is asked of the class, not of one radio; hence the activation factory.
IAsyncOperation<RadioAccessStatus> Radio::RequestAccessAsync() {
  auto statics = winplat::GetActivationFactory<abi_radios::IRadioStatics>(kRadioClass);
  winplat::ComPtr<ABI::Windows::Foundation::IAsyncOperation<abi_radios::RadioAccessStatus>> op;
  winplat::Check(statics->RequestAccessAsync(op.put()));
  return FromAbiAccess(op);
}

// Like the other members below, it needs a handle that holds a radio, as `object_` is used
// directly.
RadioKind Radio::Kind() const {
  abi_radios::RadioKind kind{};
  winplat::Check(object_->abi->get_Kind(&kind));
  return static_cast<RadioKind>(kind);
}

std::u16string Radio::Name() const {
  winplat::HString name;
  winplat::Check(object_->abi->get_Name(name.put()));
  return name.str();
}

RadioState Radio::State() const {
  abi_radios::RadioState state{};
  winplat::Check(object_->abi->get_State(&state));
  return static_cast<RadioState>(state);
}

// Check covers only the start of the operation. Whether the change was allowed is the status it
// completes with.
IAsyncOperation<RadioAccessStatus> Radio::SetStateAsync(RadioState value) const {
  winplat::ComPtr<ABI::Windows::Foundation::IAsyncOperation<abi_radios::RadioAccessStatus>> op;
  winplat::Check(object_->abi->SetStateAsync(static_cast<abi_radios::RadioState>(value), op.put()));
  return FromAbiAccess(op);
}

}  // namespace plat
