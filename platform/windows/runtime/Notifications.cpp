// Windows.UI.Notifications (plat/Notifications.h) through its binary interface: the manager's
// notifiers and history, toasts made from a document with their tag, group, popup suppression
// and data, and the string maps (Windows.Foundation.Collections.StringMap) of notification data
// and of an activation's user input.
//
// A NotificationData of the seam is the system's object: its values are the system's live map
// (so values inserted after the data was given to a toast reach that toast, as on the
// platform) and the detail object of the map keeps the data object it belongs to.
#include "runtime/kit/Abi.h"

#include "windows.ui.notifications.h"

#include "runtime/XmlDomObjects.h"
#include "plat/Notifications.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Maps.h"

namespace abi_notifications = ABI::Windows::UI::Notifications;
namespace abi_collections = ABI::Windows::Foundation::Collections;

namespace plat::detail {

// Backs both a free-standing StringMap and the values of a NotificationData; whether `owner` is
// set is what tells the two apart. Handles share this object through a shared_ptr, so an insert
// through one handle shows in the others.
struct StringMapObject {
  // Must be set: RequireMap turns a null map into E_POINTER before a member uses it.
  winplat::ComPtr<abi_collections::IMap<HSTRING, HSTRING>> map;
  // The notification data whose values these are; null for a map of its own.
  winplat::ComPtr<abi_notifications::INotificationData> owner;
};

// Holds the base interface only. Members that belong to later interface versions, such as the tag
// or the data, query for them at the call.
struct ToastNotificationObject {
  winplat::ComPtr<abi_notifications::IToastNotification> abi;
};

// A ToastNotifier made from a null system notifier has none of these; FromAbiNotifier decides
// that.
struct ToastNotifierObject {
  winplat::ComPtr<abi_notifications::IToastNotifier> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

namespace toast = abi_notifications;
using winplat::Check;
using winplat::ComPtr;
using winplat::HString;
using StringPairs = abi_collections::IIterable<abi_collections::IKeyValuePair<HSTRING, HSTRING>*>;

// These names go to the system's activation as they are, so they must match the runtime class
// names letter for letter.
constexpr const char16_t* kStringMapClass = u"Windows.Foundation.Collections.StringMap";
constexpr const char16_t* kNotificationDataClass = u"Windows.UI.Notifications.NotificationData";
constexpr const char16_t* kToastNotificationClass = u"Windows.UI.Notifications.ToastNotification";
constexpr const char16_t* kManagerClass = u"Windows.UI.Notifications.ToastNotificationManager";

// Guards the members that go through `abi`. It catches both an empty handle and a detail object
// without an interface, so that either ends in E_POINTER instead of a null dereference.
template <class Object>
void RequireObject(const std::shared_ptr<Object>& object) {
  if (!object || !object->abi) winplat::Throw(E_POINTER);
}

// The same guard for string maps, whose interface pointer is called `map` and not `abi`.
void RequireMap(const std::shared_ptr<detail::StringMapObject>& object) {
  if (!object || !object->map) winplat::Throw(E_POINTER);
}

// Wraps the live value map of `data` together with `data` itself, which is how a NotificationData
// later finds its system object. `data` must not be null, since it is dereferenced at once. It is
// taken by value so that the reference can be moved into `owner`.
std::shared_ptr<detail::StringMapObject> ValuesOf(ComPtr<toast::INotificationData> data) {
  ComPtr<abi_collections::IMap<HSTRING, HSTRING>> values;
  Check(data->get_Values(values.put()));
  // A successful call may still leave the pointer null; failing here keeps a StringMapObject
  // without a map from being built.
  if (!values) winplat::Throw(E_POINTER);
  return std::make_shared<detail::StringMapObject>(
      detail::StringMapObject{std::move(values), std::move(data)});
}

// Null is an ordinary answer here, for a toast that carries no data, and becomes a null
// NotificationData. Otherwise ValuesOf sets the owner, so the sequence number is read from the
// system object and the second argument can stay null.
NotificationData FromAbiData(ComPtr<toast::INotificationData> data) {
  if (!data) return NotificationData(nullptr);
  return NotificationData(ValuesOf(std::move(data)), nullptr);
}

// The system's notification data for the seam's: the object itself, or for data whose values
// are not a system notification's (none made here), a new one with a copy of them.
ComPtr<toast::INotificationData> ToAbiData(const NotificationData& data) {
  // Null passes through as null, so the callers can hand the result straight to the system.
  if (!data) return nullptr;
  StringMap values = data.Values();
  // Returning the owner and not a copy is what lets a later Insert through the seam reach data
  // already given to a toast.
  if (values.object()->owner) return values.object()->owner;
  auto made = winplat::ActivateInstance<toast::INotificationData>(kNotificationDataClass);
  // ValuesOf gets its own reference to `made`, so `made` is still there to return; `copy` writes
  // into the live map of the new object, not into a separate one.
  StringMap copy(ValuesOf(made));
  for (const auto& [key, value] : values.Entries()) copy.Insert(key, value);
  // The number has to be carried over too, as it is not part of the map. Data without an owner
  // that holds one pair and number 3 becomes a system object with that pair and number 3; without
  // a stored number it gets 0.
  Check(made->put_SequenceNumber(data.SequenceNumber()));
  return made;
}

// Nothing is cached here: the factory is asked for at each call, so a failure to get it surfaces
// in the operation that needed it.
ComPtr<toast::IToastNotificationManagerStatics> ManagerStatics() {
  return winplat::GetActivationFactory<toast::IToastNotificationManagerStatics>(kManagerClass);
}

// The history hangs on the second statics interface, not on the one ManagerStatics returns, so it
// needs a factory request of its own.
ComPtr<toast::IToastNotificationHistory> SystemHistory() {
  auto statics =
      winplat::GetActivationFactory<toast::IToastNotificationManagerStatics2>(kManagerClass);
  ComPtr<toast::IToastNotificationHistory> history;
  Check(statics->get_History(history.put()));
  // Callers use the result with -> in the same expression, so null must not leave this function.
  if (!history) winplat::Throw(E_POINTER);
  return history;
}

// A null notifier gives a default-made ToastNotifier instead of an exception.
ToastNotifier FromAbiNotifier(ComPtr<toast::IToastNotifier> notifier) {
  if (!notifier) return ToastNotifier();
  return ToastNotifier(
      std::make_shared<detail::ToastNotifierObject>(detail::ToastNotifierObject{std::move(notifier)}));
}

}  // namespace

// ---- StringMap ----------------------------------------------------------------------------

StringMap::StringMap()
    : object_(std::make_shared<detail::StringMapObject>(detail::StringMapObject{
          winplat::ActivateInstance<abi_collections::IMap<HSTRING, HSTRING>>(kStringMapClass),
          nullptr})) {}

// Counts the entries in the system's map at the time of the call; for notification data that map
// is live.
std::uint32_t StringMap::Size() const {
  RequireMap(object_);
  UINT32 size = 0;
  Check(object_->map->get_Size(&size));
  return size;
}

bool StringMap::HasKey(const std::u16string& key) const {
  RequireMap(object_);
  // The HString must stay in scope until the call returns, because the system is given only its
  // raw handle.
  HString text(key);
  boolean found = FALSE;
  Check(object_->map->HasKey(text.get(), &found));
  return found != FALSE;
}

// The system's Lookup reports an absent key as a failure (E_BOUNDS), not as an empty string. Use
// HasKey first when the key may be absent.
std::u16string StringMap::Lookup(const std::u16string& key) const {
  RequireMap(object_);
  HString text(key);
  HString value;
  Check(object_->map->Lookup(text.get(), value.put()));
  return value.str();
}

// Tells whether a value was replaced, not whether the insert worked. On an empty map, inserting
// "a" with "1" returns false; inserting "a" with "2" then returns true and leaves one entry. It is
// const because the system's map changes, not the handle.
bool StringMap::Insert(const std::u16string& key, const std::u16string& value) const {
  RequireMap(object_);
  HString keyText(key);
  HString valueText(value);
  boolean replaced = FALSE;
  Check(object_->map->Insert(keyText.get(), valueText.get(), &replaced));
  return replaced != FALSE;
}

void StringMap::Remove(const std::u16string& key) const {
  RequireMap(object_);
  HString text(key);
  Check(object_->map->Remove(text.get()));
}

// Gives a snapshot: the strings end up in a vector of their own, and later changes to the map do
// not show in it. ToAbiData relies on this to copy one map into another.
std::vector<std::pair<std::u16string, std::u16string>> StringMap::Entries() const {
  RequireMap(object_);
  // IMap has no iteration of its own; the pairs come from the IIterable interface of the same
  // object.
  auto pairs = object_->map.as<StringPairs>();
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  for (auto& [key, value] : winplat::ReadPairs(pairs.get())) {
    entries.emplace_back(std::move(key.text), std::move(value.text));
  }
  return entries;
}

// ---- NotificationData ---------------------------------------------------------------------

NotificationData::NotificationData()
    : values_(ValuesOf(winplat::ActivateInstance<toast::INotificationData>(kNotificationDataClass))) {}

// Hands out a handle to the same map object, not a copy, so an Insert on the result changes this
// notification data.
StringMap NotificationData::Values() const {
  RequireMap(values_);
  return StringMap(values_);
}

// With an owner the system object holds the number; without one it is the value behind
// `sequence_`, or 0 when there is none. The setter makes the same choice, so both must change
// together.
std::uint32_t NotificationData::SequenceNumber() const {
  RequireMap(values_);
  if (!values_->owner) return sequence_ ? *sequence_ : 0;
  UINT32 value = 0;
  Check(values_->owner->get_SequenceNumber(&value));
  return value;
}

void NotificationData::SequenceNumber(std::uint32_t value) const {
  RequireMap(values_);
  if (!values_->owner) {
    // Data without an owner needs a place to store the number; with neither, the call fails
    // instead of dropping the value.
    if (!sequence_) winplat::Throw(E_POINTER);
    *sequence_ = value;
    return;
  }
  Check(values_->owner->put_SequenceNumber(value));
}

// ---- ToastNotification --------------------------------------------------------------------

ToastNotification::ToastNotification(const XmlDocument& content) {
  // An empty document is the caller's mistake, hence E_INVALIDARG, raised before the system is
  // involved.
  if (!content) winplat::Throw(E_INVALIDARG);
  // A toast cannot be activated without content, so it is made through its factory and not with
  // ActivateInstance.
  auto factory = winplat::GetActivationFactory<toast::IToastNotificationFactory>(kToastNotificationClass);
  ComPtr<toast::IToastNotification> made;
  Check(factory->CreateToastNotification(content.object()->abi.get(), made.put()));
  if (!made) winplat::Throw(E_POINTER);
  object_ = std::make_shared<detail::ToastNotificationObject>(detail::ToastNotificationObject{std::move(made)});
}

// Each call wraps the document in a new detail object, so two results are separate seam objects. A
// null document gives an XmlDocument without an object, not an error.
XmlDocument ToastNotification::Content() const {
  RequireObject(object_);
  ComPtr<ABI::Windows::Data::Xml::Dom::IXmlDocument> document;
  Check(object_->abi->get_Content(document.put()));
  if (!document) return XmlDocument(std::shared_ptr<detail::XmlDocumentObject>());
  return XmlDocument(std::make_shared<detail::XmlDocumentObject>(detail::XmlDocumentObject{std::move(document)}));
}

std::u16string ToastNotification::Tag() const {
  RequireObject(object_);
  HString tag;
  // Tag, group and popup suppression sit on IToastNotification2, so each of these members queries
  // the stored base interface for it.
  Check(object_->abi.as<toast::IToastNotification2>()->get_Tag(tag.put()));
  return tag.str();
}

void ToastNotification::Tag(const std::u16string& tag) const {
  RequireObject(object_);
  HString text(tag);
  Check(object_->abi.as<toast::IToastNotification2>()->put_Tag(text.get()));
}

std::u16string ToastNotification::Group() const {
  RequireObject(object_);
  HString group;
  Check(object_->abi.as<toast::IToastNotification2>()->get_Group(group.put()));
  return group.str();
}

void ToastNotification::Group(const std::u16string& group) const {
  RequireObject(object_);
  HString text(group);
  Check(object_->abi.as<toast::IToastNotification2>()->put_Group(text.get()));
}

bool ToastNotification::SuppressPopup() const {
  RequireObject(object_);
  boolean suppress = FALSE;
  Check(object_->abi.as<toast::IToastNotification2>()->get_SuppressPopup(&suppress));
  return suppress != FALSE;
}

void ToastNotification::SuppressPopup(bool suppress) const {
  RequireObject(object_);
  Check(object_->abi.as<toast::IToastNotification2>()->put_SuppressPopup(suppress ? TRUE : FALSE));
}

// The result is null when the toast carries no data. Otherwise it wraps the system's own object,
// and inserting into its values changes what the system returned.
NotificationData ToastNotification::Data() const {
  RequireObject(object_);
  ComPtr<toast::INotificationData> data;
  Check(object_->abi.as<toast::IToastNotification4>()->get_Data(data.put()));
  return FromAbiData(std::move(data));
}

void ToastNotification::Data(const NotificationData& data) const {
  RequireObject(object_);
  auto toast4 = object_->abi.as<toast::IToastNotification4>();
  // Null `data` stays null and is passed on as such. The local keeps a newly made data object
  // alive during the call.
  ComPtr<toast::INotificationData> abi = ToAbiData(data);
  Check(toast4->put_Data(abi.get()));
}

// ---- ToastNotifier ------------------------------------------------------------------------

void ToastNotifier::Show(const ToastNotification& toast) const {
  RequireObject(object_);
  // The two checks keep the errors apart: E_POINTER for an empty notifier, E_INVALIDARG for an
  // empty toast.
  if (!toast) winplat::Throw(E_INVALIDARG);
  Check(object_->abi->Show(toast.object()->abi.get()));
}

void ToastNotifier::Hide(const ToastNotification& toast) const {
  RequireObject(object_);
  if (!toast) winplat::Throw(E_INVALIDARG);
  // The system finds the toast by its object, so this must be the ToastNotification that was given
  // to Show, not a new one with equal content.
  Check(object_->abi->Hide(toast.object()->abi.get()));
}

NotificationSetting ToastNotifier::Setting() const {
  RequireObject(object_);
  toast::NotificationSetting setting{};
  Check(object_->abi->get_Setting(&setting));
  // A plain cast: the seam's enumerators must keep the numeric values of the system's enum. The
  // same holds for the result of Update.
  return static_cast<NotificationSetting>(setting);
}

// Changes the data of a toast already handed to the system, found by tag and group, without
// showing it again.
NotificationUpdateResult ToastNotifier::Update(const NotificationData& data, const std::u16string& tag,
                                               const std::u16string& group) const {
  RequireObject(object_);
  auto notifier2 = object_->abi.as<toast::IToastNotifier2>();
  ComPtr<toast::INotificationData> abi = ToAbiData(data);
  HString tagText(tag);
  HString groupText(group);
  toast::NotificationUpdateResult result{};
  // There are two ways to fail: Check raises a failing call, while a toast that was not found
  // comes back as a value in `result`, which the caller has to look at.
  Check(notifier2->UpdateWithTagAndGroup(abi.get(), tagText.get(), groupText.get(), &result));
  return static_cast<NotificationUpdateResult>(result);
}

// ---- ToastNotificationHistory -------------------------------------------------------------
// The seam's history is a plain handle: each call asks the manager for the system's history.

void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag,
                                                const std::u16string& group) const {
  // The handle stores no system object, so this flag takes the place of the null check the other
  // classes make.
  if (!valid_) winplat::Throw(E_POINTER);
  HString tagText(tag);
  HString groupText(group);
  // The temporary returned by SystemHistory lives to the end of the full expression, so it
  // outlasts the call made on it.
  Check(SystemHistory()->RemoveGroupedTag(tagText.get(), groupText.get()));
}

// Names the application explicitly; the overload without an id leaves it to the system to take the
// calling application.
void ToastNotificationHistory::RemoveGroupedTag(const std::u16string& tag, const std::u16string& group,
                                                const std::u16string& applicationId) const {
  if (!valid_) winplat::Throw(E_POINTER);
  HString tagText(tag);
  HString groupText(group);
  HString id(applicationId);
  Check(SystemHistory()->RemoveGroupedTagWithId(tagText.get(), groupText.get(), id.get()));
}

// Works on the whole group whatever the tags; RemoveGroupedTag narrows it to one tag.
void ToastNotificationHistory::RemoveGroup(const std::u16string& group) const {
  if (!valid_) winplat::Throw(E_POINTER);
  HString groupText(group);
  Check(SystemHistory()->RemoveGroup(groupText.get()));
}

void ToastNotificationHistory::RemoveGroup(const std::u16string& group,
                                           const std::u16string& applicationId) const {
  if (!valid_) winplat::Throw(E_POINTER);
  HString groupText(group);
  HString id(applicationId);
  Check(SystemHistory()->RemoveGroupWithId(groupText.get(), id.get()));
}

// ---- ToastNotificationManager -------------------------------------------------------------

ToastNotifier ToastNotificationManager::CreateToastNotifier() {
  ComPtr<toast::IToastNotifier> notifier;
  Check(ManagerStatics()->CreateToastNotifier(notifier.put()));
  return FromAbiNotifier(std::move(notifier));
}

// For a caller that states its application id itself; the overload without one depends on the
// identity of the process.
ToastNotifier ToastNotificationManager::CreateToastNotifier(const std::u16string& applicationId) {
  auto statics = ManagerStatics();
  HString id(applicationId);
  ComPtr<toast::IToastNotifier> notifier;
  Check(statics->CreateToastNotifierWithId(id.get(), notifier.put()));
  return FromAbiNotifier(std::move(notifier));
}

ToastNotificationHistory ToastNotificationManager::History() {
  // Asked here so that a system without it fails at this call, as the platform's property does.
  SystemHistory();
  // The flag marks the handle as valid, and the removal members check it. The history fetched
  // above is let go and fetched again by each of them.
  return ToastNotificationHistory(true);
}

}  // namespace plat
