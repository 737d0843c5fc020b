// Windows.Devices.Bluetooth.GenericAttributeProfile, the local side (plat/GattServer.h),
// through its binary interface: the service provider (GattServiceProvider's statics
// CreateAsync), its local service and characteristics, subscribed clients, write requests with
// their deferrals, notifications. The parameters objects of the seam are values; they become the
// system's GattLocalCharacteristicParameters and GattServiceProviderAdvertisingParameters at the
// call that hands them over.
//
// Identity: the library compares providers, characteristics and subscribed clients with ==.
// Every system object of those kinds reaches the seam through winplat::Canonical (one detail
// object per system object), and an event's sender is the object whose handler was registered.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.genericattributeprofile.h"

#include <memory>
#include <utility>
#include <vector>

#include "plat/GattServer.h"
#include "runtime/GattSession.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/Identity.h"

namespace gatt = ABI::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat::detail {

// Holds the owning reference to a system object; copies of a seam handle share one such detail
// object through shared_ptr, so the reference goes when the last holder does. Abi() reads the
// member by the name abi, and FromAbi() builds the struct as Object{held}, so in each kind passed
// to them the interface must keep that name and stay the first member.
struct GattServiceProviderObject {
  winplat::ComPtr<gatt::IGattServiceProvider> abi;
};
// Built directly by GattServiceProvider::Service(), not through FromAbi, so two calls give two
// detail objects for the same system service. Code that needs one identity per service cannot rely
// on this pointer.
struct GattLocalServiceObject {
  winplat::ComPtr<gatt::IGattLocalService> abi;
};
// Reached from a create result, from the service's list and as an event's sender. All three go
// through FromAbi, which is what makes them meet in one detail object.
struct GattLocalCharacteristicObject {
  winplat::ComPtr<gatt::IGattLocalCharacteristic> abi;
};
struct GattSubscribedClientObject {
  winplat::ComPtr<gatt::IGattSubscribedClient> abi;
};
// Wrapped directly when GetRequestAsync completes; requests are answered, not compared, so they
// have no canonical object.
struct GattWriteRequestObject {
  winplat::ComPtr<gatt::IGattWriteRequest> abi;
};
// Keeps the event arguments referenced, so a handler that copies its argument can still ask for
// the request after the event call has returned.
struct GattWriteRequestedObject {
  winplat::ComPtr<gatt::IGattWriteRequestedEventArgs> abi;
};
struct DeferralObject {
  winplat::ComPtr<abi_foundation::IDeferral> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

// The runtime class names are looked up by the system as text, so they must match the registered
// names exactly; a misspelling shows only at run time, as a failed activation. This one is used
// for the class's statics, the two below to create parameter objects.
constexpr const char16_t* kServiceProviderClass =
    u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProvider";
constexpr const char16_t* kCharacteristicParametersClass =
    u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristicParameters";
constexpr const char16_t* kAdvertisingParametersClass =
    u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProviderAdvertisingParameters";

// The system object behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
template <class Object>
auto* Abi(const std::shared_ptr<Object>& object) {
  // Two separate cases: a handle with no detail object, and a detail object whose interface is
  // null. The order matters, since the second test dereferences the first.
  if (!object || !object->abi) winplat::Throw(E_POINTER);
  // The pointer is borrowed: the caller's handle must stay alive while it is used, which holds for
  // a member function that passes it straight into a call.
  return object->abi.get();
}

// The detail object of kind Object (holding an interface I) for a system object: the one alive
// already, or a new one.
template <class Object, class I>
std::shared_ptr<Object> FromAbi(const winplat::ComPtr<I>& abi) {
  // The factory runs only when no detail object for this system object is alive. Calling
  // make_shared at the call site instead would give a second detail object, and two handles of one
  // characteristic would no longer compare equal.
  return winplat::Canonical<Object>(abi, [](const winplat::ComPtr<I>& held) {
    return std::make_shared<Object>(Object{held});
  });
}

// Adopts the reference an out-parameter or an operation's result handed over.
template <class I>
winplat::ComPtr<I> Adopt(I* raw) {
  // Attach takes over a reference that is already counted. The plain constructor would add another
  // here and leak the object; Attach on a borrowed pointer, such as an event's sender, would
  // release one reference too many.
  return winplat::ComPtr<I>::Attach(raw);
}

// The sender of an event: the object the handler was registered on while the library holds
// it; after that, the canonical object of the system's sender (which the library then no
// longer knows, and ignores).
template <class Object, class I>
std::shared_ptr<Object> SenderOf(const std::weak_ptr<Object>& registered, I* sender) {
  // Locking yields a strong reference in one step, so the object cannot go away between the test
  // and its use in the handler.
  if (auto alive = registered.lock()) return alive;
  // The sender is only lent for the call, so the ComPtr is constructed, taking its own reference,
  // rather than attached.
  return FromAbi<Object>(winplat::ComPtr<I>(sender));
}

// Shared by the client list and the notification result, so that the client a notification reports
// can be matched with the one found in SubscribedClients().
GattSubscribedClient SubscribedClientFromAbi(const winplat::ComPtr<gatt::IGattSubscribedClient>& abi) {
  return GattSubscribedClient(FromAbi<detail::GattSubscribedClientObject>(abi));
}

}  // namespace

// ---- Subscribed clients, write requests, deferrals ----------------------------------------

GattSession GattSubscribedClient::Session() const {
  winplat::ComPtr<gatt::IGattSession> session;
  winplat::Check(Abi(object_)->get_Session(session.put()));
  return winplat::SessionFromAbi(session);
}

// Ends the hold that GetDeferral() placed on the write event. Every path that took a deferral has
// to reach this, including those on which answering the request failed.
void Deferral::Complete() const { winplat::Check(Abi(object_)->Complete()); }

IBuffer GattWriteRequest::Value() const {
  winplat::ComPtr<ABI::Windows::Storage::Streams::IBuffer> value;
  // The local ComPtr owns the system's buffer while FromAbiBuffer works on the bare pointer.
  winplat::Check(Abi(object_)->get_Value(value.put()));
  return winplat::FromAbiBuffer(value.get());
}

// The position in bytes at which Value() belongs within the characteristic's value. With an offset
// of 20 and 5 bytes of data, the write covers bytes 20 to 24.
std::uint32_t GattWriteRequest::Offset() const {
  UINT32 offset = 0;
  winplat::Check(Abi(object_)->get_Offset(&offset));
  return offset;
}

GattWriteOption GattWriteRequest::Option() const {
  gatt::GattWriteOption option{};
  winplat::Check(Abi(object_)->get_Option(&option));
  // The number is carried over unchanged, so the seam's enumeration must keep the same values as
  // the system's. The other enumeration casts in this file rest on the same rule.
  return static_cast<GattWriteOption>(option);
}

// Acknowledges a write made with response. A write without response expects no answer, so callers
// look at Option() first.
void GattWriteRequest::Respond() const { winplat::Check(Abi(object_)->Respond()); }

// The error code goes to the system as the byte given, with no translation or range check. It
// takes the place of Respond(): a request gets one answer or the other.
void GattWriteRequest::RespondWithProtocolError(std::uint8_t protocolError) const {
  winplat::Check(Abi(object_)->RespondWithProtocolError(protocolError));
}

GattSession GattWriteRequestedEventArgs::Session() const {
  winplat::ComPtr<gatt::IGattSession> session;
  winplat::Check(Abi(object_)->get_Session(session.put()));
  return winplat::SessionFromAbi(session);
}

// A handler that goes on working after it returns, for instance while it waits for
// GetRequestAsync(), must take the deferral before returning; otherwise the system regards the
// event as handled.
Deferral GattWriteRequestedEventArgs::GetDeferral() const {
  winplat::ComPtr<abi_foundation::IDeferral> deferral;
  winplat::Check(Abi(object_)->GetDeferral(deferral.put()));
  // Failing here keeps an empty Deferral from being returned, which would raise the error only
  // later, at Complete().
  if (!deferral) winplat::Throw(E_POINTER);
  return Deferral(std::make_shared<detail::DeferralObject>(detail::DeferralObject{deferral}));
}

IAsyncOperation<GattWriteRequest> GattWriteRequestedEventArgs::GetRequestAsync() const {
  winplat::ComPtr<abi_foundation::IAsyncOperation<gatt::GattWriteRequest*>> op;
  winplat::Check(Abi(object_)->GetRequestAsync(op.put()));
  // The conversion runs on the finished operation's result, not during this call. The raw pointer
  // comes with a reference, which Adopt takes over.
  return winplat::FromAbi<GattWriteRequest>(op, [](gatt::IGattWriteRequest* raw) {
    // None when the central gave the request up.
    auto request = Adopt(raw);
    // An empty handle rather than an error, so the caller must test the request before use:
    // Value(), Respond() and the other members raise E_POINTER on it.
    if (!request) return GattWriteRequest();
    return GattWriteRequest(
        std::make_shared<detail::GattWriteRequestObject>(detail::GattWriteRequestObject{request}));
  });
}

// ---- Local characteristics ----------------------------------------------------------------

guid GattLocalCharacteristic::Uuid() const {
  ::GUID uuid{};
  winplat::Check(Abi(object_)->get_Uuid(&uuid));
  return winplat::FromAbiGuid(uuid);
}

GattCharacteristicProperties GattLocalCharacteristic::CharacteristicProperties() const {
  gatt::GattCharacteristicProperties properties{};
  winplat::Check(Abi(object_)->get_CharacteristicProperties(&properties));
  return static_cast<GattCharacteristicProperties>(properties);
}

GattProtectionLevel GattLocalCharacteristic::WriteProtectionLevel() const {
  gatt::GattProtectionLevel level{};
  winplat::Check(Abi(object_)->get_WriteProtectionLevel(&level));
  return static_cast<GattProtectionLevel>(level);
}

// Gives a copy of the list as it stands at the call; later subscriptions do not alter the returned
// vector, so callers ask again after SubscribedClientsChanged.
std::vector<GattSubscribedClient> GattLocalCharacteristic::SubscribedClients() const {
  winplat::ComPtr<abi_foundation::Collections::IVectorView<gatt::GattSubscribedClient*>> view;
  winplat::Check(Abi(object_)->get_SubscribedClients(view.put()));
  std::vector<GattSubscribedClient> clients;
  for (const auto& client : winplat::ReadAll(view.get())) {
    // Goes through the canonical lookup, so a client that the caller still holds from an earlier
    // list comes back as an equal handle.
    clients.push_back(SubscribedClientFromAbi(client));
  }
  return clients;
}

event_token GattLocalCharacteristic::SubscribedClientsChanged(
    SubscribedClientsChangedHandler handler) const {
  // Weak on purpose. The system object keeps the handler, and the detail object keeps the system
  // object; a strong pointer in the handler would close that ring, and neither would be freed
  // until the event was removed.
  std::weak_ptr<detail::GattLocalCharacteristicObject> registered = object_;
  // The returned token is the only means of removing the handler, so the caller must keep it. On
  // an empty handle Abi() raises before anything is registered.
  return winplat::AddEvent(
      Abi(object_), &gatt::IGattLocalCharacteristic::add_SubscribedClientsChanged,
      [registered, handler = std::move(handler)](auto* sender, IInspectable*) {
        // The platform's arguments are an empty object: the handler reads the sender.
        handler(GattLocalCharacteristic(SenderOf(registered, sender)),
                GattSubscribedClientsChangedEventArgs{});
      });
}

// The token must come from the adding overload on the same characteristic, and from this event:
// tokens of WriteRequested belong to a different list.
void GattLocalCharacteristic::SubscribedClientsChanged(event_token token) const {
  winplat::RemoveEvent(Abi(object_), &gatt::IGattLocalCharacteristic::remove_SubscribedClientsChanged,
                       token);
}

event_token GattLocalCharacteristic::WriteRequested(WriteRequestedHandler handler) const {
  // Weak for the same reason as in SubscribedClientsChanged: the handler must not keep alive the
  // object that holds its event source.
  std::weak_ptr<detail::GattLocalCharacteristicObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &gatt::IGattLocalCharacteristic::add_WriteRequested,
      [registered, handler = std::move(handler)](auto* sender, gatt::IGattWriteRequestedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        // The arguments are lent for the length of the event call. The ComPtr takes its own
        // reference, so the deferral and the request can still be reached through a copy the
        // handler keeps.
        GattWriteRequestedEventArgs seamArgs(std::make_shared<detail::GattWriteRequestedObject>(
            detail::GattWriteRequestedObject{winplat::ComPtr<gatt::IGattWriteRequestedEventArgs>(args)}));
        handler(GattLocalCharacteristic(SenderOf(registered, sender)), seamArgs);
      });
}

void GattLocalCharacteristic::WriteRequested(event_token token) const {
  winplat::RemoveEvent(Abi(object_), &gatt::IGattLocalCharacteristic::remove_WriteRequested, token);
}

IAsyncOperation<GattClientNotificationResult>
GattLocalCharacteristic::NotifyValueForSubscribedClientAsync(const IBuffer& value,
                                                             const GattSubscribedClient& client) const {
  // Read first, so that an empty handle fails before a system buffer is made for the value.
  auto* characteristic = Abi(object_);
  auto buffer = winplat::ToAbiBuffer(value);
  winplat::ComPtr<abi_foundation::IAsyncOperation<gatt::GattClientNotificationResult*>> op;
  // Abi(client.object()) is evaluated before the call is made, so an empty client raises E_POINTER
  // and nothing is sent. The notification goes to this one client; reaching all of them takes one
  // call for each entry of SubscribedClients().
  winplat::Check(characteristic->NotifyValueForSubscribedClientAsync(buffer.get(), Abi(client.object()),
                                                                     op.put()));
  return winplat::FromAbi<GattClientNotificationResult>(
      op, [](gatt::IGattClientNotificationResult* raw) {
        auto result = Adopt(raw);
        if (!result) winplat::Throw(E_POINTER);
        winplat::ComPtr<gatt::IGattSubscribedClient> subscriber;
        winplat::Check(result->get_SubscribedClient(subscriber.put()));
        gatt::GattCommunicationStatus status{};
        winplat::Check(result->get_Status(&status));
        // The status is the outcome of sending to this client and is returned, not raised: an
        // operation that completes without an error may still carry a failed status.
        return GattClientNotificationResult(SubscribedClientFromAbi(subscriber),
                                            static_cast<GattCommunicationStatus>(status));
      });
}

// ---- Characteristic parameters (a value until CreateCharacteristicAsync) --------------------

GattCharacteristicProperties GattLocalCharacteristicParameters::CharacteristicProperties() const {
  return properties_;
}
void GattLocalCharacteristicParameters::CharacteristicProperties(GattCharacteristicProperties value) {
  properties_ = value;
}
GattProtectionLevel GattLocalCharacteristicParameters::WriteProtectionLevel() const {
  return writeProtection_;
}
void GattLocalCharacteristicParameters::WriteProtectionLevel(GattProtectionLevel value) {
  writeProtection_ = value;
}
GattProtectionLevel GattLocalCharacteristicParameters::ReadProtectionLevel() const {
  return readProtection_;
}
void GattLocalCharacteristicParameters::ReadProtectionLevel(GattProtectionLevel value) {
  readProtection_ = value;
}

// ---- The local service ------------------------------------------------------------------

guid GattLocalService::Uuid() const {
  ::GUID uuid{};
  winplat::Check(Abi(object_)->get_Uuid(&uuid));
  return winplat::FromAbiGuid(uuid);
}

IAsyncOperation<GattLocalCharacteristicResult> GattLocalService::CreateCharacteristicAsync(
    const guid& characteristicUuid, const GattLocalCharacteristicParameters& parameters) const {
  // Checks the handle before the parameters object is activated, so an empty service costs no
  // system object.
  auto* service = Abi(object_);
  auto abiParameters =
      winplat::ActivateInstance<gatt::IGattLocalCharacteristicParameters>(kCharacteristicParametersClass);
  // The three settings are copied into a fresh system object before the operation starts. The
  // caller may change or destroy its parameters as soon as this function returns, and can reuse
  // them for the next characteristic.
  winplat::Check(abiParameters->put_CharacteristicProperties(
      static_cast<gatt::GattCharacteristicProperties>(parameters.CharacteristicProperties())));
  winplat::Check(abiParameters->put_WriteProtectionLevel(
      static_cast<gatt::GattProtectionLevel>(parameters.WriteProtectionLevel())));
  winplat::Check(abiParameters->put_ReadProtectionLevel(
      static_cast<gatt::GattProtectionLevel>(parameters.ReadProtectionLevel())));
  winplat::ComPtr<abi_foundation::IAsyncOperation<gatt::GattLocalCharacteristicResult*>> op;
  winplat::Check(service->CreateCharacteristicAsync(winplat::ToAbiGuid(characteristicUuid),
                                                    abiParameters.get(), op.put()));
  // Two kinds of failure leave here differently: a missing result raises, while an error reported
  // by the system is passed on in the seam's result.
  return winplat::FromAbi<GattLocalCharacteristicResult>(
      op, [](gatt::IGattLocalCharacteristicResult* raw) {
        auto result = Adopt(raw);
        if (!result) winplat::Throw(E_POINTER);
        ABI::Windows::Devices::Bluetooth::BluetoothError error{};
        winplat::Check(result->get_Error(&error));
        // Stays an empty handle unless the error is Success, so callers check the error before
        // they touch the characteristic.
        GattLocalCharacteristic characteristic;
        if (error == ABI::Windows::Devices::Bluetooth::BluetoothError_Success) {
          winplat::ComPtr<gatt::IGattLocalCharacteristic> made;
          winplat::Check(result->get_Characteristic(made.put()));
          // Canonical, so the characteristic returned here equals the one that Characteristics()
          // lists and that events name as their sender, for as long as it is held.
          characteristic = GattLocalCharacteristic(FromAbi<detail::GattLocalCharacteristicObject>(made));
        }
        return GattLocalCharacteristicResult(static_cast<BluetoothError>(error), characteristic);
      });
}

// A copy of the service's list at the time of the call; a characteristic created later appears
// only in a new call.
std::vector<GattLocalCharacteristic> GattLocalService::Characteristics() const {
  winplat::ComPtr<abi_foundation::Collections::IVectorView<gatt::GattLocalCharacteristic*>> view;
  winplat::Check(Abi(object_)->get_Characteristics(view.put()));
  std::vector<GattLocalCharacteristic> characteristics;
  for (const auto& characteristic : winplat::ReadAll(view.get())) {
    characteristics.emplace_back(FromAbi<detail::GattLocalCharacteristicObject>(characteristic));
  }
  return characteristics;
}

// ---- Advertising parameters (a value until StartAdvertising) --------------------------------

bool GattServiceProviderAdvertisingParameters::IsConnectable() const { return connectable_; }
void GattServiceProviderAdvertisingParameters::IsConnectable(bool value) { connectable_ = value; }
bool GattServiceProviderAdvertisingParameters::IsDiscoverable() const { return discoverable_; }
void GattServiceProviderAdvertisingParameters::IsDiscoverable(bool value) { discoverable_ = value; }
IBuffer GattServiceProviderAdvertisingParameters::ServiceData() const { return serviceData_; }
void GattServiceProviderAdvertisingParameters::ServiceData(const IBuffer& value) { serviceData_ = value; }

// ---- The service provider ---------------------------------------------------------------

IAsyncOperation<GattServiceProviderResult> GattServiceProvider::CreateAsync(const guid& serviceUuid) {
  // CreateAsync belongs to the class, not to an instance, so it is called on the activation
  // factory's statics interface. No provider exists until the operation completes with Success.
  auto statics = winplat::GetActivationFactory<gatt::IGattServiceProviderStatics>(kServiceProviderClass);
  winplat::ComPtr<abi_foundation::IAsyncOperation<gatt::GattServiceProviderResult*>> op;
  winplat::Check(statics->CreateAsync(winplat::ToAbiGuid(serviceUuid), op.put()));
  return winplat::FromAbi<GattServiceProviderResult>(op, [](gatt::IGattServiceProviderResult* raw) {
    auto result = Adopt(raw);
    if (!result) winplat::Throw(E_POINTER);
    ABI::Windows::Devices::Bluetooth::BluetoothError error{};
    winplat::Check(result->get_Error(&error));
    // Remains null for any error other than Success; the result then carries the error and no
    // provider. get_ServiceProvider is asked only on success.
    std::shared_ptr<detail::GattServiceProviderObject> provider;
    if (error == ABI::Windows::Devices::Bluetooth::BluetoothError_Success) {
      winplat::ComPtr<gatt::IGattServiceProvider> made;
      winplat::Check(result->get_ServiceProvider(made.put()));
      provider = FromAbi<detail::GattServiceProviderObject>(made);
    }
    return GattServiceProviderResult(static_cast<BluetoothError>(error), std::move(provider));
  });
}

GattLocalService GattServiceProvider::Service() const {
  winplat::ComPtr<gatt::IGattLocalService> service;
  winplat::Check(Abi(object_)->get_Service(service.put()));
  // A provider without a service gives an empty handle, whose members raise E_POINTER when used.
  if (!service) return GattLocalService();
  return GattLocalService(std::make_shared<detail::GattLocalServiceObject>(detail::GattLocalServiceObject{service}));
}

GattServiceProviderAdvertisementStatus GattServiceProvider::AdvertisementStatus() const {
  gatt::GattServiceProviderAdvertisementStatus status{};
  winplat::Check(Abi(object_)->get_AdvertisementStatus(&status));
  return static_cast<GattServiceProviderAdvertisementStatus>(status);
}

event_token GattServiceProvider::AdvertisementStatusChanged(AdvertisementStatusChangedHandler handler) const {
  // Weak, since the provider's system object holds this handler and the detail object holds the
  // provider; a strong pointer would keep both alive for each other.
  std::weak_ptr<detail::GattServiceProviderObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &gatt::IGattServiceProvider::add_AdvertisementStatusChanged,
      [registered, handler = std::move(handler)](
          auto* sender, gatt::IGattServiceProviderAdvertisementStatusChangedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        // Status and error are both read before the handler is called, so the seam's arguments are
        // plain values that the handler can keep without holding a system object.
        gatt::GattServiceProviderAdvertisementStatus status{};
        winplat::Check(args->get_Status(&status));
        ABI::Windows::Devices::Bluetooth::BluetoothError error{};
        winplat::Check(args->get_Error(&error));
        handler(GattServiceProvider(SenderOf(registered, sender)),
                GattServiceProviderAdvertisementStatusChangedEventArgs(
                    static_cast<GattServiceProviderAdvertisementStatus>(status),
                    static_cast<BluetoothError>(error)));
      });
}

void GattServiceProvider::AdvertisementStatusChanged(event_token token) const {
  winplat::RemoveEvent(Abi(object_), &gatt::IGattServiceProvider::remove_AdvertisementStatusChanged, token);
}

// Starts with the system's own settings for connectable and discoverable; the seam's defaults in
// GattServiceProviderAdvertisingParameters play no part here.
void GattServiceProvider::StartAdvertising() const { winplat::Check(Abi(object_)->StartAdvertising()); }

void GattServiceProvider::StartAdvertising(const GattServiceProviderAdvertisingParameters& parameters) const {
  // An empty provider raises here, before the parameters object is activated.
  auto* provider = Abi(object_);
  auto abiParameters = winplat::ActivateInstance<gatt::IGattServiceProviderAdvertisingParameters>(
      kAdvertisingParametersClass);
  winplat::Check(abiParameters->put_IsConnectable(parameters.IsConnectable() ? TRUE : FALSE));
  winplat::Check(abiParameters->put_IsDiscoverable(parameters.IsDiscoverable() ? TRUE : FALSE));
  // Service data came with the second interface (Windows 10 2004). A system without it can
  // still advertise without service data; with service data it raises its own failure.
  const IBuffer data = parameters.ServiceData();
  // as() raises if the interface is missing, try_as() gives null. With 3 bytes of data on a system
  // lacking the interface, as() raises and advertising does not start; with 0 bytes, try_as()
  // returns null, the next line is skipped and advertising starts without service data.
  auto withData = data.Length() != 0
                      ? abiParameters.as<gatt::IGattServiceProviderAdvertisingParameters2>()
                      : abiParameters.try_as<gatt::IGattServiceProviderAdvertisingParameters2>();
  // Where the interface exists, empty data is written too. The temporary system buffer lives until
  // the end of the full expression, so its bare pointer is valid throughout the put call.
  if (withData) winplat::Check(withData->put_ServiceData(winplat::ToAbiBuffer(data).get()));
  // Comes last because the settings have to be in the object when it is handed over. The call
  // returning without an error means the start was accepted; how advertising fares is read from
  // AdvertisementStatus() or its change event.
  winplat::Check(provider->StartAdvertisingWithParameters(abiParameters.get()));
}

void GattServiceProvider::StopAdvertising() const { winplat::Check(Abi(object_)->StopAdvertising()); }

}  // namespace plat
