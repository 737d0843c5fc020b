// The simulated notification centre (plat/Notifications.h) through the binary interface, under
// the system's class names: Windows.UI.Notifications.ToastNotificationManager (notifiers with
// and without an application id, the history), ToastNotification (made from a document of
// ours, with tag, group, popup suppression and data), NotificationData (values and sequence
// number) and Windows.Foundation.Collections.StringMap. The notifiers, toasts and history
// objects are handed out by these. Members the seam does not offer answer E_NOTIMPL.
//
// What the user does in the world reaches the application through the system's COM: see
// Shell.cpp.
#include "runtime/kit/Abi.h"

#include "windows.ui.notifications.h"

#include "Component.h"
#include "XmlDom.h"
#include "plat/Notifications.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Maps.h"

namespace standins {

// The world's objects behind ours (interfaces of this component only): a toast shown, or data
// bound, through the binary interface reaches the world's own.
struct ISimNotificationData : public IUnknown {
  // Returns the C++ object itself, not an HRESULT with an out pointer, so caller and callee must
  // be built with the same plat types.
  virtual plat::NotificationData STDMETHODCALLTYPE Data() = 0;
};
struct ISimToastNotification : public IUnknown {
  virtual plat::ToastNotification STDMETHODCALLTYPE Toast() = 0;
};

}  // namespace standins

// Gives the two interfaces the ids by which try_as finds them. The macro specialises a global
// template, so it has to stand outside the namespace, and before the first use of the ids.
__CRT_UUID_DECL(standins::ISimNotificationData, 0x673c3587, 0x399a, 0x4396, 0x9d, 0x0d, 0x60, 0x63,
                0xa4, 0xe1, 0xa7, 0x0c)
__CRT_UUID_DECL(standins::ISimToastNotification, 0x073f3791, 0x08d6, 0x4f16, 0x8c, 0x4e, 0x8e, 0x22,
                0x9c, 0x19, 0x70, 0xe5)

namespace standins {
namespace {

namespace toast = ABI::Windows::UI::Notifications;
namespace collections = ABI::Windows::Foundation::Collections;
using winplat::Guard;
using winplat::HString;
using StringPair = collections::IKeyValuePair<HSTRING, HSTRING>;
using StringPairIterator = collections::IIterator<StringPair*>;
using StringPairIterable = collections::IIterable<StringPair*>;
using AbiStringMap = collections::IMap<HSTRING, HSTRING>;

// Copies the text out of the caller's HSTRING, which stays the caller's to release.
std::u16string Text(HSTRING text) { return HString::ToU16(text); }

// ---- StringMap ----------------------------------------------------------------------------

class StringMapObject final : public winplat::Implements<AbiStringMap, StringPairIterable> {
 public:
  explicit StringMapObject(plat::StringMap map) : map_(std::move(map)) {}

  HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(map_.Lookup(Text(key))); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
    return Guard([&] { *size = map_.Size(); }, size);
  }
  HRESULT STDMETHODCALLTYPE HasKey(HSTRING key, boolean* found) override {
    return Guard([&] { *found = map_.HasKey(Text(key)) ? TRUE : FALSE; }, found);
  }
  HRESULT STDMETHODCALLTYPE GetView(collections::IMapView<HSTRING, HSTRING>**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Insert(HSTRING key, HSTRING value, boolean* replaced) override {
    // The seam's bool is turned into the ABI's boolean. Both texts are copied first, so the map
    // keeps nothing that belongs to the caller.
    return Guard([&] { *replaced = map_.Insert(Text(key), Text(value)) ? TRUE : FALSE; }, replaced);
  }
  HRESULT STDMETHODCALLTYPE Remove(HSTRING key) override {
    return Guard([&] { map_.Remove(Text(key)); });
  }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }

  // The pairs as they are now, in the map's order.
  HRESULT STDMETHODCALLTYPE First(StringPairIterator** first) override {
    return Guard([&] {
      // The pairs are gathered into a list that the iterator then shares as const. With two
      // entries in the map, the iterator walks two pairs even if Remove is called before the
      // second is read.
      winplat::IteratorObject<StringPairIterator>::Items items;
      // Keys and values are moved out of what Entries() returns, which relies on that being a
      // copy. Were it a reference into the map, walking the map would empty its own texts.
      for (auto& [key, value] : map_.Entries()) {
        items.push_back(winplat::MakePair<StringPair>({{std::move(key)}, {std::move(value)}}));
      }
      *first = winplat::MakeComObject<winplat::IteratorObject<StringPairIterator>>(
                   std::make_shared<const winplat::IteratorObject<StringPairIterator>::Items>(
                       std::move(items)))
                   .detach();
    }, first);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Foundation.Collections.StringMap";
  }

 private:
  // Insert and Remove are called on this const member, so const fixes which map the object stands
  // for and not what the map holds.
  const plat::StringMap map_;
};

// Wraps the map in a new object on each call and keeps no identity. The ComPtr made from get()
// adds a reference before the temporary one drops its own, so the receiver ends up with exactly
// one.
winplat::ComPtr<AbiStringMap> ToAbiMap(plat::StringMap map) {
  return winplat::ComPtr<AbiStringMap>(winplat::MakeComObject<StringMapObject>(std::move(map)).get());
}

class StringMapFactory final : public winplat::Implements<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    // IMap derives from IInspectable, so the map's pointer can be handed out directly as the
    // activated instance.
    return Guard([&] { *instance = ToAbiMap(plat::StringMap()).detach(); }, instance);
  }
};

// The lambda builds a fresh factory each time it runs. The name is repeated in
// StringMapObject::RuntimeClassName, and the two must change together.
NATIVESIM_RUNTIME_CLASS(StringMap, u"Windows.Foundation.Collections.StringMap", [] {
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<StringMapFactory>().get());
})

// ---- NotificationData ---------------------------------------------------------------------

class NotificationDataObject final
    : public winplat::Implements<toast::INotificationData, ISimNotificationData> {
 public:
  explicit NotificationDataObject(plat::NotificationData data) : data_(std::move(data)) {}

  // The way back from the binary interface: FromAbiData calls this to get the seam's data out of
  // the wrapper.
  plat::NotificationData STDMETHODCALLTYPE Data() override { return data_; }

  HRESULT STDMETHODCALLTYPE get_Values(AbiStringMap** value) override {
    // The product fills the data by calling Insert on the map it gets here. Those inserts count
    // for this data only as long as Values() gives a handle to the data's own map and not a copy.
    return Guard([&] { *value = ToAbiMap(data_.Values()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_SequenceNumber(UINT32* value) override {
    return Guard([&] { *value = data_.SequenceNumber(); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_SequenceNumber(UINT32 value) override {
    // Writes through the const member data_, so the new number belongs to the seam's data and not
    // to this wrapper. Another wrapper made for the same data reads it too.
    return Guard([&] { data_.SequenceNumber(value); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.UI.Notifications.NotificationData";
  }

 private:
  const plat::NotificationData data_;
};

winplat::ComPtr<toast::INotificationData> ToAbiData(const plat::NotificationData& data) {
  // A toast without data thus yields a null pointer from get_Data instead of a wrapper around
  // nothing.
  if (!data) return nullptr;
  // A new wrapper each time: after put_Data, get_Data returns a different COM object around the
  // same seam data, so pointers must not be compared.
  return winplat::ComPtr<toast::INotificationData>(
      winplat::MakeComObject<NotificationDataObject>(data).get());
}

// The world's data behind data of ours; none for null, E_INVALIDARG for data of another origin.
plat::NotificationData FromAbiData(toast::INotificationData* data) {
  // nullptr has to be spelled out: the default constructor makes new, real data, which is what
  // ActivateInstance below uses it for.
  if (!data) return plat::NotificationData(nullptr);
  // The pointer is borrowed, so the ComPtr takes a reference for the length of the query and gives
  // it back. Only objects of this component know the private interface, which is how data of
  // another origin is told apart.
  auto ours = winplat::ComPtr<toast::INotificationData>(data).try_as<ISimNotificationData>();
  // Throws, so this function may be called only inside a Guard, as put_Data and
  // UpdateWithTagAndGroup do; an exception must not cross the binary interface.
  if (!ours) winplat::Throw(E_INVALIDARG);
  return ours->Data();
}

// Activation is the one working way to make data here, as both creators that take values answer
// E_NOTIMPL. The product activates an empty object, then sets values through get_Values and the
// number through put_SequenceNumber.
class NotificationDataFactory final
    : public winplat::Implements<IActivationFactory, toast::INotificationDataFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    return Guard([&] { *instance = ToAbiData(plat::NotificationData()).detach(); }, instance);
  }
  HRESULT STDMETHODCALLTYPE CreateNotificationDataWithValuesAndSequenceNumber(
      StringPairIterable*, UINT32, toast::INotificationData**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateNotificationDataWithValues(StringPairIterable*,
                                                             toast::INotificationData**) override {
    return E_NOTIMPL;
  }
};

NATIVESIM_RUNTIME_CLASS(NotificationData, u"Windows.UI.Notifications.NotificationData", [] {
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<NotificationDataFactory>().get());
})

// ---- ToastNotification --------------------------------------------------------------------

class ToastNotificationObject final
    : public winplat::Implements<toast::IToastNotification, toast::IToastNotification2,
                                 toast::IToastNotification4, ISimToastNotification> {
 public:
  explicit ToastNotificationObject(plat::ToastNotification toast) : toast_(std::move(toast)) {}

  // Used by FromAbiToast, so that Show and Hide work on the seam's toast and not on the wrapper.
  plat::ToastNotification STDMETHODCALLTYPE Toast() override { return toast_; }

  // IToastNotification
  HRESULT STDMETHODCALLTYPE get_Content(ABI::Windows::Data::Xml::Dom::IXmlDocument** value) override {
    // The seam's document is wrapped for the caller by ToAbiDocument, the reverse of
    // FromAbiDocument in the factory below.
    return Guard([&] { *value = ToAbiDocument(toast_.Content()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
  // The handler is not kept and the token is not written, so a caller must not use the token after
  // this failure. The same holds for Activated and Failed.
  HRESULT STDMETHODCALLTYPE add_Dismissed(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Activated(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Failed(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }

  // IToastNotification2
  HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override {
    return Guard([&] { toast_.Tag(Text(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(toast_.Tag()); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override {
    return Guard([&] { toast_.Group(Text(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Group(HSTRING* value) override {
    return Guard([&] { *value = winplat::DuplicateHString(toast_.Group()); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) override {
    // The ABI's boolean is a small integer, so any value but zero counts as true: a caller passing
    // 2 suppresses the popup just as one passing 1 does.
    return Guard([&] { toast_.SuppressPopup(value != FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean* value) override {
    return Guard([&] { *value = toast_.SuppressPopup() ? TRUE : FALSE; }, value);
  }

  // IToastNotification4
  HRESULT STDMETHODCALLTYPE get_Data(toast::INotificationData** value) override {
    return Guard([&] { *value = ToAbiData(toast_.Data()).detach(); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_Data(toast::INotificationData* value) override {
    // FromAbiData runs before the toast is touched, so data of another origin fails and leaves the
    // toast's present data in place. Null goes through as an empty handle.
    return Guard([&] { toast_.Data(FromAbiData(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Priority(toast::ToastNotificationPriority*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_Priority(toast::ToastNotificationPriority) override {
    return E_NOTIMPL;
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.UI.Notifications.ToastNotification";
  }

 private:
  // Const holds for the handle alone; the setters above still change the seam's toast through it.
  const plat::ToastNotification toast_;
};

// The world's toast behind a toast of ours; none for null, E_INVALIDARG for one of another
// origin.
plat::ToastNotification FromAbiToast(toast::IToastNotification* notification) {
  // Here the default constructor stands for no toast, unlike NotificationData's, which makes new
  // data. Show and Hide pass this empty toast on, so the seam decides what null means.
  if (!notification) return plat::ToastNotification();
  // The same private query as in FromAbiData, with the same rule: call it inside a Guard, because
  // a toast of another origin throws.
  auto ours = winplat::ComPtr<toast::IToastNotification>(notification).try_as<ISimToastNotification>();
  if (!ours) winplat::Throw(E_INVALIDARG);
  return ours->Toast();
}

// A toast is made from a document, so creation goes through CreateToastNotification and this class
// defines no ActivateInstance of its own.
class ToastNotificationFactory final : public StaticsFactory<toast::IToastNotificationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateToastNotification(ABI::Windows::Data::Xml::Dom::IXmlDocument* content,
                                                    toast::IToastNotification** value) override {
    return Guard([&] {
      // The document is unwrapped and the seam's toast made first; if either throws, no wrapper
      // exists yet and value has not been assigned.
      plat::ToastNotification made(FromAbiDocument(content));
      *value = winplat::MakeComObject<ToastNotificationObject>(std::move(made)).detach();
    }, value);
  }
};

NATIVESIM_RUNTIME_CLASS(ToastNotification, u"Windows.UI.Notifications.ToastNotification", [] {
  return winplat::ComPtr<IActivationFactory>(winplat::MakeComObject<ToastNotificationFactory>().get());
})

// ---- ToastNotifier ------------------------------------------------------------------------

class ToastNotifierObject final
    : public winplat::Implements<toast::IToastNotifier, toast::IToastNotifier2> {
 public:
  explicit ToastNotifierObject(plat::ToastNotifier notifier) : notifier_(std::move(notifier)) {}

  // IToastNotifier
  HRESULT STDMETHODCALLTYPE Show(toast::IToastNotification* notification) override {
    // The argument is unwrapped before the notifier is called, so a toast of another origin fails
    // with nothing shown.
    return Guard([&] { notifier_.Show(FromAbiToast(notification)); });
  }
  HRESULT STDMETHODCALLTYPE Hide(toast::IToastNotification* notification) override {
    // Unwrapping gives the seam the same toast that Show received, even though the product only
    // ever holds the wrapper.
    return Guard([&] { notifier_.Hide(FromAbiToast(notification)); });
  }
  HRESULT STDMETHODCALLTYPE get_Setting(toast::NotificationSetting* value) override {
    // A plain cast with no table between, so the seam's numbers must match the ABI's: 0 has to
    // mean enabled on both sides.
    return Guard([&] { *value = static_cast<toast::NotificationSetting>(notifier_.Setting()); }, value);
  }
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override {
    return E_NOTIMPL;
  }

  // IToastNotifier2
  HRESULT STDMETHODCALLTYPE UpdateWithTagAndGroup(toast::INotificationData* data, HSTRING tag,
                                                  HSTRING group,
                                                  toast::NotificationUpdateResult* result) override {
    return Guard([&] {
      *result = static_cast<toast::NotificationUpdateResult>(
          notifier_.Update(FromAbiData(data), Text(tag), Text(group)));
    }, result);
  }
  HRESULT STDMETHODCALLTYPE UpdateWithTag(toast::INotificationData*, HSTRING,
                                          toast::NotificationUpdateResult*) override {
    return E_NOTIMPL;
  }

 protected:
  const char16_t* RuntimeClassName() const override { return u"Windows.UI.Notifications.ToastNotifier"; }

 private:
  const plat::ToastNotifier notifier_;
};

// Each call wraps the notifier in a new object. When the seam gives none the result is null, so
// whoever receives it must test the pointer.
winplat::ComPtr<toast::IToastNotifier> ToAbiNotifier(plat::ToastNotifier notifier) {
  // Has to come before the move below, after which notifier may no longer be asked.
  if (!notifier) return nullptr;
  return winplat::ComPtr<toast::IToastNotifier>(
      winplat::MakeComObject<ToastNotifierObject>(std::move(notifier)).get());
}

// ---- ToastNotificationHistory -------------------------------------------------------------

class ToastNotificationHistoryObject final
    : public winplat::Implements<toast::IToastNotificationHistory> {
 public:
  explicit ToastNotificationHistoryObject(plat::ToastNotificationHistory history)
      : history_(std::move(history)) {}

  HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) override {
    return Guard([&] { history_.RemoveGroup(Text(group)); });
  }
  HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) override {
    // The overload with an application id; RemoveGroup above leaves the id out and the choice of
    // application to the seam.
    return Guard([&] { history_.RemoveGroup(Text(group), Text(applicationId)); });
  }
  HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group,
                                                   HSTRING applicationId) override {
    // Tag comes before group in both the ABI and the seam. All three arguments are plain text, so
    // the compiler would not notice a swap.
    return Guard([&] { history_.RemoveGroupedTag(Text(tag), Text(group), Text(applicationId)); });
  }
  HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) override {
    return Guard([&] { history_.RemoveGroupedTag(Text(tag), Text(group)); });
  }
  // The removals that work all name a group; by tag alone, or for everything at once, there is
  // none.
  HRESULT STDMETHODCALLTYPE Remove(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING) override { return E_NOTIMPL; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.UI.Notifications.ToastNotificationHistory";
  }

 private:
  // Holds a handle only: the removals above go through it although it is const, so the list of
  // toasts lives in the seam and not in this object.
  const plat::ToastNotificationHistory history_;
};

// ---- ToastNotificationManager -------------------------------------------------------------

class ToastNotificationManagerStatics final
    : public StaticsFactory<toast::IToastNotificationManagerStatics,
                            toast::IToastNotificationManagerStatics2> {
 public:
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(toast::IToastNotifier** result) override {
    // Without an id the seam has to settle which application the notifier belongs to. Both
    // creators pass through ToAbiNotifier, so a missing notifier comes out as null from either.
    return Guard([&] {
      *result = ToAbiNotifier(plat::ToastNotificationManager::CreateToastNotifier()).detach();
    }, result);
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                      toast::IToastNotifier** result) override {
    return Guard([&] {
      *result = ToAbiNotifier(plat::ToastNotificationManager::CreateToastNotifier(Text(applicationId)))
                    .detach();
    }, result);
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(toast::ToastTemplateType,
                                               ABI::Windows::Data::Xml::Dom::IXmlDocument**) override {
    return E_NOTIMPL;
  }
  // Makes a new history object on each call; this costs nothing in state, as the object keeps only
  // what History() returned.
  HRESULT STDMETHODCALLTYPE get_History(toast::IToastNotificationHistory** value) override {
    return Guard([&] {
      *value = winplat::MakeComObject<ToastNotificationHistoryObject>(
                   plat::ToastNotificationManager::History())
                   .detach();
    }, value);
  }
};

// The manager is used through its factory alone: the lambda returns the statics object, from which
// the product obtains notifiers and the history.
NATIVESIM_RUNTIME_CLASS(ToastNotificationManager, u"Windows.UI.Notifications.ToastNotificationManager", [] {
  return winplat::ComPtr<IActivationFactory>(
      winplat::MakeComObject<ToastNotificationManagerStatics>().get());
})

}  // namespace
}  // namespace standins
