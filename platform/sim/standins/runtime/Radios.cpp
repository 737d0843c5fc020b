// Windows.Devices.Radios.Radio of the simulated world (plat/Radios.h) through the binary
// interface: the statics' RequestAccessAsync, and radio objects (handed out by the Bluetooth
// adapter's GetRadioAsync) with their kind, name, state and SetStateAsync. Members the seam
// does not offer answer E_NOTIMPL.
#include "runtime/kit/Abi.h"

#include "windows.devices.radios.h"

#include "Component.h"
#include "Radios.h"
#include "plat/Radios.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace abi = ABI::Windows::Devices::Radios;
using winplat::Guard;
using AccessOperation = ABI::Windows::Foundation::IAsyncOperation<abi::RadioAccessStatus>;

// Hands ToAbi the seam's operation and a converter for its result; SetStateAsync and
// RequestAccessAsync both come through here, so they report access in the same way.
winplat::ComPtr<AccessOperation> ToAbiAccess(plat::IAsyncOperation<plat::RadioAccessStatus> op) {
  return winplat::ToAbi<AccessOperation>(std::move(op), [](plat::RadioAccessStatus status) {
    // The number is carried over as it is, so both enums must give a status the same value; the
    // casts of state and kind below rest on the same rule.
    return static_cast<abi::RadioAccessStatus>(status);
  });
}

// Keeps no identity: ToAbiRadio makes a new object per call, so two pointers can differ although
// they stand for the same radio.
class RadioObject final : public winplat::Implements<abi::IRadio> {
 public:
  explicit RadioObject(plat::Radio radio) : radio_(std::move(radio)) {}

  HRESULT STDMETHODCALLTYPE SetStateAsync(abi::RadioState value, AccessOperation** operation) override {
    // detach() leaves the operation's reference with the caller; without it the temporary ComPtr
    // would release the operation at the end of the statement.
    return Guard([&] {
      *operation = ToAbiAccess(radio_.SetStateAsync(static_cast<plat::RadioState>(value))).detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(
      ABI::Windows::Foundation::ITypedEventHandler<abi::Radio*, IInspectable*>*,
      EventRegistrationToken*) override {
    // No token is written and no handler kept, so a caller has to read the state again to learn of
    // a change.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(abi::RadioState* value) override {
    return Guard([&] { *value = static_cast<abi::RadioState>(radio_.State()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(radio_.Name()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Kind(abi::RadioKind* value) override {
    return Guard([&] { *value = static_cast<abi::RadioKind>(radio_.Kind()); }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Radios.Radio"; }

 private:
  plat::Radio radio_;
};

class RadioStatics final : public StaticsFactory<abi::IRadioStatics> {
 public:
  HRESULT STDMETHODCALLTYPE GetRadiosAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FromIdAsync(
      HSTRING, ABI::Windows::Foundation::IAsyncOperation<abi::Radio*>**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RequestAccessAsync(AccessOperation** operation) override {
    return Guard([&] { *operation = ToAbiAccess(plat::Radio::RequestAccessAsync()).detach(); },
                 operation);
  }
};

NATIVESIM_RUNTIME_CLASS(Radio, u"Windows.Devices.Radios.Radio", [] {
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<RadioStatics>().get());
})

}  // namespace

winplat::ComPtr<ABI::Windows::Devices::Radios::IRadio> ToAbiRadio(const plat::Radio& radio) {
  // An empty handle becomes a null pointer, so RadioObject's methods can use radio_ without
  // checking it.
  if (!radio) return nullptr;
  // The temporary from MakeComObject gives up its reference when the statement ends; the returned
  // ComPtr holds its own.
  return winplat::ComPtr<abi::IRadio>(winplat::MakeComObject<RadioObject>(radio).get());
}

}  // namespace standins
