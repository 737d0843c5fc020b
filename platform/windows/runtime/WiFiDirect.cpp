// Windows.Devices.WiFiDirect (plat/WiFiDirect.h) through its binary interface: the advertisement
// publisher with its advertisement and status reports, the connection listener with the
// requests it reports, and devices connected with connection parameters.
//
// Identity: an event's sender is the seam object whose handler was registered (each handler
// holds its detail object weakly), and a device the system hands out again is the same seam
// device (winplat::Canonical), so that the library's comparisons hold.
#include "runtime/kit/Abi.h"

#include "windows.devices.wifidirect.h"

#include "plat/WiFiDirect.h"
#include "runtime/DeviceEnumeration.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Identity.h"

namespace abi_wfd = ABI::Windows::Devices::WiFiDirect;
namespace abi_foundation = ABI::Windows::Foundation;

namespace plat::detail {

// Shared by the publisher handle and the advertisement handles taken from it. Event handlers refer
// to it weakly, so its lifetime is decided by the seam's handles.
struct WiFiDirectPublisherObject {
  winplat::ComPtr<abi_wfd::IWiFiDirectAdvertisementPublisher> abi;
};

// The listener's counterpart of the publisher object, with the same weak reference from its
// handlers.
struct WiFiDirectListenerObject {
  winplat::ComPtr<abi_wfd::IWiFiDirectConnectionListener> abi;
};

// Behind the seam's event arguments: the system's arguments of one ConnectionRequested report
// (`args`); behind the request they hand out: the system's request (`request`).
struct WiFiDirectRequestObject {
  // Set only in the object behind event arguments; GetConnectionRequest requires it.
  winplat::ComPtr<abi_wfd::IWiFiDirectConnectionRequestedEventArgs> args;
  // Set only in the object behind a request; DeviceInformation requires it.
  winplat::ComPtr<abi_wfd::IWiFiDirectConnectionRequest> request;
};

// Made through Canonical in DeviceFromAbi, so that handles to one system device share one object
// and compare equal. Making it elsewhere would break that.
struct WiFiDirectDeviceObject {
  winplat::ComPtr<abi_wfd::IWiFiDirectDevice> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

// Runtime class names for activation; a name that differs in a single letter is not found by the
// system.
constexpr const char16_t* kPublisherClass =
    u"Windows.Devices.WiFiDirect.WiFiDirectAdvertisementPublisher";
constexpr const char16_t* kListenerClass =
    u"Windows.Devices.WiFiDirect.WiFiDirectConnectionListener";
constexpr const char16_t* kParametersClass =
    u"Windows.Devices.WiFiDirect.WiFiDirectConnectionParameters";
constexpr const char16_t* kDeviceClass = u"Windows.Devices.WiFiDirect.WiFiDirectDevice";

using DeviceOperation = abi_foundation::IAsyncOperation<abi_wfd::WiFiDirectDevice*>;

// A member called on a handle that is none (the system's projections fail the same way).
template <class Object>
Object& Checked(const std::shared_ptr<Object>& object) {
  // Checks the handle alone, not the interface inside. New and DeviceFromAbi fill in `abi` when
  // they make the object, so members use it directly.
  if (!object) winplat::Throw(E_POINTER);
  return *object;
}

// The publisher's advertisement, which the system keeps with the publisher.
winplat::ComPtr<abi_wfd::IWiFiDirectAdvertisement> AdvertisementOf(
    const std::shared_ptr<detail::WiFiDirectPublisherObject>& publisher) {
  // Fetched anew for each property access, so the seam's advertisement needs no pointer of its own
  // and reads and writes go to the publisher's current one.
  winplat::ComPtr<abi_wfd::IWiFiDirectAdvertisement> advertisement;
  winplat::Check(Checked(publisher).abi->get_Advertisement(advertisement.put()));
  if (!advertisement) winplat::Throw(E_POINTER);
  return advertisement;
}

// The one seam device for a system device the system hands out (its reference is adopted).
WiFiDirectDevice DeviceFromAbi(abi_wfd::IWiFiDirectDevice* result) {
  // Attach takes over the reference that comes with `result`; taking another one here would leak
  // the device.
  auto device = winplat::ComPtr<abi_wfd::IWiFiDirectDevice>::Attach(result);
  // Canonical gets the lambda as the way to make a detail object for a device that has no living
  // one yet.
  return WiFiDirectDevice(winplat::Canonical<detail::WiFiDirectDeviceObject>(
      device, [](const winplat::ComPtr<abi_wfd::IWiFiDirectDevice>& abi) {
        auto object = std::make_shared<detail::WiFiDirectDeviceObject>();
        object->abi = abi;
        return object;
      }));
}

}  // namespace

// ---- Advertisement ---------------------------------------------------------------------------

WiFiDirectAdvertisementListenStateDiscoverability
WiFiDirectAdvertisement::ListenStateDiscoverability() const {
  abi_wfd::WiFiDirectAdvertisementListenStateDiscoverability value{};
  winplat::Check(AdvertisementOf(object_)->get_ListenStateDiscoverability(&value));
  // The seam's enumerators must have the system's numeric values, as the enums of this area are
  // converted by casts in both directions.
  return static_cast<WiFiDirectAdvertisementListenStateDiscoverability>(value);
}

void WiFiDirectAdvertisement::ListenStateDiscoverability(
    WiFiDirectAdvertisementListenStateDiscoverability value) {
  winplat::Check(AdvertisementOf(object_)->put_ListenStateDiscoverability(
      static_cast<abi_wfd::WiFiDirectAdvertisementListenStateDiscoverability>(value)));
}

bool WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled() const {
  boolean value = FALSE;
  winplat::Check(AdvertisementOf(object_)->get_IsAutonomousGroupOwnerEnabled(&value));
  return value != FALSE;
}

void WiFiDirectAdvertisement::IsAutonomousGroupOwnerEnabled(bool value) {
  // Spelled out because the system's boolean is a byte-sized integer type and not bool; the getter
  // compares with FALSE for the same reason.
  winplat::Check(AdvertisementOf(object_)->put_IsAutonomousGroupOwnerEnabled(value ? TRUE : FALSE));
}

// ---- Publisher -------------------------------------------------------------------------------

WiFiDirectAdvertisementPublisherStatus
WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Status() const {
  // Returns the value stored when the event arrived, so it can differ from the publisher's
  // Status() by the time it is read.
  return status_;
}

WiFiDirectError WiFiDirectAdvertisementPublisherStatusChangedEventArgs::Error() const {
  return error_;
}

// The object is filled before the handle is made. If activation fails, the exception leaves and
// the half-made object is released by its shared_ptr.
WiFiDirectAdvertisementPublisher WiFiDirectAdvertisementPublisher::New() {
  auto object = std::make_shared<detail::WiFiDirectPublisherObject>();
  object->abi =
      winplat::ActivateInstance<abi_wfd::IWiFiDirectAdvertisementPublisher>(kPublisherClass);
  return WiFiDirectAdvertisementPublisher(std::move(object));
}

WiFiDirectAdvertisement WiFiDirectAdvertisementPublisher::Advertisement() const {
  // Called only for its check: an empty publisher fails here and not later, at the first property
  // of the advertisement.
  Checked(object_);
  // The advertisement shares the publisher's detail object, so holding it keeps the publisher
  // alive.
  return WiFiDirectAdvertisement(object_);
}

WiFiDirectAdvertisementPublisherStatus WiFiDirectAdvertisementPublisher::Status() const {
  abi_wfd::WiFiDirectAdvertisementPublisherStatus status{};
  winplat::Check(Checked(object_).abi->get_Status(&status));
  return static_cast<WiFiDirectAdvertisementPublisherStatus>(status);
}

event_token WiFiDirectAdvertisementPublisher::StatusChanged(StatusChangedHandler handler) const {
  auto& publisher = Checked(object_);
  // An empty function must be refused now; otherwise it would fail only when the first event calls
  // it.
  if (!handler) winplat::Throw(E_INVALIDARG);
  // The system's publisher holds the registered handler, and the detail object holds the system's
  // publisher. A strong capture would close that circle and neither would ever be released.
  std::weak_ptr<detail::WiFiDirectPublisherObject> weak = object_;
  // The returned token is the only way to take the handler off again, through the overload that
  // accepts a token.
  return winplat::AddEvent(
      publisher.abi.get(), &abi_wfd::IWiFiDirectAdvertisementPublisher::add_StatusChanged,
      [weak, handler = std::move(handler)](
          abi_wfd::IWiFiDirectAdvertisementPublisher*,
          abi_wfd::IWiFiDirectAdvertisementPublisherStatusChangedEventArgs* args) {
        // The lock gives a strong reference that moves into the sender below, so the publisher
        // cannot vanish while the handler runs.
        std::shared_ptr<detail::WiFiDirectPublisherObject> strong = weak.lock();
        if (!strong) return;  // nobody holds the publisher any more
        if (!args) winplat::Throw(E_POINTER);
        // The arguments are a value in the seam: read once, as they arrive.
        abi_wfd::WiFiDirectAdvertisementPublisherStatus status{};
        // Both values are read before the handler runs, so a failed read means the handler is not
        // called with half a report.
        abi_wfd::WiFiDirectError error{};
        winplat::Check(args->get_Status(&status));
        winplat::Check(args->get_Error(&error));
        handler(WiFiDirectAdvertisementPublisher(std::move(strong)),
                WiFiDirectAdvertisementPublisherStatusChangedEventArgs(
                    static_cast<WiFiDirectAdvertisementPublisherStatus>(status),
                    static_cast<WiFiDirectError>(error)));
      });
}

void WiFiDirectAdvertisementPublisher::StatusChanged(event_token token) const {
  // The token must come from StatusChanged on this same publisher, as the system looks it up in
  // that object's own registrations.
  winplat::RemoveEvent(Checked(object_).abi.get(),
                       &abi_wfd::IWiFiDirectAdvertisementPublisher::remove_StatusChanged, token);
}

// A successful return means the request to start was accepted; the actual state arrives through
// StatusChanged or can be read with Status.
void WiFiDirectAdvertisementPublisher::Start() const {
  winplat::Check(Checked(object_).abi->Start());
}

void WiFiDirectAdvertisementPublisher::Stop() const {
  winplat::Check(Checked(object_).abi->Stop());
}

// ---- Listener and requests -------------------------------------------------------------------

WiFiDirectConnectionListener WiFiDirectConnectionListener::New() {
  auto object = std::make_shared<detail::WiFiDirectListenerObject>();
  object->abi = winplat::ActivateInstance<abi_wfd::IWiFiDirectConnectionListener>(kListenerClass);
  return WiFiDirectConnectionListener(std::move(object));
}

event_token WiFiDirectConnectionListener::ConnectionRequested(
    ConnectionRequestedHandler handler) const {
  auto& listener = Checked(object_);
  if (!handler) winplat::Throw(E_INVALIDARG);
  // Weak for the same reason as in the publisher: the system's listener holds the handler, and the
  // detail object holds the listener.
  std::weak_ptr<detail::WiFiDirectListenerObject> weak = object_;
  return winplat::AddEvent(
      listener.abi.get(), &abi_wfd::IWiFiDirectConnectionListener::add_ConnectionRequested,
      [weak, handler = std::move(handler)](abi_wfd::IWiFiDirectConnectionListener*,
                                           abi_wfd::IWiFiDirectConnectionRequestedEventArgs* args) {
        std::shared_ptr<detail::WiFiDirectListenerObject> strong = weak.lock();
        if (!strong) return;  // nobody holds the listener any more
        if (!args) winplat::Throw(E_POINTER);
        auto request = std::make_shared<detail::WiFiDirectRequestObject>();
        // The system only lends `args` for the call, so it is not adopted with Attach as in
        // DeviceFromAbi. The report needs a reference of its own to stay usable after the handler
        // returns.
        request->args = winplat::ComPtr<abi_wfd::IWiFiDirectConnectionRequestedEventArgs>(args);
        handler(WiFiDirectConnectionListener(std::move(strong)),
                WiFiDirectConnectionRequestedEventArgs(std::move(request)));
      });
}

void WiFiDirectConnectionListener::ConnectionRequested(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(),
                       &abi_wfd::IWiFiDirectConnectionListener::remove_ConnectionRequested, token);
}

WiFiDirectConnectionRequest WiFiDirectConnectionRequestedEventArgs::GetConnectionRequest() const {
  auto& report = Checked(object_);
  // Guards against an object of the other kind: one behind a request has `request` set and no
  // `args`.
  if (!report.args) winplat::Throw(E_POINTER);
  winplat::ComPtr<abi_wfd::IWiFiDirectConnectionRequest> abi;
  winplat::Check(report.args->GetConnectionRequest(abi.put()));
  // No request is answered with a default-made handle, not with an exception, so callers should
  // test the result.
  if (!abi) return WiFiDirectConnectionRequest();
  // A new object is made on each call and not through Canonical, so two calls on the same
  // arguments give requests that do not share a detail object.
  auto request = std::make_shared<detail::WiFiDirectRequestObject>();
  request->request = std::move(abi);
  return WiFiDirectConnectionRequest(std::move(request));
}

plat::DeviceInformation WiFiDirectConnectionRequest::DeviceInformation() const {
  auto& request = Checked(object_);
  if (!request.request) winplat::Throw(E_POINTER);
  winplat::ComPtr<ABI::Windows::Devices::Enumeration::IDeviceInformation> info;
  winplat::Check(request.request->get_DeviceInformation(info.put()));
  // The conversion belongs to the device enumeration area, so the result is the same kind of
  // DeviceInformation that area hands out.
  return winplat::DeviceInformationFromAbi(info);
}

// ---- Devices -----------------------------------------------------------------------------------

IAsyncOperation<WiFiDirectDevice> WiFiDirectDevice::FromIdAsync(
    const std::u16string& deviceId, const WiFiDirectConnectionParameters& parameters) {
  // The seam's parameters are a value; the system takes an object of its own, filled here.
  auto abiParameters =
      winplat::ActivateInstance<abi_wfd::IWiFiDirectConnectionParameters>(kParametersClass);
  // Only the group owner intent is carried over. A further setting added to the seam's parameters
  // has no effect until it is copied here as well.
  winplat::Check(abiParameters->put_GroupOwnerIntent(parameters.GroupOwnerIntent()));
  // The second statics interface is the one whose FromIdAsync accepts connection parameters.
  auto statics = winplat::GetActivationFactory<abi_wfd::IWiFiDirectDeviceStatics2>(kDeviceClass);
  winplat::HString id(deviceId);
  winplat::ComPtr<DeviceOperation> operation;
  winplat::Check(statics->FromIdAsync(id.get(), abiParameters.get(), operation.put()));
  // DeviceFromAbi is passed as the converter for the operation's result, which is how a connected
  // device gets its shared seam object.
  return winplat::FromAbi<WiFiDirectDevice>(operation, &DeviceFromAbi);
}

WiFiDirectConnectionStatus WiFiDirectDevice::ConnectionStatus() const {
  abi_wfd::WiFiDirectConnectionStatus status{};
  winplat::Check(Checked(object_).abi->get_ConnectionStatus(&status));
  return static_cast<WiFiDirectConnectionStatus>(status);
}

std::u16string WiFiDirectDevice::DeviceId() const {
  winplat::HString id;
  winplat::Check(Checked(object_).abi->get_DeviceId(id.put()));
  return id.str();
}

// Registers on the shared device object, so the handler reports for every handle to this device
// and not just for the one used here.
event_token WiFiDirectDevice::ConnectionStatusChanged(
    ConnectionStatusChangedHandler handler) const {
  auto& device = Checked(object_);
  if (!handler) winplat::Throw(E_INVALIDARG);
  // Weak again, so that a registered handler does not keep the device's detail object alive.
  std::weak_ptr<detail::WiFiDirectDeviceObject> weak = object_;
  return winplat::AddEvent(
      device.abi.get(), &abi_wfd::IWiFiDirectDevice::add_ConnectionStatusChanged,
      [weak, handler = std::move(handler)](abi_wfd::IWiFiDirectDevice*, IInspectable*) {
        std::shared_ptr<detail::WiFiDirectDeviceObject> strong = weak.lock();
        if (!strong) return;  // nobody holds the device any more
        // The event carries no details, so the arguments are dropped and the handler gets nullptr;
        // it reads the new state from the sender with ConnectionStatus.
        handler(WiFiDirectDevice(std::move(strong)), nullptr);
      });
}

// Unlike Close, this throws E_POINTER on an empty handle, so cleanup code must unregister before
// it lets go of the device.
void WiFiDirectDevice::ConnectionStatusChanged(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(),
                       &abi_wfd::IWiFiDirectDevice::remove_ConnectionStatusChanged, token);
}

// Ends the connection for all handles that share this device, since they share one system object.
// The handle itself stays set, so later calls still go to the closed system object.
void WiFiDirectDevice::Close() const {
  if (!object_) return;  // nothing to end
  // Close is not part of IWiFiDirectDevice; the system offers it through the general IClosable
  // interface of the same object.
  winplat::Check(object_->abi.as<abi_foundation::IClosable>()->Close());
}

}  // namespace plat
