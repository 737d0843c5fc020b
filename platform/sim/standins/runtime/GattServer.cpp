// Windows.Devices.Bluetooth.GenericAttributeProfile, the local side, of the simulated world
// (plat/GattServer.h) through the binary interface: GattServiceProvider's statics
// (CreateAsync), the activatable GattLocalCharacteristicParameters and
// GattServiceProviderAdvertisingParameters, and what they lead to: the provider with its status
// event and advertising, the local service, local characteristics with their subscribed
// clients, write requests with their deferrals, and notifications. Members the seam does not
// offer answer E_NOTIMPL.
//
// Identity: the same seam provider, characteristic or subscribed client is always the same ABI
// object while the product holds it (an event's sender, every SubscribedClients), through one
// AbiIdentityMap per kind. Parameters objects and subscribed clients the product hands back are
// ours: they are found again through a private interface.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "AbiObjects.h"
#include "Component.h"
#include "GattSession.h"
#include "plat/GattServer.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/Guid.h"

namespace standins {

// Private interfaces of our own objects (never handed to anyone but the product, which hands
// them back): what a subscribed client or a parameters object stands for in the seam.
struct ISimSubscribedClient : public IUnknown {
  // Returns the seam client by value, so the caller can use it after letting go of the ABI object
  // it came from.
  virtual plat::GattSubscribedClient Client() const = 0;
};
// Kept apart from ISimAdvertisingParameters although both have a Parameters method. The return
// types differ, and with an identifier of its own for each, Unwrap refuses an advertising
// parameters object passed where characteristic parameters are wanted.
struct ISimCharacteristicParameters : public IUnknown {
  virtual plat::GattLocalCharacteristicParameters Parameters() const = 0;
};
struct ISimAdvertisingParameters : public IUnknown {
  virtual plat::GattServiceProviderAdvertisingParameters Parameters() const = 0;
};

}  // namespace standins

// Gives the private interfaces the identifiers that __uuidof in Unwrap looks up. The macro
// specialises a template of the global namespace, which is why standins is closed before these
// lines and opened again after them. Each identifier has to differ from the others, or
// QueryInterface could answer with the wrong interface.
__CRT_UUID_DECL(standins::ISimSubscribedClient, 0x93269ffa, 0xdca5, 0x4fe0, 0x97, 0x89, 0xc9, 0x0e,
                0xd9, 0xd3, 0xf9, 0xbb)
__CRT_UUID_DECL(standins::ISimCharacteristicParameters, 0xff95f2a0, 0xadee, 0x4f73, 0x92, 0x6c, 0x53,
                0x0f, 0x62, 0x5e, 0xc4, 0x04)
__CRT_UUID_DECL(standins::ISimAdvertisingParameters, 0x84e95bcc, 0x0ca9, 0x439c, 0xb3, 0x1c, 0x39,
                0x7e, 0x55, 0x2e, 0xb5, 0x98)

namespace standins {
namespace {

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace bt = ABI::Windows::Devices::Bluetooth;
namespace wf = ABI::Windows::Foundation;
using winplat::ComPtr;
using winplat::Guard;

// The seam value behind one of our objects, through its private interface: E_INVALIDARG for
// null or an object that is not ours.
template <class Private, class I>
auto Unwrap(I* abi) {
  // Holds the reference that QueryInterface adds and releases it on return or throw. The null test
  // comes first in the condition, so QueryInterface is never called through a null pointer. What
  // is returned is a seam value, not a pointer into the object, and so it survives that release.
  ComPtr<Private> ours;
  if (!abi || FAILED(abi->QueryInterface(__uuidof(Private), ours.put_void())) || !ours) {
    winplat::Throw(E_INVALIDARG);
  }
  // An ordinary if would not compile: both branches would be instantiated, and an interface has
  // either Client or Parameters, not both. The deduced return type also needs just one live return
  // statement for each Private.
  if constexpr (std::is_same_v<Private, ISimSubscribedClient>) {
    return ours->Client();
  } else {
    return ours->Parameters();
  }
}

// ---- Subscribed clients and notification results ----------------------------------------

class SubscribedClientObject final
    : public winplat::Implements<gatt::IGattSubscribedClient, ISimSubscribedClient> {
 public:
  explicit SubscribedClientObject(plat::GattSubscribedClient client) : client_(std::move(client)) {}
  // Takes the wrapper out of the identity map. client_ is still alive in the destructor's body and
  // gives the address the entry was filed under.
  ~SubscribedClientObject() override { AbiObjectsOf<SubscribedClientObject>().Forget(client_.object().get(), this); }

  // The session comes from ToAbiSession, the same conversion a write request's arguments use.
  // detach leaves the caller with a reference to release.
  HRESULT STDMETHODCALLTYPE get_Session(gatt::IGattSession** value) override {
    return Guard([&] { *value = ToAbiSession(client_.Session()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_MaxNotificationSize(UINT16*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MaxNotificationSizeChanged(
      wf::ITypedEventHandler<gatt::GattSubscribedClient*, IInspectable*>*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MaxNotificationSizeChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

  // Needs no lock, unlike the parameters objects below: client_ is set in the constructor and not
  // changed afterwards.
  plat::GattSubscribedClient Client() const override { return client_; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSubscribedClient";
  }

 private:
  plat::GattSubscribedClient client_;
};

// The one way from a seam client to its ABI object, used by the SubscribedClients view and by
// notification results. Going through AbiObjectOf lets a product match the client in a result with
// the one it passed in by comparing pointers.
ComPtr<gatt::IGattSubscribedClient> ToAbiClient(const plat::GattSubscribedClient& client) {
  return ComPtr<gatt::IGattSubscribedClient>(AbiObjectOf<SubscribedClientObject>(client).get());
}

// The outcome of one notification for one client. It has no identity map entry, since each
// finished operation makes its own.
class NotificationResultObject final : public winplat::Implements<gatt::IGattClientNotificationResult> {
 public:
  explicit NotificationResultObject(plat::GattClientNotificationResult result) : result_(std::move(result)) {}

  HRESULT STDMETHODCALLTYPE get_SubscribedClient(gatt::IGattSubscribedClient** value) override {
    return Guard([&] { *value = ToAbiClient(result_.SubscribedClient()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Status(gatt::GattCommunicationStatus* value) override {
    return Guard([&] { *value = static_cast<gatt::GattCommunicationStatus>(result_.Status()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable**) override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattClientNotificationResult";
  }

 private:
  plat::GattClientNotificationResult result_;
};

// ---- Write requests ----------------------------------------------------------------------

class WriteRequestObject final : public winplat::Implements<gatt::IGattWriteRequest> {
 public:
  // Made anew whenever GetRequestAsync converts a request, so two wrappers can stand for one seam
  // request. That does no harm to the answer, because the state of the request lives in the seam
  // and not here.
  explicit WriteRequestObject(plat::GattWriteRequest request) : request_(std::move(request)) {}

  HRESULT STDMETHODCALLTYPE get_Value(ABI::Windows::Storage::Streams::IBuffer** value) override {
    return Guard([&] { *value = winplat::ToAbiBuffer(request_.Value()).detach(); }, value);
  }
  // Passed on as the seam reports it. A value with an offset other than 0 is a piece that belongs
  // at that position, so the product has to read the offset together with the value.
  HRESULT STDMETHODCALLTYPE get_Offset(UINT32* value) override {
    return Guard([&] { *value = request_.Offset(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Option(gatt::GattWriteOption* value) override {
    return Guard([&] { *value = static_cast<gatt::GattWriteOption>(request_.Option()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(gatt::GattRequestState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_StateChanged(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // Forwards without noting that an answer was given. What a second answer does, or one after
  // RespondWithProtocolError, is decided by the seam.
  HRESULT STDMETHODCALLTYPE Respond() override {
    return Guard([&] { request_.Respond(); });
  }
  // The byte goes to the seam unchanged: 0x03 from the product is 0x03 for the central. No range
  // is checked here.
  HRESULT STDMETHODCALLTYPE RespondWithProtocolError(BYTE protocolError) override {
    return Guard([&] { request_.RespondWithProtocolError(protocolError); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattWriteRequest";
  }

 private:
  plat::GattWriteRequest request_;
};

// Lets a handler finish its work after it has returned. Complete is the call that ends the
// deferral; Close is reachable through IClosable but answers E_NOTIMPL, so it does not complete
// anything.
class DeferralObject final : public winplat::Implements<wf::IDeferral, wf::IClosable> {
 public:
  explicit DeferralObject(plat::Deferral deferral) : deferral_(std::move(deferral)) {}

  HRESULT STDMETHODCALLTYPE Complete() override {
    return Guard([&] { deferral_.Complete(); });
  }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Foundation.Deferral"; }

 private:
  plat::Deferral deferral_;
};

class WriteRequestedObject final : public winplat::Implements<gatt::IGattWriteRequestedEventArgs> {
  using RequestOperation = wf::IAsyncOperation<gatt::GattWriteRequest*>;

 public:
  // Holds the seam's arguments for as long as the product holds this object. A handler that takes
  // a deferral can therefore still ask for the request after Invoke has returned.
  explicit WriteRequestedObject(plat::GattWriteRequestedEventArgs args) : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE get_Session(gatt::IGattSession** value) override {
    return Guard([&] { *value = ToAbiSession(args_.Session()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(wf::IDeferral** value) override {
    return Guard([&] {
      // The seam may have no deferral to give. The caller then gets a null pointer instead of a
      // wrapper whose Complete would have nothing to act on, and so must test the pointer as well
      // as the HRESULT.
      plat::Deferral deferral = args_.GetDeferral();
      *value = deferral ? winplat::MakeComObject<DeferralObject>(std::move(deferral)).detach() : nullptr;
    }, value);
  }
  // The product gets the write itself from here, not from the event: the arguments carry only the
  // session until this operation ends. Its result can be null although the operation succeeded.
  HRESULT STDMETHODCALLTYPE GetRequestAsync(RequestOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<RequestOperation>(
          args_.GetRequestAsync(), [](const plat::GattWriteRequest& request) -> gatt::IGattWriteRequest* {
            // None when the central gave the request up.
            if (!request) return nullptr;
            // The lambda names its return type because its two returns, nullptr and an object
            // pointer, would not deduce to one type. The operation takes over the reference that
            // detach gives up.
            return winplat::MakeComObject<WriteRequestObject>(request).detach();
          }).detach();
    }, operation);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattWriteRequestedEventArgs";
  }

 private:
  plat::GattWriteRequestedEventArgs args_;
};

// ---- Local characteristics -----------------------------------------------------------------

class LocalCharacteristicObject final : public winplat::Implements<gatt::IGattLocalCharacteristic> {
  using ClientsView = wf::Collections::IVectorView<gatt::GattSubscribedClient*>;
  using ClientsIterable = wf::Collections::IIterable<gatt::GattSubscribedClient*>;
  using ClientsChangedHandler = wf::ITypedEventHandler<gatt::GattLocalCharacteristic*, IInspectable*>;
  using WriteRequestedHandler =
      wf::ITypedEventHandler<gatt::GattLocalCharacteristic*, gatt::GattWriteRequestedEventArgs*>;
  using NotifyOperation = wf::IAsyncOperation<gatt::GattClientNotificationResult*>;

 public:
  explicit LocalCharacteristicObject(plat::GattLocalCharacteristic characteristic)
      : characteristic_(std::move(characteristic)) {}
  // Removes the identity entry and nothing else. Handlers added through this wrapper are not
  // unregistered here; that takes the matching remove call with its token.
  ~LocalCharacteristicObject() override {
    AbiObjectsOf<LocalCharacteristicObject>().Forget(characteristic_.object().get(), this);
  }

  HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
    return Guard([&] { *value = winplat::ToAbiGuid(characteristic_.Uuid()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_StaticValue(ABI::Windows::Storage::Streams::IBuffer**) override {
    return E_NOTIMPL;
  }
  // The properties are a set of flags, so a combination must cross whole: Write, 0x08, with
  // Notify, 0x10, is 0x18 on both sides. The cast changes no bit, which holds only while both
  // enums give each flag the same one.
  HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(gatt::GattCharacteristicProperties* value) override {
    return Guard([&] {
      *value = static_cast<gatt::GattCharacteristicProperties>(characteristic_.CharacteristicProperties());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ReadProtectionLevel(gatt::GattProtectionLevel*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WriteProtectionLevel(gatt::GattProtectionLevel* value) override {
    return Guard([&] {
      *value = static_cast<gatt::GattProtectionLevel>(characteristic_.WriteProtectionLevel());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE CreateDescriptorAsync(GUID, IInspectable*, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Descriptors(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }

  // A snapshot: the view gets a list filled at this call and does not follow later changes. A
  // product that keeps track of its subscribers calls this again on each SubscribedClientsChanged.
  // With no subscribers the view is empty, not null.
  HRESULT STDMETHODCALLTYPE get_SubscribedClients(ClientsView** value) override {
    return Guard([&] {
      winplat::VectorViewObject<ClientsView, ClientsIterable>::Items items;
      for (const auto& client : characteristic_.SubscribedClients()) items.push_back(ToAbiClient(client));
      *value = winplat::MakeComObject<winplat::VectorViewObject<ClientsView, ClientsIterable>>(std::move(items))
                   .detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE add_SubscribedClientsChanged(ClientsChangedHandler* handler,
                                                         EventRegistrationToken* token) override {
    return Guard([&] {
      // Turns a null handler away before the seam registers anything, so a failed add leaves
      // nothing to remove.
      if (!handler) winplat::Throw(E_INVALIDARG);
      // The delegate reaches the lambda as its first argument and is not captured. The lambda does
      // not capture this either, so the registration does not depend on the wrapper's lifetime.
      // The seam's token number becomes the ABI token.
      token->value = characteristic_.SubscribedClientsChanged(Invoking(
          handler, [](ClientsChangedHandler* delegate, const plat::GattLocalCharacteristic& sender,
                      const plat::GattSubscribedClientsChangedEventArgs&) {
            // Finds the wrapper the product already holds for this characteristic, or makes one.
            // The local keeps it alive during Invoke; this matters when the product has released
            // its own reference and has only the handler left.
            auto abiSender = AbiObjectOf<LocalCharacteristicObject>(sender);
            // The platform's arguments carry nothing; the product reads the sender.
            delegate->Invoke(abiSender.get(), nullptr);
          })).value;
    }, token);
  }
  // The seam's event takes a token to unregister, just as it takes a callable to register. Tokens
  // belong to their event: one from add_WriteRequested has to go to remove_WriteRequested.
  HRESULT STDMETHODCALLTYPE remove_SubscribedClientsChanged(EventRegistrationToken token) override {
    return Guard([&] { characteristic_.SubscribedClientsChanged(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_ReadRequested(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ReadRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WriteRequested(WriteRequestedHandler* handler,
                                               EventRegistrationToken* token) override {
    return Guard([&] {
      if (!handler) winplat::Throw(E_INVALIDARG);
      // Same path as the subscription event, but with arguments that matter: they are the
      // product's only way to the request.
      token->value = characteristic_.WriteRequested(Invoking(
          handler, [](WriteRequestedHandler* delegate, const plat::GattLocalCharacteristic& sender,
                      const plat::GattWriteRequestedEventArgs& args) {
            auto abiSender = AbiObjectOf<LocalCharacteristicObject>(sender);
            // Each delegate call gets an arguments object of its own. The handler may keep it by
            // adding a reference, for example to complete a deferral later; otherwise it ends here
            // after Invoke.
            auto abiArgs = winplat::MakeComObject<WriteRequestedObject>(args);
            delegate->Invoke(abiSender.get(), abiArgs.get());
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WriteRequested(EventRegistrationToken token) override {
    return Guard([&] { characteristic_.WriteRequested(plat::event_token{token.value}); });
  }
  // Notifying all subscribers at once is refused. A product walks SubscribedClients and calls
  // NotifyValueForSubscribedClientAsync for each.
  HRESULT STDMETHODCALLTYPE NotifyValueAsync(ABI::Windows::Storage::Streams::IBuffer*, IInspectable**) override {
    return E_NOTIMPL;
  }
  // Sends the value to one client. The client has to be an object that came from here, through
  // SubscribedClients or an earlier result; null or another implementation of the interface fails
  // with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE NotifyValueForSubscribedClientAsync(
      ABI::Windows::Storage::Streams::IBuffer* value, gatt::IGattSubscribedClient* subscribedClient,
      NotifyOperation** operation) override {
    return Guard([&] {
      // Unwrapped before the buffer is converted or the seam called, so a wrong client stops the
      // call with nothing sent. The local is the seam's own client, and the ABI object is not
      // needed after this line.
      plat::GattSubscribedClient client = Unwrap<ISimSubscribedClient>(subscribedClient);
      *operation = winplat::ToAbi<NotifyOperation>(
          characteristic_.NotifyValueForSubscribedClientAsync(winplat::FromAbiBuffer(value), client),
          [](const plat::GattClientNotificationResult& result) -> gatt::IGattClientNotificationResult* {
            // Runs on the seam's result and hands the operation a new object with its one
            // reference. The client inside is not wrapped until get_SubscribedClient is called.
            return winplat::MakeComObject<NotificationResultObject>(result).detach();
          }).detach();
    }, operation);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristic";
  }

 private:
  plat::GattLocalCharacteristic characteristic_;
};

// Shared by the creation result and the service's list of characteristics, so a characteristic
// reached either way is the same pointer, and the same one that events name as their sender.
ComPtr<gatt::IGattLocalCharacteristic> ToAbiCharacteristic(const plat::GattLocalCharacteristic& characteristic) {
  return ComPtr<gatt::IGattLocalCharacteristic>(AbiObjectOf<LocalCharacteristicObject>(characteristic).get());
}

class LocalCharacteristicResultObject final : public winplat::Implements<gatt::IGattLocalCharacteristicResult> {
 public:
  explicit LocalCharacteristicResultObject(plat::GattLocalCharacteristicResult result)
      : result_(std::move(result)) {}

  // The wrapper is looked up at each call, not stored, so the result object alone does not keep it
  // alive. Read get_Error first: this getter does not look at the error.
  HRESULT STDMETHODCALLTYPE get_Characteristic(gatt::IGattLocalCharacteristic** value) override {
    return Guard([&] { *value = ToAbiCharacteristic(result_.Characteristic()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Error(bt::BluetoothError* value) override {
    return Guard([&] { *value = static_cast<bt::BluetoothError>(result_.Error()); }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristicResult";
  }

 private:
  plat::GattLocalCharacteristicResult result_;
};

// The activatable parameters of a new characteristic: a seam value behind a lock (the product
// may set it from any thread).
class CharacteristicParametersObject final
    : public winplat::Implements<gatt::IGattLocalCharacteristicParameters, ISimCharacteristicParameters> {
 public:
  HRESULT STDMETHODCALLTYPE put_StaticValue(ABI::Windows::Storage::Streams::IBuffer*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StaticValue(ABI::Windows::Storage::Streams::IBuffer**) override {
    return E_NOTIMPL;
  }
  // The cast is made by number, and the lock covers only the change of parameters_. Getters and
  // Parameters take the same lock, so no thread reads a value half written.
  HRESULT STDMETHODCALLTYPE put_CharacteristicProperties(gatt::GattCharacteristicProperties value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_.CharacteristicProperties(static_cast<plat::GattCharacteristicProperties>(value));
    });
  }
  HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(gatt::GattCharacteristicProperties* value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      *value = static_cast<gatt::GattCharacteristicProperties>(parameters_.CharacteristicProperties());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_ReadProtectionLevel(gatt::GattProtectionLevel value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_.ReadProtectionLevel(static_cast<plat::GattProtectionLevel>(value));
    });
  }
  HRESULT STDMETHODCALLTYPE get_ReadProtectionLevel(gatt::GattProtectionLevel* value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      *value = static_cast<gatt::GattProtectionLevel>(parameters_.ReadProtectionLevel());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_WriteProtectionLevel(gatt::GattProtectionLevel value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_.WriteProtectionLevel(static_cast<plat::GattProtectionLevel>(value));
    });
  }
  HRESULT STDMETHODCALLTYPE get_WriteProtectionLevel(gatt::GattProtectionLevel* value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      *value = static_cast<gatt::GattProtectionLevel>(parameters_.WriteProtectionLevel());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserDescription(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }

  // What CreateCharacteristicAsync reads through Unwrap. The return value is built before the lock
  // is released, since locals are destroyed after it; moving the read outside the lock would let a
  // setter on another thread interfere.
  plat::GattLocalCharacteristicParameters Parameters() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return parameters_;
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristicParameters";
  }

 private:
  // Mutable because Parameters is const and still has to lock.
  mutable std::mutex mutex_;
  plat::GattLocalCharacteristicParameters parameters_;  // guarded by mutex_
};

// ---- The local service ---------------------------------------------------------------------

class LocalServiceObject final : public winplat::Implements<gatt::IGattLocalService> {
  using CreateOperation = wf::IAsyncOperation<gatt::GattLocalCharacteristicResult*>;
  using CharacteristicsView = wf::Collections::IVectorView<gatt::GattLocalCharacteristic*>;
  using CharacteristicsIterable = wf::Collections::IIterable<gatt::GattLocalCharacteristic*>;

 public:
  // Unlike characteristics and providers, a local service has no identity map: get_Service makes a
  // wrapper each time. Compare services by UUID, not by pointer.
  explicit LocalServiceObject(plat::GattLocalService service) : service_(std::move(service)) {}

  HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
    return Guard([&] { *value = winplat::ToAbiGuid(service_.Uuid()); }, value);
  }
  HRESULT STDMETHODCALLTYPE CreateCharacteristicAsync(GUID characteristicUuid,
                                                      gatt::IGattLocalCharacteristicParameters* parameters,
                                                      CreateOperation** operation) override {
    return Guard([&] {
      // Reads the parameters once, under their own lock, before the seam is called. Null or an
      // object of another make ends the call here with E_INVALIDARG, and no characteristic is
      // created.
      plat::GattLocalCharacteristicParameters seamParameters = Unwrap<ISimCharacteristicParameters>(parameters);
      *operation = winplat::ToAbi<CreateOperation>(
          service_.CreateCharacteristicAsync(winplat::FromAbiGuid(characteristicUuid), seamParameters),
          [](const plat::GattLocalCharacteristicResult& result) -> gatt::IGattLocalCharacteristicResult* {
            // The operation delivers a result object even when creation failed in the seam; the
            // product learns of that from its get_Error, not from the HRESULT of
            // CreateCharacteristicAsync.
            return winplat::MakeComObject<LocalCharacteristicResultObject>(result).detach();
          }).detach();
    }, operation);
  }
  // Lists what the seam service holds at the moment of the call, in the seam's order. A
  // characteristic created later appears only in a new view.
  HRESULT STDMETHODCALLTYPE get_Characteristics(CharacteristicsView** value) override {
    return Guard([&] {
      winplat::VectorViewObject<CharacteristicsView, CharacteristicsIterable>::Items items;
      for (const auto& characteristic : service_.Characteristics()) {
        items.push_back(ToAbiCharacteristic(characteristic));
      }
      *value = winplat::MakeComObject<winplat::VectorViewObject<CharacteristicsView, CharacteristicsIterable>>(
                   std::move(items))
                   .detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalService";
  }

 private:
  plat::GattLocalService service_;
};

// ---- The service provider --------------------------------------------------------------------

class StatusChangedArgsObject final
    : public winplat::Implements<gatt::IGattServiceProviderAdvertisementStatusChangedEventArgs> {
 public:
  // Keeps the status and error that came with the event. They may differ from what
  // get_AdvertisementStatus says by the time the handler runs, as that one asks the provider
  // afresh.
  explicit StatusChangedArgsObject(plat::GattServiceProviderAdvertisementStatusChangedEventArgs args)
      : args_(args) {}

  HRESULT STDMETHODCALLTYPE get_Error(bt::BluetoothError* value) override {
    return Guard([&] { *value = static_cast<bt::BluetoothError>(args_.Error()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Status(gatt::GattServiceProviderAdvertisementStatus* value) override {
    return Guard([&] { *value = static_cast<gatt::GattServiceProviderAdvertisementStatus>(args_.Status()); },
                 value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile."
           u"GattServiceProviderAdvertisementStatusChangedEventArgs";
  }

 private:
  plat::GattServiceProviderAdvertisementStatusChangedEventArgs args_;
};

// The activatable advertising parameters: a seam value behind a lock.
class AdvertisingParametersObject final
    : public winplat::Implements<gatt::IGattServiceProviderAdvertisingParameters,
                                 gatt::IGattServiceProviderAdvertisingParameters2, ISimAdvertisingParameters> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsConnectable(boolean value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      // The ABI boolean is a byte, so any value but 0 counts as true. A product that puts 2 gets
      // TRUE, 1, back from get_IsConnectable, not 2.
      parameters_.IsConnectable(value != FALSE);
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsConnectable(boolean* value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      *value = parameters_.IsConnectable() ? TRUE : FALSE;
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsDiscoverable(boolean value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_.IsDiscoverable(value != FALSE);
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsDiscoverable(boolean* value) override {
    return Guard([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      *value = parameters_.IsDiscoverable() ? TRUE : FALSE;
    }, value);
  }
  // IGattServiceProviderAdvertisingParameters2
  HRESULT STDMETHODCALLTYPE put_ServiceData(ABI::Windows::Storage::Streams::IBuffer* value) override {
    return Guard([&] {
      // Converted before the lock is taken, so code behind the product's buffer does not run while
      // the mutex is held. If the conversion throws, parameters_ keeps the service data it had.
      plat::IBuffer data = winplat::FromAbiBuffer(value);
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_.ServiceData(data);
    });
  }
  HRESULT STDMETHODCALLTYPE get_ServiceData(ABI::Windows::Storage::Streams::IBuffer** value) override {
    return Guard([&] {
      plat::IBuffer data;
      {
        // The inner block ends the lock as soon as the seam buffer is fetched. The ABI buffer is
        // made after that, from the local, so other threads do not wait for it.
        std::lock_guard<std::mutex> lock(mutex_);
        data = parameters_.ServiceData();
      }
      *value = winplat::ToAbiBuffer(data).detach();
    }, value);
  }

  // Gives StartAdvertisingWithParameters the whole set under one lock: connectable, discoverable
  // and service data come from the same moment. Reading them one by one through the getters could
  // mix old and new settings.
  plat::GattServiceProviderAdvertisingParameters Parameters() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return parameters_;
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProviderAdvertisingParameters";
  }

 private:
  // Guards each access to parameters_, and is mutable for the const Parameters. A new setter or
  // getter has to take it too.
  mutable std::mutex mutex_;
  plat::GattServiceProviderAdvertisingParameters parameters_;  // guarded by mutex_
};

class ServiceProviderObject final : public winplat::Implements<gatt::IGattServiceProvider> {
  using StatusChangedHandler = wf::ITypedEventHandler<gatt::GattServiceProvider*,
                                                      gatt::GattServiceProviderAdvertisementStatusChangedEventArgs*>;

 public:
  explicit ServiceProviderObject(plat::GattServiceProvider provider) : provider_(std::move(provider)) {}
  // Forgets the wrapper only; it does not call StopAdvertising. Code that wants advertising ended
  // has to ask for it before releasing the provider.
  ~ServiceProviderObject() override { AbiObjectsOf<ServiceProviderObject>().Forget(provider_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE get_Service(gatt::IGattLocalService** value) override {
    return Guard([&] {
      // Tested because the seam may have no service to show, and the caller then gets null.
      // Otherwise a new wrapper is made, so two calls return different pointers to the same kind
      // of view on the service.
      plat::GattLocalService service = provider_.Service();
      *value = service ? winplat::MakeComObject<LocalServiceObject>(std::move(service)).detach() : nullptr;
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_AdvertisementStatus(gatt::GattServiceProviderAdvertisementStatus* value) override {
    return Guard([&] {
      *value = static_cast<gatt::GattServiceProviderAdvertisementStatus>(provider_.AdvertisementStatus());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE add_AdvertisementStatusChanged(StatusChangedHandler* handler,
                                                           EventRegistrationToken* token) override {
    return Guard([&] {
      if (!handler) winplat::Throw(E_INVALIDARG);
      // Registers with the seam provider, again without capturing this. As the sender is looked up
      // when the event is raised, the handler gets the provider the product holds and can call
      // StopAdvertising or read its status directly.
      token->value = provider_.AdvertisementStatusChanged(Invoking(
          handler, [](StatusChangedHandler* delegate, const plat::GattServiceProvider& sender,
                      const plat::GattServiceProviderAdvertisementStatusChangedEventArgs& args) {
            auto abiSender = AbiObjectOf<ServiceProviderObject>(sender);
            auto abiArgs = winplat::MakeComObject<StatusChangedArgsObject>(args);
            delegate->Invoke(abiSender.get(), abiArgs.get());
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AdvertisementStatusChanged(EventRegistrationToken token) override {
    return Guard([&] { provider_.AdvertisementStatusChanged(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE StartAdvertising() override {
    return Guard([&] { provider_.StartAdvertising(); });
  }
  // Advertises with the settings as they stand at this call. Unwrap throws on null, so a product
  // without parameters has to use StartAdvertising instead; null does not mean defaults here.
  HRESULT STDMETHODCALLTYPE StartAdvertisingWithParameters(
      gatt::IGattServiceProviderAdvertisingParameters* parameters) override {
    return Guard([&] { provider_.StartAdvertising(Unwrap<ISimAdvertisingParameters>(parameters)); });
  }
  HRESULT STDMETHODCALLTYPE StopAdvertising() override {
    return Guard([&] { provider_.StopAdvertising(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProvider";
  }

 private:
  plat::GattServiceProvider provider_;
};

class ServiceProviderResultObject final : public winplat::Implements<gatt::IGattServiceProviderResult> {
 public:
  explicit ServiceProviderResultObject(plat::GattServiceProviderResult result) : result_(std::move(result)) {}

  HRESULT STDMETHODCALLTYPE get_Error(bt::BluetoothError* value) override {
    return Guard([&] { *value = static_cast<bt::BluetoothError>(result_.Error()); }, value);
  }
  // Goes through the identity map, so repeated calls, and later the sender of
  // AdvertisementStatusChanged, give one pointer for as long as the product holds it. The outer
  // ComPtr adds a reference of its own, which detach then passes to the caller.
  HRESULT STDMETHODCALLTYPE get_ServiceProvider(gatt::IGattServiceProvider** value) override {
    return Guard([&] {
      *value = ComPtr<gatt::IGattServiceProvider>(
                   AbiObjectOf<ServiceProviderObject>(result_.ServiceProvider()).get())
                   .detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProviderResult";
  }

 private:
  plat::GattServiceProviderResult result_;
};

// The entry to everything on the local side: the product asks this factory for a provider, takes
// the service from it, creates characteristics there, adds its handlers and then starts
// advertising.
class ServiceProviderStatics final : public StaticsFactory<gatt::IGattServiceProviderStatics> {
  using CreateOperation = wf::IAsyncOperation<gatt::GattServiceProviderResult*>;

 public:
  // Needs no instance. As with characteristics, a failure in the seam shows in the result's
  // get_Error, while the HRESULT covers only the start of the operation.
  HRESULT STDMETHODCALLTYPE CreateAsync(GUID serviceUuid, CreateOperation** operation) override {
    return Guard([&] {
      *operation = winplat::ToAbi<CreateOperation>(
          plat::GattServiceProvider::CreateAsync(winplat::FromAbiGuid(serviceUuid)),
          [](const plat::GattServiceProviderResult& result) -> gatt::IGattServiceProviderResult* {
            return winplat::MakeComObject<ServiceProviderResultObject>(result).detach();
          }).detach();
    }, operation);
  }
};

template <class Factory>
ComPtr<IActivationFactory> MakeFactory() {
  // The factory is made as its own class and returned as IActivationFactory. The outer ComPtr has
  // to add a reference before the temporary lets go of its own, or the factory would be destroyed
  // on return.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<Factory>().get());
}

// The provider is registered with its statics because it is obtained from CreateAsync. The two
// parameters classes use DefaultFactory, since the product activates them itself and they need no
// arguments. Each name must be spelled as in the RuntimeClassName of its class, as the product
// finds the factory by that string.
NATIVESIM_RUNTIME_CLASS(GattServiceProvider, u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProvider",
                        MakeFactory<ServiceProviderStatics>)
NATIVESIM_RUNTIME_CLASS(GattLocalCharacteristicParameters, u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristicParameters",
                        MakeFactory<DefaultFactory<CharacteristicParametersObject>>)
NATIVESIM_RUNTIME_CLASS(GattServiceProviderAdvertisingParameters, u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProviderAdvertisingParameters",
                        MakeFactory<DefaultFactory<AdvertisingParametersObject>>)

}  // namespace
}  // namespace standins
