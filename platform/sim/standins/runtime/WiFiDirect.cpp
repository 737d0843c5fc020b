// Windows.Devices.WiFiDirect of the simulated world (plat/WiFiDirect.h) through the binary
// interface: the activatable WiFiDirectAdvertisementPublisher, WiFiDirectConnectionListener and
// WiFiDirectConnectionParameters, WiFiDirectDevice's statics (FromIdAsync with parameters), and
// what they lead to: the publisher's advertisement and status reports, connection requests with
// the requester's device information (the device enumeration stand-in's), and devices with
// their connection status. Members the seam does not offer answer E_NOTIMPL.
//
// Identity: the same seam publisher, listener or device is always the same ABI object while the
// product holds it (an event's sender, a device handed out again), through one AbiIdentityMap
// per kind. The publisher's advertisement is one object per publisher, as the system's is.
#include "runtime/kit/Abi.h"

#include "windows.devices.wifidirect.h"

#include <mutex>
#include <utility>

#include "AbiObjects.h"
#include "Component.h"
#include "DeviceEnumeration.h"
#include "plat/WiFiDirect.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"

namespace standins {
namespace {

namespace abi = ABI::Windows::Devices::WiFiDirect;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

using PublisherStatus = abi::WiFiDirectAdvertisementPublisherStatus;
using StatusChangedArgs = plat::WiFiDirectAdvertisementPublisherStatusChangedEventArgs;
using StatusChangedHandler =
    wf::ITypedEventHandler<abi::WiFiDirectAdvertisementPublisher*,
                           abi::WiFiDirectAdvertisementPublisherStatusChangedEventArgs*>;
using RequestedHandler = wf::ITypedEventHandler<abi::WiFiDirectConnectionListener*,
                                                abi::WiFiDirectConnectionRequestedEventArgs*>;
using DeviceStatusHandler = wf::ITypedEventHandler<abi::WiFiDirectDevice*, IInspectable*>;
using DeviceOperation = wf::IAsyncOperation<abi::WiFiDirectDevice*>;

// The factory of an activatable class: ActivateInstance hands out what `Make` gives, as
// IInspectable.
template <class Object, ComPtr<Object> (*Make)()>
class ActivatableFactory final : public winplat::Implements<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    // Make's temporary and the IInspectable from as() each hold a reference. detach() passes the
    // second to the caller, and the first goes with the temporary, so the caller has one reference
    // to release.
    return Guard([&] { *instance = Make().template as<IInspectable>().detach(); }, instance);
  }
};

template <class Factory>
ComPtr<IActivationFactory> MakeFactory() {
  return ComPtr<IActivationFactory>(winplat::MakeComObject<Factory>().get());
}

// ---- The publisher and its advertisement ----------------------------------------------------

class AdvertisementObject final : public winplat::Implements<abi::IWiFiDirectAdvertisement> {
 public:
  // Nothing is cached here: a get asks the seam's advertisement and a put is passed on to it at
  // once.
  explicit AdvertisementObject(plat::WiFiDirectAdvertisement advertisement)
      : advertisement_(std::move(advertisement)) {}

  HRESULT STDMETHODCALLTYPE get_InformationElements(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InformationElements(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ListenStateDiscoverability(
      abi::WiFiDirectAdvertisementListenStateDiscoverability* value) override {
    return Guard([&] {
      *value = static_cast<abi::WiFiDirectAdvertisementListenStateDiscoverability>(
          advertisement_.ListenStateDiscoverability());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_ListenStateDiscoverability(
      abi::WiFiDirectAdvertisementListenStateDiscoverability value) override {
    return Guard([&] {
      // The seam names getter and setter alike: with an argument the call sets, without one it
      // reads. The enum's number crosses unchanged, so both enums must agree on their values.
      advertisement_.ListenStateDiscoverability(
          static_cast<plat::WiFiDirectAdvertisementListenStateDiscoverability>(value));
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsAutonomousGroupOwnerEnabled(boolean* value) override {
    return Guard([&] { *value = advertisement_.IsAutonomousGroupOwnerEnabled(); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsAutonomousGroupOwnerEnabled(boolean value) override {
    // boolean is a byte in the binary interface, so a caller may pass 2 or 255 for true; comparing
    // with FALSE turns any nonzero value into a plain true.
    return Guard([&] { advertisement_.IsAutonomousGroupOwnerEnabled(value != FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_LegacySettings(IInspectable**) override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectAdvertisement";
  }

 private:
  // The handle is set once; what it refers to is the simulated world's, with its own lock.
  plat::WiFiDirectAdvertisement advertisement_;
};

// Made anew for each delivery of the event and holding its own args, so a handler that adds a
// reference can still read status and error after its call has returned.
class StatusChangedArgsObject final
    : public winplat::Implements<abi::IWiFiDirectAdvertisementPublisherStatusChangedEventArgs> {
 public:
  explicit StatusChangedArgsObject(StatusChangedArgs args) : args_(args) {}

  HRESULT STDMETHODCALLTYPE get_Status(PublisherStatus* value) override {
    return Guard([&] { *value = static_cast<PublisherStatus>(args_.Status()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Error(abi::WiFiDirectError* value) override {
    return Guard([&] { *value = static_cast<abi::WiFiDirectError>(args_.Error()); }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectAdvertisementPublisherStatusChangedEventArgs";
  }

 private:
  StatusChangedArgs args_;
};

class PublisherObject final : public winplat::Implements<abi::IWiFiDirectAdvertisementPublisher> {
 public:
  // The advertisement is taken from publisher_, not from the parameter, which has been moved from
  // by then. Members are initialised in the order of their declaration, so publisher_ has to stay
  // declared before advertisement_.
  explicit PublisherObject(plat::WiFiDirectAdvertisementPublisher publisher)
      : publisher_(std::move(publisher)),
        advertisement_(winplat::MakeComObject<AdvertisementObject>(publisher_.Advertisement())) {}
  // The map entry goes with the object; left behind, a later lookup for the same seam publisher
  // could find a destroyed one. publisher_ is still alive in the destructor's body, so the seam
  // object whose address is the key still exists here. The map cannot hold a counted reference, or
  // this destructor would not run.
  ~PublisherObject() override { AbiObjectsOf<PublisherObject>().Forget(publisher_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE get_Advertisement(abi::IWiFiDirectAdvertisement** value) override {
    // Hands out the object made in the constructor with one more reference, which the caller
    // releases; advertisement_ keeps its own. Two calls give the same pointer.
    return Guard([&] {
      *value = ComPtr<abi::IWiFiDirectAdvertisement>(advertisement_.get()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Status(PublisherStatus* value) override {
    return Guard([&] { *value = static_cast<PublisherStatus>(publisher_.Status()); }, value);
  }
  HRESULT STDMETHODCALLTYPE add_StatusChanged(StatusChangedHandler* handler,
                                              EventRegistrationToken* token) override {
    return Guard([&] {
      // Invoking ties the delegate to the lambda, which translates one seam event into a call
      // through the binary interface. The seam's token is handed out as its bare number: if it is
      // 7, the caller gets 7, and remove_StatusChanged rebuilds event_token{7} from it.
      token->value = publisher_.StatusChanged(Invoking(
          handler, [](StatusChangedHandler* delegate,
                      const plat::WiFiDirectAdvertisementPublisher& sender,
                      const StatusChangedArgs& args) {
            // Taken from the identity map and not simply made, so a handler can compare the sender
            // with the publisher it holds. Both ComPtrs keep their objects alive until Invoke
            // returns; a handler that wants them longer adds its own reference.
            auto abiSender = AbiObjectOf<PublisherObject>(sender);
            auto abiArgs = winplat::MakeComObject<StatusChangedArgsObject>(args);
            delegate->Invoke(abiSender.get(), abiArgs.get());
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StatusChanged(EventRegistrationToken token) override {
    // Given a token in place of a handler, the same seam function unsubscribes.
    return Guard([&] { publisher_.StatusChanged(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    return Guard([&] { publisher_.Start(); });
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    return Guard([&] { publisher_.Stop(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectAdvertisementPublisher";
  }

 private:
  plat::WiFiDirectAdvertisementPublisher publisher_;
  ComPtr<AdvertisementObject> advertisement_;
};

// Goes through AbiObjectOf even for a brand-new publisher, so that the map knows the object before
// the first event; with MakeComObject alone, that event's sender would be a second object.
ComPtr<PublisherObject> NewPublisher() {
  return AbiObjectOf<PublisherObject>(plat::WiFiDirectAdvertisementPublisher::New());
}

// ---- The listener and its requests ------------------------------------------------------------

class RequestObject final
    : public winplat::Implements<abi::IWiFiDirectConnectionRequest, wf::IClosable> {
 public:
  explicit RequestObject(plat::WiFiDirectConnectionRequest request)
      : request_(std::move(request)) {}

  HRESULT STDMETHODCALLTYPE get_DeviceInformation(
      ABI::Windows::Devices::Enumeration::IDeviceInformation** value) override {
    return Guard([&] { *value = ToAbiDeviceInformation(request_.DeviceInformation()).detach(); },
                 value);
  }
  // The simulated request holds nothing to let go of.
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectConnectionRequest";
  }

 private:
  plat::WiFiDirectConnectionRequest request_;
};

class RequestedArgsObject final
    : public winplat::Implements<abi::IWiFiDirectConnectionRequestedEventArgs> {
 public:
  explicit RequestedArgsObject(plat::WiFiDirectConnectionRequestedEventArgs args)
      : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE GetConnectionRequest(
      abi::IWiFiDirectConnectionRequest** result) override {
    // An empty request gives a null result and no error from this lambda. Otherwise the request is
    // wrapped in a new RequestObject, so asking twice gives two objects.
    return Guard([&] {
      plat::WiFiDirectConnectionRequest request = args_.GetConnectionRequest();
      *result = request ? winplat::MakeComObject<RequestObject>(std::move(request)).detach()
                        : nullptr;
    }, result);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectConnectionRequestedEventArgs";
  }

 private:
  plat::WiFiDirectConnectionRequestedEventArgs args_;
};

class ListenerObject final : public winplat::Implements<abi::IWiFiDirectConnectionListener> {
 public:
  explicit ListenerObject(plat::WiFiDirectConnectionListener listener)
      : listener_(std::move(listener)) {}
  // Has to happen while listener_ still holds the seam object, as its address is the map's key;
  // the destructor's body runs before the members are destroyed.
  ~ListenerObject() override { AbiObjectsOf<ListenerObject>().Forget(listener_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE add_ConnectionRequested(RequestedHandler* handler,
                                                    EventRegistrationToken* token) override {
    return Guard([&] {
      token->value = listener_.ConnectionRequested(Invoking(
          handler, [](RequestedHandler* delegate, const plat::WiFiDirectConnectionListener& sender,
                      const plat::WiFiDirectConnectionRequestedEventArgs& args) {
            // The sender is looked up by the seam listener, the args are made for this one call.
            // The lambda refers to no member, so the subscription does not itself keep this
            // ListenerObject alive; if the product has released it, the lookup has to make
            // another.
            auto abiSender = AbiObjectOf<ListenerObject>(sender);
            auto abiArgs = winplat::MakeComObject<RequestedArgsObject>(args);
            delegate->Invoke(abiSender.get(), abiArgs.get());
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ConnectionRequested(EventRegistrationToken token) override {
    return Guard([&] { listener_.ConnectionRequested(plat::event_token{token.value}); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectConnectionListener";
  }

 private:
  plat::WiFiDirectConnectionListener listener_;
};

ComPtr<ListenerObject> NewListener() {
  return AbiObjectOf<ListenerObject>(plat::WiFiDirectConnectionListener::New());
}

// ---- Connection parameters and devices ------------------------------------------------------

class ParametersObject final : public winplat::Implements<abi::IWiFiDirectConnectionParameters> {
 public:
  HRESULT STDMETHODCALLTYPE get_GroupOwnerIntent(INT16* value) override {
    return Guard([&] {
      // Product threads may set and read the intent at the same time; the lock makes each access
      // whole. It is not held between calls, so a read followed by a put is not one step.
      std::lock_guard<std::mutex> lock(mutex_);
      *value = parameters_.GroupOwnerIntent();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_GroupOwnerIntent(INT16 value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      // No range is checked here: the number goes to the seam as given.
      parameters_.GroupOwnerIntent(value);
    });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectConnectionParameters";
  }

 private:
  std::mutex mutex_;
  plat::WiFiDirectConnectionParameters parameters_;  // guarded by mutex_
};

// No identity map here: the parameters are not sent back to the product by an event or an
// operation, so MakeComObject is enough and the class needs no Forget.
ComPtr<ParametersObject> NewParameters() { return winplat::MakeComObject<ParametersObject>(); }

// A device comes to the product as the result of FromIdAsync and as an event's sender. Both go
// through AbiObjectOf, so the two pointers can be compared.
class DeviceObject final : public winplat::Implements<abi::IWiFiDirectDevice, wf::IClosable> {
 public:
  explicit DeviceObject(plat::WiFiDirectDevice device) : device_(std::move(device)) {}
  // Close leaves the map entry in place and this takes it out, so a closed device the product
  // still holds remains the same object until its last release.
  ~DeviceObject() override { AbiObjectsOf<DeviceObject>().Forget(device_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE get_ConnectionStatus(abi::WiFiDirectConnectionStatus* value) override {
    return Guard(
        [&] { *value = static_cast<abi::WiFiDirectConnectionStatus>(device_.ConnectionStatus()); },
        value);
  }
  HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(device_.DeviceId()); }, value);
  }
  HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(DeviceStatusHandler* handler,
                                                        EventRegistrationToken* token) override {
    return Guard([&] {
      // The seam's second argument is a nullptr_t and carries no status; a handler learns the new
      // one by calling get_ConnectionStatus on the sender.
      token->value = device_.ConnectionStatusChanged(Invoking(
          handler, [](DeviceStatusHandler* delegate, const plat::WiFiDirectDevice& sender,
                      std::nullptr_t) {
            auto abiSender = AbiObjectOf<DeviceObject>(sender);
            // The platform's argument is an untyped object the product does not read.
            delegate->Invoke(abiSender.get(), nullptr);
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken token) override {
    return Guard([&] { device_.ConnectionStatusChanged(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE GetConnectionEndpointPairs(IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closes the seam device but keeps the handle, so later calls on this object still reach
    // device_.
    return Guard([&] { device_.Close(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.WiFiDirect.WiFiDirectDevice";
  }

 private:
  plat::WiFiDirectDevice device_;
};

// Both statics interfaces have a GetDeviceSelector and a FromIdAsync. The overloads differ in
// their parameters, and each fills the slot of its own interface; of the four, FromIdAsync with
// parameters is the one that works.
class DeviceStatics final
    : public StaticsFactory<abi::IWiFiDirectDeviceStatics, abi::IWiFiDirectDeviceStatics2> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, DeviceOperation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceSelector(abi::WiFiDirectDeviceSelectorType,
                                              HSTRING*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING deviceId,
                                        abi::IWiFiDirectConnectionParameters* parameters,
                                        DeviceOperation** operation) override {
    return Guard([&] {
      // Comes before the first use, as the getter below is called through this pointer. With null
      // the lambda ends here with E_INVALIDARG and no operation is started.
      if (!parameters) winplat::Throw(E_INVALIDARG);
      // The product's parameters object, whoever made it, read through its interface.
      INT16 intent = 0;
      // Ends the call if the getter fails, so that a failed read is not taken for an intent of 0.
      winplat::Check(parameters->get_GroupOwnerIntent(&intent));
      // A copy for this one call: an intent of 14 read above is set as 14 here, and a later change
      // to the product's object does not reach it.
      plat::WiFiDirectConnectionParameters seamParameters;
      seamParameters.GroupOwnerIntent(intent);
      *operation = winplat::ToAbi<DeviceOperation>(
          plat::WiFiDirectDevice::FromIdAsync(winplat::HString::ToU16(deviceId), seamParameters),
          [](const plat::WiFiDirectDevice& device) -> abi::IWiFiDirectDevice* {
            // detach() keeps the reference beyond the lambda; get() would return a pointer whose
            // reference is dropped on return. The declared return type turns the DeviceObject
            // pointer into the interface's.
            return AbiObjectOf<DeviceObject>(device).detach();
          }).detach();
    }, operation);
  }
};

using PublisherFactory = ActivatableFactory<PublisherObject, &NewPublisher>;
using ListenerFactory = ActivatableFactory<ListenerObject, &NewListener>;
using ParametersFactory = ActivatableFactory<ParametersObject, &NewParameters>;

// The names repeat what the objects' RuntimeClassName returns and have to stay equal to it. The
// first three classes are made through ActivateInstance; WiFiDirectDevice is registered with its
// statics instead, so a device is reached through FromIdAsync.
NATIVESIM_RUNTIME_CLASS(WiFiDirectAdvertisementPublisher, u"Windows.Devices.WiFiDirect.WiFiDirectAdvertisementPublisher",
                        MakeFactory<PublisherFactory>)
NATIVESIM_RUNTIME_CLASS(WiFiDirectConnectionListener, u"Windows.Devices.WiFiDirect.WiFiDirectConnectionListener",
                        MakeFactory<ListenerFactory>)
NATIVESIM_RUNTIME_CLASS(WiFiDirectConnectionParameters, u"Windows.Devices.WiFiDirect.WiFiDirectConnectionParameters",
                        MakeFactory<ParametersFactory>)
NATIVESIM_RUNTIME_CLASS(WiFiDirectDevice, u"Windows.Devices.WiFiDirect.WiFiDirectDevice",
                        MakeFactory<DeviceStatics>)

}  // namespace
}  // namespace standins
