// Pairing of the simulated world (plat/DevicePairing.h, and DeviceInformationPairing of
// plat/DeviceEnumeration.h) through the binary interface of Windows.Devices.Enumeration: a
// device information's pairing (handed out by DeviceInformation's Pairing, DeviceEnumeration.h,
// which this file tells how: SetPairingToAbi) with its state, protection level, unpairing and
// custom pairing; the custom pairing's ceremony with its PairingRequested event, the requests'
// Accept, and the results. Members the seam does not offer answer E_NOTIMPL (among them the
// pairing without a custom ceremony, pairing settings, a request's device information and
// deferral).
//
// Identity: the same seam custom pairing is always the same ABI object while the product holds
// it (a request's sender), through an AbiIdentityMap.
#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"

#include <utility>

#include "AbiObjects.h"
#include "Component.h"
#include "DeviceEnumeration.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace abi = ABI::Windows::Devices::Enumeration;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

using PairingOperation = wf::IAsyncOperation<abi::DevicePairingResult*>;
using UnpairingOperation = wf::IAsyncOperation<abi::DeviceUnpairingResult*>;
using RequestedHandler =
    wf::ITypedEventHandler<abi::DeviceInformationCustomPairing*, abi::DevicePairingRequestedEventArgs*>;

// ---- Results ------------------------------------------------------------------------------

class PairingResultObject final : public winplat::Implements<abi::IDevicePairingResult> {
 public:
  // Keeps the finished result, so the object stays usable after the operation that produced it is
  // released.
  explicit PairingResultObject(plat::DevicePairingResult result) : result_(result) {}

  HRESULT STDMETHODCALLTYPE get_Status(abi::DevicePairingResultStatus* status) override {
    // How the ceremony ended is told by this value: a refused pairing is still a successful call
    // that reports a status. The number is passed as it is, so the seam's enum has to match the
    // platform's value for value.
    return Guard([&] { *status = static_cast<abi::DevicePairingResultStatus>(result_.Status()); }, status);
  }
  HRESULT STDMETHODCALLTYPE get_ProtectionLevelUsed(abi::DevicePairingProtectionLevel* value) override {
    return Guard([&] {
      *value = static_cast<abi::DevicePairingProtectionLevel>(result_.ProtectionLevelUsed());
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DevicePairingResult";
  }

 private:
  plat::DevicePairingResult result_;
};

// The counterpart of PairingResultObject for UnpairAsync. Its interface offers only a status, as
// no protection level is involved in unpairing.
class UnpairingResultObject final : public winplat::Implements<abi::IDeviceUnpairingResult> {
 public:
  explicit UnpairingResultObject(plat::DeviceUnpairingResult result) : result_(result) {}

  HRESULT STDMETHODCALLTYPE get_Status(abi::DeviceUnpairingResultStatus* status) override {
    return Guard([&] { *status = static_cast<abi::DeviceUnpairingResultStatus>(result_.Status()); }, status);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DeviceUnpairingResult";
  }

 private:
  plat::DeviceUnpairingResult result_;
};

// Both PairAsync variants of the custom pairing end here. The lambda's stated return type turns
// the pointer to our class into the interface pointer the operation hands out, and the detached
// reference passes to the receiver.
ComPtr<PairingOperation> ToAbiPairing(plat::IAsyncOperation<plat::DevicePairingResult> op) {
  return winplat::ToAbi<PairingOperation>(
      std::move(op), [](const plat::DevicePairingResult& result) -> abi::IDevicePairingResult* {
        return winplat::MakeComObject<PairingResultObject>(result).detach();
      });
}

// ---- Requests and custom pairing ----------------------------------------------------------

class RequestArgsObject final : public winplat::Implements<abi::IDevicePairingRequestedEventArgs> {
 public:
  // One of these is made for each request. It holds the seam's args itself, so Accept reaches the
  // ceremony that raised the request.
  explicit RequestArgsObject(plat::DevicePairingRequestedEventArgs args) : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE get_DeviceInformation(abi::IDeviceInformation** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_PairingKind(abi::DevicePairingKinds* value) override {
    // Tells the handler which of the offered kinds the ceremony chose, and with that whether
    // Accept or AcceptWithPin is the fitting answer.
    return Guard([&] { *value = static_cast<abi::DevicePairingKinds>(args_.PairingKind()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Pin(HSTRING* value) override {
    // The value is cleared before the seam is asked, so if Pin or the string's duplication throws,
    // the caller finds a null HSTRING, which is the empty string, and has nothing to delete.
    return Guard([&] {
      *value = nullptr;
      *value = winplat::DuplicateHString(args_.Pin());
    }, value);
  }
  // Has to be called before the handler returns. GetDeferral offers nothing that would hold the
  // ceremony open, so an answer given later, from another thread for example, comes after the
  // ceremony has gone on.
  HRESULT STDMETHODCALLTYPE Accept() override {
    return Guard([&] { args_.Accept(); });
  }
  HRESULT STDMETHODCALLTYPE AcceptWithPin(HSTRING pin) override {
    // The seam has one Accept for both answers; passing a text selects the one with a PIN. The PIN
    // is not checked here, so a wrong one shows up in the pairing's result.
    return Guard([&] { args_.Accept(winplat::HString::ToU16(pin)); });
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(wf::IDeferral** result) override {
    if (result) *result = nullptr;
    return E_NOTIMPL;
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DevicePairingRequestedEventArgs";
  }

 private:
  mutable plat::DevicePairingRequestedEventArgs args_;
};

// Wraps the seam's custom pairing, on which the product first registers PairingRequested and then
// starts PairAsync; the requests come back through the registered delegate while the operation
// runs. Wrappers come from AbiObjectOf, so that a request's sender is the object the product
// already holds.
class CustomPairingObject final : public winplat::Implements<abi::IDeviceInformationCustomPairing> {
 public:
  explicit CustomPairingObject(plat::DeviceInformationCustomPairing custom) : custom_(std::move(custom)) {}
  // Takes the wrapper out of the identity map while custom_ still exists to supply the key.
  // Without this a later request could be given a destroyed sender.
  ~CustomPairingObject() override { AbiObjectsOf<CustomPairingObject>().Forget(custom_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE PairAsync(abi::DevicePairingKinds pairingKindsSupported,
                                      PairingOperation** operation) override {
    // The kinds are flags and may be combined, and the cast keeps the combination: ConfirmOnly (1)
    // with ProvidePin (4) arrives in the seam as 5. The bits of both enums therefore have to
    // agree.
    return Guard([&] {
      *operation = nullptr;
      *operation = ToAbiPairing(custom_.PairAsync(static_cast<plat::DevicePairingKinds>(pairingKindsSupported)))
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(abi::DevicePairingKinds pairingKindsSupported,
                                                         abi::DevicePairingProtectionLevel minProtectionLevel,
                                                         PairingOperation** operation) override {
    // Same path as PairAsync with a lower bound for the protection level added. The level actually
    // reached is read from the result's ProtectionLevelUsed.
    return Guard([&] {
      *operation = nullptr;
      *operation = ToAbiPairing(custom_.PairAsync(
                                    static_cast<plat::DevicePairingKinds>(pairingKindsSupported),
                                    static_cast<plat::DevicePairingProtectionLevel>(minProtectionLevel)))
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAndSettingsAsync(abi::DevicePairingKinds,
                                                                    abi::DevicePairingProtectionLevel,
                                                                    IInspectable*,
                                                                    PairingOperation** operation) override {
    // Settings are not passed on or ignored: the call is refused as a whole, so a product that
    // relies on them doesn't get a pairing without them.
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PairingRequested(RequestedHandler* handler,
                                                 EventRegistrationToken* token) override {
    // Tested before anything is registered. A null handler let through would fail only at the
    // first request, inside the ceremony, when keep is called.
    if (!handler) return E_INVALIDARG;
    return Guard([&] {
      // The seam holds the delegate for as long as the handler is registered. The ceremony goes
      // on once the delegate returns, as the system's does without a deferral.
      token->value = custom_.PairingRequested(
          [keep = ComPtr<RequestedHandler>(handler)](const plat::DeviceInformationCustomPairing& sender,
                                                     const plat::DevicePairingRequestedEventArgs& args) {
            // Looked up from the sender the seam passes, not captured from this object: a captured
            // reference would let the registered handler keep its own wrapper alive, and a bare
            // pointer could outlive it.
            ComPtr<abi::IDeviceInformationCustomPairing> abiSender(AbiObjectOf<CustomPairingObject>(sender).get());
            // The args object is counted, so a handler may keep it beyond the call. Invoke's
            // HRESULT is not used; what counts for the ceremony is whether Accept was called.
            auto abiArgs = winplat::MakeComObject<RequestArgsObject>(args);
            keep->Invoke(abiSender.get(), abiArgs.get());
          }).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PairingRequested(EventRegistrationToken token) override {
    // The event_token argument selects the seam's removal. Removing the handler is also what lets
    // go of the reference to the delegate taken in add_PairingRequested.
    return Guard([&] { custom_.PairingRequested(plat::event_token{token.value}); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DeviceInformationCustomPairing";
  }

 private:
  plat::DeviceInformationCustomPairing custom_;
};

// ---- A device information's pairing -------------------------------------------------------

class PairingObject final
    : public winplat::Implements<abi::IDeviceInformationPairing, abi::IDeviceInformationPairing2> {
 public:
  // Made anew each time Pairing is read and not entered in the identity map, as it is never the
  // sender of an event.
  explicit PairingObject(plat::DeviceInformationPairing pairing) : pairing_(std::move(pairing)) {}

  HRESULT STDMETHODCALLTYPE get_IsPaired(boolean* value) override {
    // Asked of the seam at each call, so an object obtained before a ceremony can be used to see
    // its outcome.
    return Guard([&] { *value = pairing_.IsPaired() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE get_CanPair(boolean* value) override {
    return Guard([&] { *value = pairing_.CanPair() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE PairAsync(PairingOperation** operation) override {
    // Pairing without a custom ceremony is refused here; the product has to go through get_Custom
    // and answer the requests itself.
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(abi::DevicePairingProtectionLevel,
                                                         PairingOperation** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  // IDeviceInformationPairing2
  HRESULT STDMETHODCALLTYPE get_ProtectionLevel(abi::DevicePairingProtectionLevel* value) override {
    return Guard([&] { *value = static_cast<abi::DevicePairingProtectionLevel>(pairing_.ProtectionLevel()); },
                 value);
  }
  HRESULT STDMETHODCALLTYPE get_Custom(abi::IDeviceInformationCustomPairing** value) override {
    // Uses AbiObjectOf where the other getters would make a new object: this wrapper appears later
    // as the sender of PairingRequested, and a product comparing the two pointers must find them
    // equal.
    return Guard([&] {
      *value = nullptr;
      *value = AbiObjectOf<CustomPairingObject>(pairing_.Custom()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAndSettingsAsync(abi::DevicePairingProtectionLevel,
                                                                    IInspectable*,
                                                                    PairingOperation** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnpairAsync(UnpairingOperation** operation) override {
    // Unpairing needs no ceremony, so it starts directly from this object and not from the custom
    // pairing. As with ToAbiPairing, the lambda gives the result object's one reference to the
    // receiver.
    return Guard([&] {
      *operation = nullptr;
      *operation = winplat::ToAbi<UnpairingOperation>(
                       pairing_.UnpairAsync(),
                       [](const plat::DeviceUnpairingResult& result) -> abi::IDeviceUnpairingResult* {
                         return winplat::MakeComObject<UnpairingResultObject>(result).detach();
                       })
                       .detach();
    }, operation);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DeviceInformationPairing";
  }

 private:
  plat::DeviceInformationPairing pairing_;
};

// Has the exact signature of PairingToAbi, so that its address can be registered. It relies on its
// caller for a pairing that is not none; get_Pairing tests that before calling. The outer ComPtr
// takes its own reference before the temporary one is released.
ComPtr<abi::IDeviceInformationPairing> PairingToAbiObject(const plat::DeviceInformationPairing& pairing) {
  return ComPtr<abi::IDeviceInformationPairing>(
      static_cast<abi::IDeviceInformationPairing*>(winplat::MakeComObject<PairingObject>(pairing).get()));
}

// DeviceInformation's Pairing (DeviceEnumeration.cpp) hands out these.
const bool pairingToAbiSet = SetPairingToAbi(&PairingToAbiObject);

}  // namespace
}  // namespace standins
