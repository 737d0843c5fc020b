// Windows.Devices.Enumeration of the simulated world (plat/DeviceEnumeration.h) through the
// binary interface: DeviceInformation's statics (the lookups by filter, kind and id, and
// watchers of a kind), and what they lead to: device information with its property map
// (texts boxed as the system boxes them), collections, watchers with their events, and
// updates. Members the seam does not offer answer E_NOTIMPL (among them the lookups and
// watchers without a kind, and CreateFromIdAsync with one).
//
// Identity: the same seam watcher is always the same ABI object while the product holds it
// (an event's sender), through an AbiIdentityMap.
#include "runtime/kit/Abi.h"

#include "windows.devices.enumeration.h"
#include "nativeapi.foundation.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "AbiObjects.h"
#include "Component.h"
#include "DeviceEnumeration.h"
#include "plat/DeviceEnumeration.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/AbiOperation.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/PropertyValue.h"
#include "runtime/kit/ReadIterable.h"

namespace standins {
namespace {

namespace abi = ABI::Windows::Devices::Enumeration;
namespace wf = ABI::Windows::Foundation;
namespace wfc = ABI::Windows::Foundation::Collections;
using winplat::ComPtr;
using winplat::Guard;

using PropertyView = wfc::IMapView<HSTRING, IInspectable*>;
using PropertyIterable = wfc::IIterable<wfc::IKeyValuePair<HSTRING, IInspectable*>*>;
using CollectionView = wfc::IVectorView<abi::DeviceInformation*>;
using CollectionIterable = wfc::IIterable<abi::DeviceInformation*>;
using CollectionOperation = wf::IAsyncOperation<abi::DeviceInformationCollection*>;
using InformationOperation = wf::IAsyncOperation<abi::DeviceInformation*>;
using AddedHandler = wf::ITypedEventHandler<abi::DeviceWatcher*, abi::DeviceInformation*>;
using UpdateHandler = wf::ITypedEventHandler<abi::DeviceWatcher*, abi::DeviceInformationUpdate*>;
using NotifyHandler = wf::ITypedEventHandler<abi::DeviceWatcher*, IInspectable*>;

// Null until SetPairingToAbi stores the converter. A null pointer here is a constant initial
// value, in place before any load-time initialiser runs, so the call from DevicePairing.cpp may
// come before or after this file's own initialisers without being overwritten.
std::atomic<PairingToAbi> thePairingToAbi{nullptr};

// The additional properties the product handed over.
std::vector<std::u16string> Texts(wfc::IIterable<HSTRING>* iterable) {
  // Copies the product's strings into seam texts, in the iterable's order and with duplicates
  // kept.
  std::vector<std::u16string> texts;
  // Each text is moved out of what ReadIterable returned, which lives only until the loop ends, so
  // nothing reads the emptied entries afterwards.
  for (auto& held : winplat::ReadIterable(iterable)) texts.push_back(std::move(held.text));
  return texts;
}

// ---- property maps -----------------------------------------------------------------------------

class PropertyMapObject final : public winplat::Implements<PropertyView, PropertyIterable> {
 public:
  // Holds the seam's map for the life of the object, so the product may keep the view after
  // releasing the device information it came from.
  explicit PropertyMapObject(plat::DevicePropertyMap map) : map_(std::move(map)) {}

  HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) override {
    // Only texts carry their content across. BoxOther takes no argument, so for a value of another
    // type the receiver learns that there is one but not what it is.
    return Guard([&] {
      plat::DevicePropertyValue found = map_.Lookup(winplat::HString::ToU16(key));
      // Leaves before the out pointer is written. A key without a value is thus no error, unlike a
      // Lookup that throws inside Guard.
      if (!found) return;  // asked for, no value
      *value = (found.IsText() ? winplat::BoxText(found.AsText()) : winplat::BoxOther()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Size(unsigned int* size) override {
    return Guard([&] { *size = map_.Size(); }, size);
  }
  HRESULT STDMETHODCALLTYPE HasKey(HSTRING key, boolean* found) override {
    // HasKey asks the seam's map directly instead of testing what Lookup finds, because a key can
    // be present and still have no value.
    return Guard([&] { *found = map_.HasKey(winplat::HString::ToU16(key)) ? TRUE : FALSE; }, found);
  }
  HRESULT STDMETHODCALLTYPE Split(PropertyView** first, PropertyView** second) override {
    // The two out pointers are tested separately, so a caller that passes only one still gets that
    // one cleared.
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    return E_NOTIMPL;
  }
  // The seam's map is not enumerated.
  HRESULT STDMETHODCALLTYPE First(wfc::IIterator<wfc::IKeyValuePair<HSTRING, IInspectable*>*>** first) override {
    if (first) *first = nullptr;
    return E_NOTIMPL;
  }

 private:
  plat::DevicePropertyMap map_;
};

// ---- device information --------------------------------------------------------------------------

class DeviceInformationObject final
    : public winplat::Implements<abi::IDeviceInformation, abi::IDeviceInformation2> {
 public:
  // Made only by ToAbiDeviceInformation, which has already turned away a none; that is why the
  // getters use info_ without testing it.
  explicit DeviceInformationObject(plat::DeviceInformation info) : info_(std::move(info)) {}

  HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) override {
    // The caller receives a string of its own and has to delete it, as with every HSTRING a getter
    // hands out.
    return Guard([&] { *value = winplat::DuplicateHString(info_.Id()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(info_.Name()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) override {
    return Guard([&] { *value = info_.IsEnabled() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsDefault(boolean* value) override {
    return Guard([&] { *value = info_.IsDefault() ? TRUE : FALSE; }, value);
  }
  HRESULT STDMETHODCALLTYPE get_EnclosureLocation(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Properties(PropertyView** value) override {
    // Each call makes a new map object, so two reads of Properties give different pointers for the
    // same device. Compare the contents, not the objects.
    return Guard([&] {
      *value = winplat::MakeComObject<PropertyMapObject>(info_.Properties()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE Update(abi::IDeviceInformationUpdate*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetThumbnailAsync(IInspectable** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGlyphThumbnailAsync(IInspectable** operation) override {
    if (operation) *operation = nullptr;
    return E_NOTIMPL;
  }
  // IDeviceInformation2
  HRESULT STDMETHODCALLTYPE get_Kind(abi::DeviceInformationKind* value) override {
    // The kind crosses by its number, with no table and no range check. The seam's enum therefore
    // has to keep the same numbers as the platform's; a renumbered or inserted value on one side
    // would silently become another kind here.
    return Guard([&] { *value = static_cast<abi::DeviceInformationKind>(info_.Kind()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Pairing(abi::IDeviceInformationPairing** value) override {
    // The order of the two tests matters. A device without a pairing leaves first and is no error,
    // even when no converter is registered; E_NOTIMPL is kept for a device that has a pairing
    // nobody can wrap. The converter is also promised a pairing that is not none, which the first
    // test ensures.
    return Guard([&] {
      plat::DeviceInformationPairing pairing = info_.Pairing();
      if (!pairing) return;
      // Loaded once into a local, so the pointer that is tested is also the one that is called.
      PairingToAbi toAbi = thePairingToAbi.load();
      // Thrown rather than returned, because the lambda has no result of its own; Guard turns it
      // into the HRESULT.
      if (!toAbi) winplat::Throw(E_NOTIMPL);
      *value = toAbi(pairing).detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DeviceInformation";
  }

 private:
  plat::DeviceInformation info_;
};

using CollectionObject = winplat::VectorViewObject<CollectionView, CollectionIterable>;

// A new view of the collection for the receiver (empty for none).
CollectionView* ToAbiCollection(const plat::DeviceInformationCollection& collection) {
  // Each entry becomes a new device information object in the seam's order: a lookup that found
  // three devices gives a view of three new objects. The items own their references and are moved
  // into the view; the view's own reference is detached for the caller.
  CollectionObject::Items items;
  for (const plat::DeviceInformation& info : collection) items.push_back(ToAbiDeviceInformation(info));
  return winplat::MakeComObject<CollectionObject>(std::move(items)).detach();
}

// Wraps a running seam lookup as the platform's operation. ToAbiCollection is the conversion of
// its result and returns a raw pointer that already carries one reference for the receiver, so it
// must go on detaching; returning a borrowed pointer would release the view once too often.
ComPtr<CollectionOperation> ToAbiLookup(plat::IAsyncOperation<plat::DeviceInformationCollection> op) {
  return winplat::ToAbi<CollectionOperation>(std::move(op), &ToAbiCollection);
}

// ---- watchers and their updates ------------------------------------------------------------------

class UpdateObject final
    : public winplat::Implements<abi::IDeviceInformationUpdate, abi::IDeviceInformationUpdate2> {
 public:
  // Made only for an update that is not none (see UpdateInvoking), so the getters don't test
  // update_.
  explicit UpdateObject(plat::DeviceInformationUpdate update) : update_(std::move(update)) {}

  HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(update_.Id()); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Properties(PropertyView** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(abi::DeviceInformationKind* value) override {
    // Passed by number, under the same rule as the kind of a device information.
    return Guard([&] { *value = static_cast<abi::DeviceInformationKind>(update_.Kind()); }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Enumeration.DeviceInformationUpdate";
  }

 private:
  plat::DeviceInformationUpdate update_;
};

// Wraps one seam watcher. The add_ methods register an adapter with the seam that calls the
// product's delegate, and the seam's token goes out unchanged. If the seam answers token 7, the
// product holds 7, and the matching remove_ method rebuilds a seam token from 7. This object keeps
// no list of handlers itself. Wrappers are obtained through AbiObjectOf, not made directly, or the
// sender of an event would not be the object the product holds.
class DeviceWatcherObject final : public winplat::Implements<abi::IDeviceWatcher> {
 private:
  // Shared by Updated and Removed, whose handlers have the same type: both tell of a device by an
  // update, not by full device information.
  static auto UpdateInvoking(UpdateHandler* handler) {
    return Invoking(handler, [](UpdateHandler* delegate, const plat::DeviceWatcher& sender,
                                const plat::DeviceInformationUpdate& update) {
      // The sender is looked up at each event instead of being captured. The handler registered
      // with the seam thus carries no pointer to this wrapper, which the product may have released
      // while the seam watcher is still running.
      auto abiSender = AbiObjectOf<DeviceWatcherObject>(sender);
      ComPtr<UpdateObject> abiUpdate;
      // An update of none reaches the delegate as a null pointer. The ComPtr is a local, so a
      // delegate that wants to keep the update has to take its own reference.
      if (update) abiUpdate = winplat::MakeComObject<UpdateObject>(update);
      // The delegate's HRESULT is dropped: a handler's failure is not passed on to the seam's
      // watcher.
      delegate->Invoke(abiSender.get(), abiUpdate.get());
    });
  }
  // Shared by EnumerationCompleted and Stopped, which differ only in when the seam raises them.
  static auto NotifyInvoking(NotifyHandler* handler) {
    // The platform's args of these events carry nothing; the seam's none is a null object.
    return Invoking(handler, [](NotifyHandler* delegate, const plat::DeviceWatcher& sender, std::nullptr_t) {
      auto abiSender = AbiObjectOf<DeviceWatcherObject>(sender);
      delegate->Invoke(abiSender.get(), nullptr);
    });
  }


 public:
 public:
  explicit DeviceWatcherObject(plat::DeviceWatcher watcher) : watcher_(std::move(watcher)) {}
  // The identity map must lose this entry before the object is gone, or the next event of the same
  // seam watcher would be given a dead sender. Doing it in the destructor's body matters too:
  // watcher_ is destroyed only after the body, so its object can still serve as the key.
  ~DeviceWatcherObject() override { AbiObjectsOf<DeviceWatcherObject>().Forget(watcher_.object().get(), this); }

  HRESULT STDMETHODCALLTYPE add_Added(AddedHandler* handler, EventRegistrationToken* token) override {
    return Guard([&] {
      // Added has its own adapter because it carries full device information. A new information
      // object is made for each event, so the same device announced twice arrives as two different
      // objects.
      token->value = watcher_.Added(Invoking(
          handler, [](AddedHandler* delegate, const plat::DeviceWatcher& sender,
                      const plat::DeviceInformation& info) {
            auto abiSender = AbiObjectOf<DeviceWatcherObject>(sender);
            auto abiInfo = ToAbiDeviceInformation(info);
            delegate->Invoke(abiSender.get(), abiInfo.get());
          })).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Added(EventRegistrationToken token) override {
    // The seam uses one name for both directions: given a handler Added registers, given an
    // event_token it removes. Wrapping the number in event_token is what selects the removal.
    return Guard([&] { watcher_.Added(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_Updated(UpdateHandler* handler, EventRegistrationToken* token) override {
    return Guard([&] { token->value = watcher_.Updated(UpdateInvoking(handler)).value; }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Updated(EventRegistrationToken token) override {
    return Guard([&] { watcher_.Updated(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_Removed(UpdateHandler* handler, EventRegistrationToken* token) override {
    // Removed keeps its own registration in the seam, so its token belongs to remove_Removed and
    // not to remove_Updated, although both events use the same adapter.
    return Guard([&] { token->value = watcher_.Removed(UpdateInvoking(handler)).value; }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Removed(EventRegistrationToken token) override {
    return Guard([&] { watcher_.Removed(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_EnumerationCompleted(NotifyHandler* handler,
                                                     EventRegistrationToken* token) override {
    return Guard([&] { token->value = watcher_.EnumerationCompleted(NotifyInvoking(handler)).value; },
                 token);
  }
  HRESULT STDMETHODCALLTYPE remove_EnumerationCompleted(EventRegistrationToken token) override {
    return Guard([&] { watcher_.EnumerationCompleted(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_Stopped(NotifyHandler* handler, EventRegistrationToken* token) override {
    return Guard([&] { token->value = watcher_.Stopped(NotifyInvoking(handler)).value; }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) override {
    return Guard([&] { watcher_.Stopped(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE get_Status(abi::DeviceWatcherStatus* status) override {
    // Read from the seam at each call and passed by number; no copy of the status is kept here
    // that could fall behind the events.
    return Guard([&] { *status = static_cast<abi::DeviceWatcherStatus>(watcher_.Status()); }, status);
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    // No state is checked here. Whether the watcher may start now is the seam's decision, and an
    // exception from it becomes this call's HRESULT.
    return Guard([&] { watcher_.Start(); });
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    return Guard([&] { watcher_.Stop(); });
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.Devices.Enumeration.DeviceWatcher"; }

 private:
  plat::DeviceWatcher watcher_;
};

// ---- the statics -----------------------------------------------------------------------------

class DeviceInformationStatics final
    : public StaticsFactory<abi::IDeviceInformationStatics, abi::IDeviceInformationStatics2> {
 public:
  // IDeviceInformationStatics
  HRESULT STDMETHODCALLTYPE CreateFromIdAsync(HSTRING deviceId, InformationOperation** operation) override {
    // The empty braces are an empty list of additional properties, so both ways of asking by id
    // share FromId.
    return Guard([&] { *operation = FromId(deviceId, {}).detach(); }, operation);
  }
  HRESULT STDMETHODCALLTYPE CreateFromIdAsyncAdditionalProperties(HSTRING deviceId,
                                                                  wfc::IIterable<HSTRING>* properties,
                                                                  InformationOperation** operation) override {
    // The product's iterable is read inside the guarded lambda, so a failure while reading it
    // comes back as an HRESULT and no operation is started.
    return Guard([&] { *operation = FromId(deviceId, Texts(properties)).detach(); }, operation);
  }
  HRESULT STDMETHODCALLTYPE FindAllAsync(CollectionOperation** operation) override {
    return NotOffered(operation);
  }
  HRESULT STDMETHODCALLTYPE FindAllAsyncDeviceClass(abi::DeviceClass, CollectionOperation** operation) override {
    return NotOffered(operation);
  }
  HRESULT STDMETHODCALLTYPE FindAllAsyncAqsFilter(HSTRING filter, CollectionOperation** operation) override {
    // Passes on the filter alone, choosing the seam's lookup that takes neither additional
    // properties nor a kind.
    return Guard([&] {
      *operation = ToAbiLookup(plat::DeviceInformation::FindAllAsync(winplat::HString::ToU16(filter))).detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE FindAllAsyncAqsFilterAndAdditionalProperties(
      HSTRING, wfc::IIterable<HSTRING>*, CollectionOperation** operation) override {
    // Additional properties are accepted only together with a kind, in
    // FindAllAsyncWithKindAqsFilterAndAdditionalProperties.
    return NotOffered(operation);
  }
  HRESULT STDMETHODCALLTYPE CreateWatcher(abi::IDeviceWatcher** watcher) override {
    return NotOffered(watcher);
  }
  HRESULT STDMETHODCALLTYPE CreateWatcherDeviceClass(abi::DeviceClass, abi::IDeviceWatcher** watcher) override {
    return NotOffered(watcher);
  }
  HRESULT STDMETHODCALLTYPE CreateWatcherAqsFilter(HSTRING, abi::IDeviceWatcher** watcher) override {
    return NotOffered(watcher);
  }
  HRESULT STDMETHODCALLTYPE CreateWatcherAqsFilterAndAdditionalProperties(
      HSTRING, wfc::IIterable<HSTRING>*, abi::IDeviceWatcher** watcher) override {
    // Of the CreateWatcher variants only the one that names a kind makes a watcher; the others end
    // here.
    return NotOffered(watcher);
  }
  // IDeviceInformationStatics2
  HRESULT STDMETHODCALLTYPE GetAqsFilterFromDeviceClass(abi::DeviceClass, HSTRING* filter) override {
    return NotOffered(filter);
  }
  HRESULT STDMETHODCALLTYPE CreateFromIdAsyncWithKindAndAdditionalProperties(
      HSTRING, wfc::IIterable<HSTRING>*, abi::DeviceInformationKind, InformationOperation** operation) override {
    return NotOffered(operation);
  }
  HRESULT STDMETHODCALLTYPE FindAllAsyncWithKindAqsFilterAndAdditionalProperties(
      HSTRING filter, wfc::IIterable<HSTRING>* properties, abi::DeviceInformationKind kind,
      CollectionOperation** operation) override {
    // The kind travels the other way here, from the platform's enum to the seam's, and again by
    // its number. Filter and properties are copied into seam texts before the lookup starts, so it
    // doesn't depend on the caller's strings afterwards.
    return Guard([&] {
      *operation = ToAbiLookup(plat::DeviceInformation::FindAllAsync(
                                   winplat::HString::ToU16(filter), Texts(properties),
                                   static_cast<plat::DeviceInformationKind>(kind)))
                       .detach();
    }, operation);
  }
  HRESULT STDMETHODCALLTYPE CreateWatcherWithKindAqsFilterAndAdditionalProperties(
      HSTRING filter, wfc::IIterable<HSTRING>* properties, abi::DeviceInformationKind kind,
      abi::IDeviceWatcher** watcher) override {
    return Guard([&] {
      // AbiObjectOf enters the wrapper in the identity map as it hands it out, so a later event
      // finds this very object as its sender. The detached reference belongs to the product; the
      // map's entry does not keep the wrapper alive.
      plat::DeviceWatcher made = plat::DeviceInformation::CreateWatcher(
          winplat::HString::ToU16(filter), Texts(properties), static_cast<plat::DeviceInformationKind>(kind));
      *watcher = AbiObjectOf<DeviceWatcherObject>(made).detach();
    }, watcher);
  }

 private:
  // Clears the out pointer if there is one and answers E_NOTIMPL either way. Being a template over
  // the pointed-to type, it also fits HSTRING*, since an HSTRING is itself a pointer and a null
  // one is the empty string.
  template <class Out>
  static HRESULT NotOffered(Out** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // The operation's result goes through ToAbiDeviceInformation, so a lookup that ends with none
  // completes with a null device information.
  static ComPtr<InformationOperation> FromId(HSTRING deviceId, const std::vector<std::u16string>& properties) {
    return winplat::ToAbi<InformationOperation>(
        plat::DeviceInformation::CreateFromIdAsync(winplat::HString::ToU16(deviceId), properties),
        [](const plat::DeviceInformation& info) { return ToAbiDeviceInformation(info).detach(); });
  }
};

// The lambda captures nothing, so it converts to the plain function pointer FactoryMaker. Its body
// must not contain a comma outside parentheses: braces don't protect one from the preprocessor,
// which would split the macro's arguments there.
NATIVESIM_RUNTIME_CLASS(DeviceInformation, u"Windows.Devices.Enumeration.DeviceInformation", [] {
  // The new ComPtr takes its own reference from the raw pointer before the temporary releases its
  // one at the end of the statement.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<DeviceInformationStatics>().get());
})

}  // namespace

ComPtr<abi::IDeviceInformation> ToAbiDeviceInformation(const plat::DeviceInformation& info) {
  if (!info) return nullptr;
  return ComPtr<abi::IDeviceInformation>(winplat::MakeComObject<DeviceInformationObject>(info).get());
}

// The result is there so that a constant at namespace scope can be initialised with the call,
// which is how it gets run while the DLL loads. A second call would replace the first converter.
bool SetPairingToAbi(PairingToAbi toAbi) {
  thePairingToAbi.store(toAbi);
  return true;
}

}  // namespace standins
