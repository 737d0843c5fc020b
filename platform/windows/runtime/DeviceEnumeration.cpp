// Windows.Devices.Enumeration (plat/DeviceEnumeration.h) through its binary interface: device
// information with its property map, the lookups by AQS filter or id, device watchers and their
// updates. Pairing's members are DevicePairing.cpp's.
#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"
#include "nativeapi.foundation.h"

#include "plat/DeviceEnumeration.h"
#include "runtime/DeviceEnumeration.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/AsyncBridge.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/HString.h"

namespace abi_enum = ABI::Windows::Devices::Enumeration;
namespace abi_foundation = ABI::Windows::Foundation;
namespace abi_collections = ABI::Windows::Foundation::Collections;

namespace plat::detail {

// State shared through a shared_ptr by the handles to one watcher. Registered handlers refer to it
// only weakly (WatcherHandler), so a registration alone does not keep it alive.
struct DeviceWatcherObject {
  winplat::ComPtr<abi_enum::IDeviceWatcher> abi;
};

// Made by InvokeUpdate for one Removed or Updated event, and only when the event carried an
// argument. An update without one has no object at all.
struct DeviceInformationUpdateObject {
  winplat::ComPtr<abi_enum::IDeviceInformationUpdate> abi;
};

}  // namespace plat::detail

namespace winplat {

// Stores a second reference and leaves the caller's own untouched. A caller that was given a
// reference to own must therefore hold it in a ComPtr with Attach first, as CreateFromIdAsync
// does, or it would leak.
plat::DeviceInformation DeviceInformationFromAbi(const ComPtr<abi_enum::IDeviceInformation>& info) {
  if (!info) return plat::DeviceInformation();
  auto object = std::make_shared<plat::detail::DeviceInformationObject>();
  object->abi = info;
  return plat::DeviceInformation(std::move(object));
}

// The way back from DeviceInformationFromAbi. A none handle gives null here instead of raising
// E_POINTER as the members do, so callers have to test the result.
ComPtr<abi_enum::IDeviceInformation> DeviceInformationAbi(const plat::DeviceInformation& info) {
  return info.object() ? info.object()->abi : nullptr;
}

}  // namespace winplat

namespace plat {
namespace {

constexpr const char16_t* kDeviceInformationClass = u"Windows.Devices.Enumeration.DeviceInformation";

using PropertyView = abi_collections::IMapView<HSTRING, IInspectable*>;
using CollectionOperation = abi_foundation::IAsyncOperation<abi_enum::DeviceInformationCollection*>;
using InformationOperation = abi_foundation::IAsyncOperation<abi_enum::DeviceInformation*>;

// A member called on a handle that is none (the system's projections fail the same way).
template <class Object>
Object& Checked(const std::shared_ptr<Object>& object) {
  if (!object) winplat::Throw(E_POINTER);
  return *object;
}

// Serves the lookups that take no kind: FindAllAsync by filter alone, and CreateFromIdAsync.
winplat::ComPtr<abi_enum::IDeviceInformationStatics> Statics() {
  return winplat::GetActivationFactory<abi_enum::IDeviceInformationStatics>(kDeviceInformationClass);
}

// The overloads that take a DeviceInformationKind are on the second statics interface, so
// FindAllAsync with a kind and CreateWatcher come through here.
winplat::ComPtr<abi_enum::IDeviceInformationStatics2> Statics2() {
  return winplat::GetActivationFactory<abi_enum::IDeviceInformationStatics2>(kDeviceInformationClass);
}

// Asks the system for the view on every call. DevicePropertyMap caches none, so its Size, HasKey
// and Lookup each fetch their own.
winplat::ComPtr<PropertyView> PropertiesOf(const detail::DeviceInformationObject& info) {
  winplat::ComPtr<PropertyView> view;
  winplat::Check(info.abi->get_Properties(view.put()));
  // Callers use the returned view at once without a test, so a null that came with a success code
  // has to be stopped here.
  if (!view) winplat::Throw(E_POINTER);
  return view;
}

// The collection a lookup completed with (its reference is the caller's to adopt).
DeviceInformationCollection CollectionFromAbi(
    abi_collections::IVectorView<abi_enum::DeviceInformation*>* result) {
  // Attach takes over the reference without adding one. Doing it first means the view is released
  // on every way out, including a throw while the items are read.
  auto view = winplat::ComPtr<abi_collections::IVectorView<abi_enum::DeviceInformation*>>::Attach(result);
  if (!view) return DeviceInformationCollection();
  std::vector<DeviceInformation> items;
  // The items are copied out now, so the collection no longer depends on the system's view. A null
  // entry would become a none DeviceInformation and keep its position.
  for (auto& info : winplat::ReadAll(view.get())) items.push_back(winplat::DeviceInformationFromAbi(info));
  return DeviceInformationCollection(std::move(items));
}

// Both FindAllAsync overloads end here, so they convert their results in the same way.
IAsyncOperation<DeviceInformationCollection> FromAbiCollection(
    const winplat::ComPtr<CollectionOperation>& operation) {
  return winplat::FromAbi<DeviceInformationCollection>(operation, &CollectionFromAbi);
}

// The event's handler as the system's delegate: `wrap(strong watcher)` gives the seam's call,
// made only while the watcher's seam object is alive (the sender is the object the handler was
// registered on, so that the library's identity checks hold).
template <class Handler, class Invoke>
auto WatcherHandler(const std::shared_ptr<detail::DeviceWatcherObject>& watcher, Handler handler,
                    Invoke invoke) {
  // Refused at registration, where the caller can see the error, rather than when the first event
  // arrives. This runs while AddEvent's arguments are being built, so nothing has been registered
  // yet.
  if (!handler) winplat::Throw(E_INVALIDARG);
  // A strong pointer would close a cycle: the seam object owns the system watcher, the watcher
  // owns its registered delegate, and the delegate owns this lambda. None of them would then be
  // released unless the handler was removed.
  std::weak_ptr<detail::DeviceWatcherObject> weak = watcher;
  // The type of args is left to the event: device information for Added, an update for Removed and
  // Updated, a plain IInspectable for the other two. One lambda can so serve all five events. The
  // system's sender is ignored in favour of the seam object.
  return [weak, handler = std::move(handler), invoke](abi_enum::IDeviceWatcher*, auto* args) {
    // The strong reference passes into the DeviceWatcher given to the handler and lasts until the
    // call returns, so the handler may drop the last outside handle while it runs. If the object
    // is already gone, the event is dropped silently.
    std::shared_ptr<detail::DeviceWatcherObject> strong = weak.lock();
    if (!strong) return;
    invoke(handler, DeviceWatcher(std::move(strong)), args);
  };
}

void InvokeAdded(const DeviceWatcher::AddedHandler& handler, const DeviceWatcher& sender,
                 abi_enum::IDeviceInformation* args) {
  // Event arguments are only lent for the call. The ComPtr is therefore constructed, which adds a
  // reference, and not attached, which would release one that belongs to the system.
  handler(sender, winplat::DeviceInformationFromAbi(winplat::ComPtr<abi_enum::IDeviceInformation>(args)));
}

// Serves both Removed and Updated, whose arguments have the same type.
void InvokeUpdate(const DeviceWatcher::UpdateHandler& handler, const DeviceWatcher& sender,
                  abi_enum::IDeviceInformationUpdate* args) {
  std::shared_ptr<const detail::DeviceInformationUpdateObject> update;
  // Without an argument the handler is still called, with a none update whose Id and Kind raise
  // E_POINTER.
  if (args) {
    auto object = std::make_shared<detail::DeviceInformationUpdateObject>();
    object->abi = winplat::ComPtr<abi_enum::IDeviceInformationUpdate>(args);
    update = std::move(object);
  }
  handler(sender, DeviceInformationUpdate(std::move(update)));
}

// EnumerationCompleted and Stopped carry no data for the seam: the system's argument is dropped
// and the handler always gets nullptr.
void InvokeNotify(const DeviceWatcher::NotifyHandler& handler, const DeviceWatcher& sender,
                  IInspectable*) {
  handler(sender, nullptr);
}

}  // namespace

// ---- property values and maps ----------------------------------------------------------------

bool DevicePropertyValue::IsText() const {
  // A none value is simply not a text: this question never throws, while AsText raises
  // E_NOINTERFACE for the same value.
  if (!object_ || !object_->value) return false;
  // A text can show itself in two ways, as a reference to an HSTRING or as a property value of
  // type String. AsText tries the same two in the same order, so keep them in step, or a value
  // reported as text could be refused there.
  if (object_->value.try_as<abi_foundation::IReference<HSTRING>>()) return true;
  auto boxed = object_->value.try_as<abi_foundation::IPropertyValue>();
  abi_foundation::PropertyType type = abi_foundation::PropertyType_Empty;
  // A failing get_Type counts as no text. An array of strings has a type of its own,
  // PropertyType_StringArray, and so gives false as well.
  return boxed && SUCCEEDED(boxed->get_Type(&type)) && type == abi_foundation::PropertyType_String;
}

std::u16string DevicePropertyValue::AsText() const {
  // Raises E_NOINTERFACE and not the E_POINTER of Checked, so that a missing value and a value of
  // another type look the same to the caller.
  if (!object_ || !object_->value) winplat::Throw(E_NOINTERFACE);
  winplat::HString text;
  if (auto reference = object_->value.try_as<abi_foundation::IReference<HSTRING>>()) {
    winplat::Check(reference->get_Value(text.put()));
    return text.str();
  }
  // A boxed value of another type refuses GetString with TYPE_E_TYPEMISMATCH; the seam says
  // E_NOINTERFACE for every value that is not a text, as unboxing does.
  auto boxed = object_->value.try_as<abi_foundation::IPropertyValue>();
  abi_foundation::PropertyType type = abi_foundation::PropertyType_Empty;
  // For a boxed UInt32 the type is not String, so this throws before GetString is tried. The null
  // test has to stay first, since the other two use boxed or what it filled in.
  if (!boxed || FAILED(boxed->get_Type(&type)) || type != abi_foundation::PropertyType_String) {
    winplat::Throw(E_NOINTERFACE);
  }
  winplat::Check(boxed->GetString(text.put()));
  return text.str();
}

// A none map acts as an empty one: Size gives 0, HasKey gives false and Lookup raises E_BOUNDS, as
// for any absent key.
std::uint32_t DevicePropertyMap::Size() const {
  if (!object_) return 0;
  UINT32 size = 0;
  winplat::Check(PropertiesOf(*object_)->get_Size(&size));
  return size;
}

bool DevicePropertyMap::HasKey(const std::u16string& name) const {
  if (!object_) return false;
  winplat::HString key(name);
  boolean found = FALSE;
  winplat::Check(PropertiesOf(*object_)->HasKey(key.get(), &found));
  return found != FALSE;
}

DevicePropertyValue DevicePropertyMap::Lookup(const std::u16string& name) const {
  if (!object_) winplat::Throw(E_BOUNDS);
  winplat::HString key(name);
  winplat::ComPtr<IInspectable> value;
  // E_BOUNDS from the system for a key the map does not have.
  winplat::Check(PropertiesOf(*object_)->Lookup(key.get(), value.put()));
  // The key exists but holds no value, which gives a none DevicePropertyValue. An absent key has
  // already thrown above, so callers can tell the two cases apart.
  if (!value) return DevicePropertyValue();
  auto object = std::make_shared<detail::DevicePropertyValueObject>();
  object->value = std::move(value);
  return DevicePropertyValue(std::move(object));
}

// ---- device information ------------------------------------------------------------------------

std::u16string DeviceInformation::Id() const {
  winplat::HString id;
  winplat::Check(Checked(object_).abi->get_Id(id.put()));
  return id.str();
}

std::u16string DeviceInformation::Name() const {
  winplat::HString name;
  winplat::Check(Checked(object_).abi->get_Name(name.put()));
  return name.str();
}

DeviceInformationKind DeviceInformation::Kind() const {
  // Kind is not on the first interface, so the same system object is asked for its second one.
  // Pairing does likewise.
  auto second = Checked(object_).abi.as<abi_enum::IDeviceInformation2>();
  abi_enum::DeviceInformationKind kind{};
  winplat::Check(second->get_Kind(&kind));
  // A plain cast with no table between, so the seam's enumerators must keep the same numbers as
  // the system's. The kinds passed to FindAllAsync and CreateWatcher rely on this in the other
  // direction.
  return static_cast<DeviceInformationKind>(kind);
}

bool DeviceInformation::IsEnabled() const {
  boolean value = FALSE;
  winplat::Check(Checked(object_).abi->get_IsEnabled(&value));
  return value != FALSE;
}

bool DeviceInformation::IsDefault() const {
  boolean value = FALSE;
  winplat::Check(Checked(object_).abi->get_IsDefault(&value));
  return value != FALSE;
}

DevicePropertyMap DeviceInformation::Properties() const {
  // Called only for its throw. Without it a none device information would hand out a map that
  // reads as empty and hide the mistake.
  Checked(object_);
  // The map shares this information's object instead of copying properties: it keeps the system's
  // object alive after the DeviceInformation is gone, and reads from it only when asked.
  return DevicePropertyMap(object_);
}

DeviceInformationPairing DeviceInformation::Pairing() const {
  auto second = Checked(object_).abi.as<abi_enum::IDeviceInformation2>();
  winplat::ComPtr<abi_enum::IDeviceInformationPairing> pairing;
  winplat::Check(second->get_Pairing(pairing.put()));
  // No pairing from the system gives a none handle rather than an error here; its members then
  // raise E_POINTER when used.
  if (!pairing) return DeviceInformationPairing();
  auto object = std::make_shared<detail::DeviceInformationPairingObject>();
  object->abi = std::move(pairing);
  return DeviceInformationPairing(std::move(object));
}

// ---- lookups ---------------------------------------------------------------------------------

IAsyncOperation<DeviceInformationCollection> DeviceInformation::FindAllAsync(
    const std::u16string& aqsFilter) {
  winplat::HString filter(aqsFilter);
  winplat::ComPtr<CollectionOperation> operation;
  winplat::Check(Statics()->FindAllAsyncAqsFilter(filter.get(), operation.put()));
  return FromAbiCollection(operation);
}

IAsyncOperation<DeviceInformationCollection> DeviceInformation::FindAllAsync(
    const std::u16string& aqsFilter, const std::vector<std::u16string>& additionalProperties,
    DeviceInformationKind kind) {
  winplat::HString filter(aqsFilter);
  auto properties = winplat::MakeStringIterable(additionalProperties);
  winplat::ComPtr<CollectionOperation> operation;
  winplat::Check(Statics2()->FindAllAsyncWithKindAqsFilterAndAdditionalProperties(
      filter.get(), properties.get(), static_cast<abi_enum::DeviceInformationKind>(kind),
      operation.put()));
  return FromAbiCollection(operation);
}

IAsyncOperation<DeviceInformation> DeviceInformation::CreateFromIdAsync(
    const std::u16string& id, const std::vector<std::u16string>& additionalProperties) {
  winplat::HString deviceId(id);
  auto properties = winplat::MakeStringIterable(additionalProperties);
  winplat::ComPtr<InformationOperation> operation;
  winplat::Check(Statics()->CreateFromIdAsyncAdditionalProperties(deviceId.get(), properties.get(),
                                                                  operation.put()));
  return winplat::FromAbi<DeviceInformation>(operation, [](abi_enum::IDeviceInformation* result) {
    // The completed operation hands over a reference, hence Attach. A null result becomes a none
    // DeviceInformation, not an exception.
    return winplat::DeviceInformationFromAbi(winplat::ComPtr<abi_enum::IDeviceInformation>::Attach(result));
  });
}

// Only creates the watcher; nothing is enumerated until Start. Register the handlers in between,
// since events raised before a handler is added do not reach it.
DeviceWatcher DeviceInformation::CreateWatcher(const std::u16string& aqsFilter,
                                               const std::vector<std::u16string>& additionalProperties,
                                               DeviceInformationKind kind) {
  winplat::HString filter(aqsFilter);
  auto properties = winplat::MakeStringIterable(additionalProperties);
  winplat::ComPtr<abi_enum::IDeviceWatcher> watcher;
  winplat::Check(Statics2()->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
      filter.get(), properties.get(), static_cast<abi_enum::DeviceInformationKind>(kind),
      watcher.put()));
  // Unlike a lookup, which may find nothing, creating a watcher has no valid empty outcome, so
  // null is an error.
  if (!watcher) winplat::Throw(E_POINTER);
  auto object = std::make_shared<detail::DeviceWatcherObject>();
  object->abi = std::move(watcher);
  return DeviceWatcher(std::move(object));
}

// ---- the collection ------------------------------------------------------------------------------

DeviceInformation DeviceInformationCollection::GetAt(std::uint32_t index) const {
  // Valid indexes run from 0 to Size() - 1: with three items GetAt(2) gives the last and GetAt(3)
  // raises E_BOUNDS. The vector's own operator[] checks nothing, so this test must come first.
  if (index >= Size()) winplat::Throw(E_BOUNDS);
  return (*items_)[index];
}

std::vector<DeviceInformation>::const_iterator DeviceInformationCollection::begin() const {
  static const std::vector<DeviceInformation> none;
  return items_ ? items_->begin() : none.begin();
}

std::vector<DeviceInformation>::const_iterator DeviceInformationCollection::end() const {
  static const std::vector<DeviceInformation> none;
  return items_ ? items_->end() : none.end();
}

// ---- updates and watchers ----------------------------------------------------------------------

std::u16string DeviceInformationUpdate::Id() const {
  winplat::HString id;
  winplat::Check(Checked(object_).abi->get_Id(id.put()));
  return id.str();
}

DeviceInformationKind DeviceInformationUpdate::Kind() const {
  // As with DeviceInformation, the kind of an update is on its second interface.
  auto second = Checked(object_).abi.as<abi_enum::IDeviceInformationUpdate2>();
  abi_enum::DeviceInformationKind kind{};
  winplat::Check(second->get_Kind(&kind));
  return static_cast<DeviceInformationKind>(kind);
}

// Pairs InvokeAdded with the system's add_Added; the other events below follow the same pattern.
// Checked comes first, so a none handle raises E_POINTER before anything is registered. Keep the
// returned token, as it is the only way to remove this handler.
event_token DeviceWatcher::Added(AddedHandler handler) const {
  auto& watcher = Checked(object_);
  return winplat::AddEvent(watcher.abi.get(), &abi_enum::IDeviceWatcher::add_Added,
                           WatcherHandler(object_, std::move(handler), &InvokeAdded));
}
// The overload taking a token unregisters. The token has to come from the same event of the same
// watcher, because each event has its own remove function.
void DeviceWatcher::Added(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(), &abi_enum::IDeviceWatcher::remove_Added, token);
}

// The handler gets an update, not a full DeviceInformation, so a listener matches the device by
// the update's Id against what Added gave it.
event_token DeviceWatcher::Removed(UpdateHandler handler) const {
  auto& watcher = Checked(object_);
  return winplat::AddEvent(watcher.abi.get(), &abi_enum::IDeviceWatcher::add_Removed,
                           WatcherHandler(object_, std::move(handler), &InvokeUpdate));
}
void DeviceWatcher::Removed(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(), &abi_enum::IDeviceWatcher::remove_Removed, token);
}

event_token DeviceWatcher::Updated(UpdateHandler handler) const {
  auto& watcher = Checked(object_);
  return winplat::AddEvent(watcher.abi.get(), &abi_enum::IDeviceWatcher::add_Updated,
                           WatcherHandler(object_, std::move(handler), &InvokeUpdate));
}
void DeviceWatcher::Updated(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(), &abi_enum::IDeviceWatcher::remove_Updated, token);
}

event_token DeviceWatcher::EnumerationCompleted(NotifyHandler handler) const {
  auto& watcher = Checked(object_);
  return winplat::AddEvent(watcher.abi.get(), &abi_enum::IDeviceWatcher::add_EnumerationCompleted,
                           WatcherHandler(object_, std::move(handler), &InvokeNotify));
}
void DeviceWatcher::EnumerationCompleted(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(),
                       &abi_enum::IDeviceWatcher::remove_EnumerationCompleted, token);
}

event_token DeviceWatcher::Stopped(NotifyHandler handler) const {
  auto& watcher = Checked(object_);
  return winplat::AddEvent(watcher.abi.get(), &abi_enum::IDeviceWatcher::add_Stopped,
                           WatcherHandler(object_, std::move(handler), &InvokeNotify));
}
void DeviceWatcher::Stopped(event_token token) const {
  winplat::RemoveEvent(Checked(object_).abi.get(), &abi_enum::IDeviceWatcher::remove_Stopped, token);
}

DeviceWatcherStatus DeviceWatcher::Status() const {
  abi_enum::DeviceWatcherStatus status{};
  winplat::Check(Checked(object_).abi->get_Status(&status));
  // Another cast by number: the seam's DeviceWatcherStatus must match the system's values.
  return static_cast<DeviceWatcherStatus>(status);
}

// The system refuses to start a watcher that is already running, and Check raises that failure to
// the caller. Status tells the state beforehand.
void DeviceWatcher::Start() const { winplat::Check(Checked(object_).abi->Start()); }

// Returning from here does not mean the watcher has stopped: the system finishes in the background
// and then raises Stopped. Wait for that event before calling Start again.
void DeviceWatcher::Stop() const { winplat::Check(Checked(object_).abi->Stop()); }

}  // namespace plat
