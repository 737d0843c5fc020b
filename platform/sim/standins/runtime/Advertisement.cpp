// Windows.Devices.Bluetooth.Advertisement of the simulated world (plat/Advertisement.h) through the
// binary interface: the activatable BluetoothLEAdvertisementFilter, the watcher's factory
// (Create with a filter), and what they lead to: the watcher with its scanning mode, status,
// start, stop and its Received and Stopped events; advertisements with their local name, service
// UUIDs (a live IVector<Guid>: Append changes the advertisement), data sections and sections by
// type. Members the seam does not offer answer E_NOTIMPL (among them the watcher's default
// constructor, and changing a filter's pattern or an advertisement's sections).
//
// Identity: the same seam watcher is always the same ABI object while the product holds it (an
// event's sender), through an AbiIdentityMap. A filter the product hands back to the watcher's
// factory is ours: it is found again through a private interface.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.advertisement.h"
#include "nativeapi.foundation.h"

#include <utility>
#include <vector>

#include "AbiObjects.h"
#include "Component.h"
#include "plat/Advertisement.h"
#include "runtime/kit/AbiIdentity.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Guard.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/VectorObject.h"

namespace standins {

// The private interface of our filters (handed to nobody but the product, which hands them
// back to the watcher's factory): the seam filter it stands for.
struct ISimAdvertisementFilter : public IUnknown {
  // Hands the seam handle back by value instead of through an out pointer and an HRESULT. Both
  // ends, FilterObject and WatcherFactory::Create, are compiled in this file, so they agree on
  // that C++ type.
  virtual plat::BluetoothLEAdvertisementFilter Filter() const = 0;
};

}  // namespace standins

// Ties the interface to its id, which __uuidof needs in WatcherFactory::Create. The macro
// specialises a global template, so it has to stand at global scope: the namespace is closed
// before it and opened again after it.
__CRT_UUID_DECL(standins::ISimAdvertisementFilter, 0xdc932070, 0x5548, 0x4412, 0xa5, 0x43, 0xbe,
                0xe8, 0xa8, 0xd5, 0xf8, 0x4e)

namespace standins {
namespace {

namespace adv = ABI::Windows::Devices::Bluetooth::Advertisement;
namespace wf = ABI::Windows::Foundation;
namespace wfc = ABI::Windows::Foundation::Collections;
namespace guids = ABI::NativeApi::Collections;
using winplat::ComPtr;
using winplat::Guard;

using SectionVector = wfc::IVector<adv::BluetoothLEAdvertisementDataSection*>;
using SectionView = wfc::IVectorView<adv::BluetoothLEAdvertisementDataSection*>;
using SectionIterable = wfc::IIterable<adv::BluetoothLEAdvertisementDataSection*>;
using ReceivedHandler = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                               adv::BluetoothLEAdvertisementReceivedEventArgs*>;
using StoppedHandler = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                              adv::BluetoothLEAdvertisementWatcherStoppedEventArgs*>;

// ---- Data sections and service UUIDs ------------------------------------------------------

class DataSectionObject final : public winplat::Implements<adv::IBluetoothLEAdvertisementDataSection> {
 public:
  explicit DataSectionObject(plat::BluetoothLEAdvertisementDataSection section)
      : section_(std::move(section)) {}

  HRESULT STDMETHODCALLTYPE get_DataType(BYTE* value) override {
    return Guard([&] { *value = section_.DataType(); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_DataType(BYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Data(ABI::Windows::Storage::Streams::IBuffer** value) override {
    // The result is nulled first, so a caller finds null rather than a stale pointer when Data()
    // or the conversion throws. detach() then hands the one reference to the caller, who releases
    // it. The other getters that return an object follow the same two steps.
    return Guard([&] {
      *value = nullptr;
      *value = winplat::ToAbiBuffer(section_.Data()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_Data(ABI::Windows::Storage::Streams::IBuffer*) override {
    return E_NOTIMPL;
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementDataSection";
  }

 private:
  plat::BluetoothLEAdvertisementDataSection section_;
};

// Wraps the seam's sections, in their order, as the item list of an ABI collection. It is a
// template because get_DataSections fills a vector and GetSectionsByType a view, each with its own
// Items type. Sections have no identity map: asking twice for the same section gives two different
// objects.
template <class Collection>
typename Collection::Items SectionItems(const std::vector<plat::BluetoothLEAdvertisementDataSection>& sections) {
  typename Collection::Items items;
  items.reserve(sections.size());
  for (const auto& section : sections) {
    // The ComPtr built from the raw pointer takes a reference of its own, and the temporary from
    // MakeComObject drops its reference at the end of the statement. One reference per section is
    // left, held by the list.
    items.push_back(ComPtr<adv::IBluetoothLEAdvertisementDataSection>(
        winplat::MakeComObject<DataSectionObject>(section).get()));
  }
  return items;
}

// An iterator over the UUIDs the list held when it was asked for one.
class GuidIteratorObject final : public winplat::Implements<guids::IGuidIterator> {
 public:
  // Owns its copy of the UUIDs, so an Append to the advertisement after First() neither shows up
  // here nor disturbs the position.
  explicit GuidIteratorObject(std::vector<::GUID> uuids) : uuids_(std::move(uuids)) {}

  HRESULT STDMETHODCALLTYPE get_Current(::GUID* value) override {
    if (!value) return E_POINTER;
    // Past the last item, and from the start for an empty list, there is no current item:
    // E_BOUNDS, with *value left untouched.
    if (index_ >= uuids_.size()) return E_BOUNDS;
    *value = uuids_[index_];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* value) override {
    if (!value) return E_POINTER;
    *value = index_ < uuids_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(boolean* value) override {
    if (!value) return E_POINTER;
    // The index stops at the size, so further calls past the end keep answering FALSE. With two
    // UUIDs, successive calls move the index 0 to 1 (TRUE), 1 to 2 (FALSE), then leave it at 2
    // (FALSE).
    if (index_ < uuids_.size()) ++index_;
    *value = index_ < uuids_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, ::GUID* items, UINT32* count) override {
    // A null array is accepted when the capacity is 0; the call then reports 0 items and does not
    // move.
    if (!count || (capacity && !items)) return E_POINTER;
    UINT32 n = 0;
    // Copying starts at the current item and moves the iterator past what was copied. With three
    // UUIDs, the index at 1 and a capacity of 5, it copies two, reports 2 and leaves the index at
    // 3, the end.
    for (; n < capacity && index_ < uuids_.size(); ++n, ++index_) items[n] = uuids_[index_];
    *count = n;
    return S_OK;
  }

 private:
  std::vector<::GUID> uuids_;
  std::size_t index_ = 0;  // one reader at a time, as the system's iterators
};

// The advertisement's service UUIDs, live: every call reads (or appends to) the seam's list.
class ServiceUuidsObject final : public winplat::Implements<guids::IGuidVector, guids::IGuidIterable> {
 public:
  explicit ServiceUuidsObject(plat::BluetoothLEAdvertisementServiceUuids uuids)
      : uuids_(std::move(uuids)) {}

  HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, ::GUID* value) override {
    // The index goes to the seam's list unchecked by this class; how an index past the end is
    // answered is decided there.
    return Guard([&] { *value = winplat::ToAbiGuid(uuids_.GetAt(index)); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
    return Guard([&] { *size = uuids_.Size(); }, size);
  }
  HRESULT STDMETHODCALLTYPE GetView(guids::IGuidVectorView** view) override {
    if (view) *view = nullptr;
    return E_NOTIMPL;
  }
  // Searches a copy of the list from the front, so of equal UUIDs the first is reported: looking
  // for B in A, B, B gives index 1. When nothing matches, index is 0 and found is FALSE, so the
  // index means something only when found is TRUE.
  HRESULT STDMETHODCALLTYPE IndexOf(::GUID value, UINT32* index, boolean* found) override {
    return Guard([&] {
      *index = 0;
      *found = FALSE;
      const std::vector<::GUID> all = All();
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (IsEqualGUID(all[i], value)) {
          *index = static_cast<UINT32>(i);
          *found = TRUE;
          // Leaves the lambda only; the method's result still comes from Guard.
          return;
        }
      }
    }, index, found);
  }
  HRESULT STDMETHODCALLTYPE SetAt(UINT32, ::GUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertAt(UINT32, ::GUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAt(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Append(::GUID value) override {
    // Changes the seam's list itself, not a copy held here, so a later GetAt, get_Size or First on
    // this object reads the list with the new entry.
    return Guard([&] { uuids_.Append(winplat::FromAbiGuid(value)); });
  }
  HRESULT STDMETHODCALLTYPE RemoveAtEnd() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, ::GUID* items,
                                    UINT32* count) override {
    // Checked apart from Guard, which is given only count: items may be null when the capacity is
    // 0.
    if (capacity && !items) return E_POINTER;
    return Guard([&] {
      const std::vector<::GUID> all = All();
      UINT32 n = 0;
      // Stops at the capacity or at the end of the list, whichever comes first. Of five UUIDs,
      // start 3 with capacity 4 copies two and sets count to 2. A start at or past the end copies
      // nothing and gives a count of 0 rather than an error.
      for (; n < capacity && start + n < all.size(); ++n) items[n] = all[start + n];
      *count = n;
    }, count);
  }
  HRESULT STDMETHODCALLTYPE ReplaceAll(UINT32, ::GUID*) override { return E_NOTIMPL; }
  // IGuidIterable
  HRESULT STDMETHODCALLTYPE First(guids::IGuidIterator** first) override {
    // The iterator gets a copy made by All(), not the live list, so iteration works on a fixed set
    // of UUIDs.
    return Guard([&] {
      *first = nullptr;
      *first = winplat::MakeComObject<GuidIteratorObject>(All()).detach();
    }, first);
  }

 private:
  // Reads the whole list through the seam, one GetAt per entry, and converts each to the system's
  // GUID. IndexOf, GetMany and First work on this copy, so each of their calls costs a full read
  // of the list.
  std::vector<::GUID> All() const {
    std::vector<::GUID> all;
    const std::uint32_t size = uuids_.Size();
    for (std::uint32_t i = 0; i < size; ++i) all.push_back(winplat::ToAbiGuid(uuids_.GetAt(i)));
    return all;
  }

  // Mutable so that the const All() can call the handle's methods.
  mutable plat::BluetoothLEAdvertisementServiceUuids uuids_;
};

// ---- Advertisements and filters -----------------------------------------------------------

class AdvertisementObject final : public winplat::Implements<adv::IBluetoothLEAdvertisement> {
 public:
  explicit AdvertisementObject(plat::BluetoothLEAdvertisement advertisement)
      : advertisement_(std::move(advertisement)) {}

  HRESULT STDMETHODCALLTYPE get_Flags(IInspectable** value) override {
    // Although the member is not offered, a given out pointer is nulled, so a caller that releases
    // its result without looking at the HRESULT finds no stale pointer. The other unsupported
    // getters with an interface result do the same.
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_Flags(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* value) override {
    // The string is a duplicate that belongs to the caller, who deletes it; it does not depend on
    // this object staying alive.
    return Guard([&] {
      *value = nullptr;
      *value = winplat::DuplicateHString(advertisement_.LocalName());
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ServiceUuids(guids::IGuidVector** value) override {
    // Each call makes a new wrapper over the advertisement's UUID list. The wrappers differ by
    // identity, but what is appended through one is read from the seam's list by the others.
    return Guard([&] {
      *value = nullptr;
      *value = winplat::MakeComObject<ServiceUuidsObject>(advertisement_.ServiceUuids()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE get_ManufacturerData(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DataSections(SectionVector** value) override {
    using Vector = winplat::ReadOnlyVectorObject<SectionVector, SectionView, SectionIterable>;
    // The vector is filled when the getter runs: it holds the sections the advertisement had at
    // that moment, each already wrapped by SectionItems.
    return Guard([&] {
      *value = nullptr;
      *value = winplat::MakeComObject<Vector>(SectionItems<Vector>(advertisement_.DataSections())).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE GetManufacturerDataByCompanyId(UINT16, IInspectable** dataList) override {
    if (dataList) *dataList = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSectionsByType(BYTE type, SectionView** sectionList) override {
    using View = winplat::VectorViewObject<SectionView, SectionIterable>;
    // The selection by type is the seam's; only the sections it returns are wrapped. The result is
    // a view, where get_DataSections gives a vector, hence the other Items type for SectionItems.
    return Guard([&] {
      *sectionList = nullptr;
      *sectionList =
          winplat::MakeComObject<View>(SectionItems<View>(advertisement_.GetSectionsByType(type))).detach();
    }, sectionList);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisement";
  }

 private:
  plat::BluetoothLEAdvertisement advertisement_;
};

// An empty seam handle becomes a null pointer, so the get_Advertisement methods then return null
// without raising an error. There is no identity map for advertisements: two calls for the same
// one give two objects over the same seam advertisement.
ComPtr<adv::IBluetoothLEAdvertisement> ToAbiAdvertisement(const plat::BluetoothLEAdvertisement& advertisement) {
  if (!advertisement) return nullptr;
  return ComPtr<adv::IBluetoothLEAdvertisement>(
      winplat::MakeComObject<AdvertisementObject>(advertisement).get());
}

// Carries two interfaces: the system's, which the product works with, and the private one, by
// which WatcherFactory::Create recognises a filter made here and reaches its seam filter.
class FilterObject final
    : public winplat::Implements<adv::IBluetoothLEAdvertisementFilter, ISimAdvertisementFilter> {
 public:
  HRESULT STDMETHODCALLTYPE get_Advertisement(adv::IBluetoothLEAdvertisement** value) override {
    // This is how the product sets what to scan for: it takes the filter's advertisement, then its
    // service UUIDs, and appends to them. The wrappers in between may be released afterwards,
    // since the change is made in the seam's advertisement, not in the wrappers.
    return Guard([&] {
      *value = nullptr;
      *value = ToAbiAdvertisement(filter_.Advertisement()).detach();
    }, value);
  }
  HRESULT STDMETHODCALLTYPE put_Advertisement(adv::IBluetoothLEAdvertisement*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BytePatterns(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  plat::BluetoothLEAdvertisementFilter Filter() const override { return filter_; }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementFilter";
  }

 private:
  plat::BluetoothLEAdvertisementFilter filter_;  // a new, empty filter of the world
};

// The filter's factory: its default constructor.
class FilterFactory final : public winplat::Implements<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    return Guard([&] {
      *instance = nullptr;
      // Made without arguments, so filter_ is default-constructed and each activation gets a
      // filter of its own. The cast below names the system's interface as the base through which
      // the object becomes an IInspectable.
      auto filter = winplat::MakeComObject<FilterObject>();
      *instance = static_cast<adv::IBluetoothLEAdvertisementFilter*>(filter.detach());
    }, instance);
  }
};

// ---- Event arguments ----------------------------------------------------------------------

class ReceivedArgsObject final
    : public winplat::Implements<adv::IBluetoothLEAdvertisementReceivedEventArgs> {
 public:
  // Wraps the arguments of one event; the add_Received handler makes a new object for each call of
  // the delegate.
  explicit ReceivedArgsObject(plat::BluetoothLEAdvertisementReceivedEventArgs args)
      : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* value) override {
    return Guard([&] { *value = args_.RawSignalStrengthInDBm(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) override {
    return Guard([&] { *value = args_.BluetoothAddress(); }, value);
  }
  HRESULT STDMETHODCALLTYPE get_AdvertisementType(adv::BluetoothLEAdvertisementType* value) override {
    // The cast carries the number over unchanged, so the seam's enumeration must keep the same
    // values as the system's. The same holds for the error, status and scanning mode casts below.
    return Guard([&] { *value = static_cast<adv::BluetoothLEAdvertisementType>(args_.AdvertisementType()); },
                 value);
  }
  // widl writes the Foundation structures of these slots unqualified ("struct DateTime"), which
  // names a structure of this namespace in C++; a pointer either way.
  HRESULT STDMETHODCALLTYPE get_Timestamp(adv::DateTime*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Advertisement(adv::IBluetoothLEAdvertisement** value) override {
    // Every call wraps the advertisement anew, so a handler that reads it repeatedly gets
    // different objects with the same content.
    return Guard([&] {
      *value = nullptr;
      *value = ToAbiAdvertisement(args_.Advertisement()).detach();
    }, value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs";
  }

 private:
  plat::BluetoothLEAdvertisementReceivedEventArgs args_;
};

class StoppedArgsObject final
    : public winplat::Implements<adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs> {
 public:
  // As with the Received arguments, one object is made per call of the delegate, and it only
  // passes on the seam's error.
  explicit StoppedArgsObject(plat::BluetoothLEAdvertisementWatcherStoppedEventArgs args)
      : args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE get_Error(ABI::Windows::Devices::Bluetooth::BluetoothError* value) override {
    return Guard([&] { *value = static_cast<ABI::Windows::Devices::Bluetooth::BluetoothError>(args_.Error()); },
                 value);
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs";
  }

 private:
  plat::BluetoothLEAdvertisementWatcherStoppedEventArgs args_;
};

// ---- The watcher --------------------------------------------------------------------------

class WatcherObject final : public winplat::Implements<adv::IBluetoothLEAdvertisementWatcher> {
 public:
  // Made through AbiObjectOf, both in WatcherFactory::Create and for an event's sender, so that
  // the identity map knows the object. Making one directly would give the product a second
  // identity for the same watcher.
  explicit WatcherObject(plat::BluetoothLEAdvertisementWatcher watcher) : watcher_(std::move(watcher)) {}
  // Takes the object out of the identity map under the key it was looked up by. The destructor's
  // body runs before watcher_ is destroyed, so the seam object that serves as the key is still
  // held here.
  ~WatcherObject() override { AbiObjectsOf<WatcherObject>().Forget(watcher_.object().get(), this); }

  // (adv::TimeSpan: see get_Timestamp above.)
  HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(adv::TimeSpan*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(adv::TimeSpan*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(adv::TimeSpan*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(adv::TimeSpan*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Status(adv::BluetoothLEAdvertisementWatcherStatus* value) override {
    return Guard([&] { *value = static_cast<adv::BluetoothLEAdvertisementWatcherStatus>(watcher_.Status()); },
                 value);
  }
  HRESULT STDMETHODCALLTYPE get_ScanningMode(adv::BluetoothLEScanningMode* value) override {
    return Guard([&] { *value = static_cast<adv::BluetoothLEScanningMode>(watcher_.ScanningMode()); }, value);
  }
  HRESULT STDMETHODCALLTYPE put_ScanningMode(adv::BluetoothLEScanningMode value) override {
    // There is no out pointer to hand to Guard here, nor in Start, Stop and the remove_ methods;
    // Guard only runs the seam call.
    return Guard([&] { watcher_.ScanningMode(static_cast<plat::BluetoothLEScanningMode>(value)); });
  }
  HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(IInspectable** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(adv::IBluetoothLEAdvertisementFilter** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(adv::IBluetoothLEAdvertisementFilter*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    return Guard([&] { watcher_.Start(); });
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    return Guard([&] { watcher_.Stop(); });
  }
  HRESULT STDMETHODCALLTYPE add_Received(ReceivedHandler* handler, EventRegistrationToken* token) override {
    // A null delegate is refused before anything is registered, so the handler below can call keep
    // without a check.
    if (!handler) return E_INVALIDARG;
    return Guard([&] {
      // The seam holds the delegate for as long as the handler is registered.
      token->value = watcher_.Received(
          [keep = ComPtr<ReceivedHandler>(handler)](const plat::BluetoothLEAdvertisementWatcher& sender,
                                                    const plat::BluetoothLEAdvertisementReceivedEventArgs& args) {
            // Looks up the ABI object for the seam's sender: the one the product got from Create
            // while that is alive, otherwise a new one. The lambda captures only the delegate and
            // not this, so a registered handler does not keep the WatcherObject alive.
            ComPtr<adv::IBluetoothLEAdvertisementWatcher> abiSender(AbiObjectOf<WatcherObject>(sender).get());
            auto abiArgs = winplat::MakeComObject<ReceivedArgsObject>(args);
            // The delegate's HRESULT is dropped: a handler that fails neither raises an error in
            // the seam nor loses its registration. Both pointers are only lent for the call, so a
            // handler that wants to keep the sender or the arguments must take its own reference.
            keep->Invoke(abiSender.get(), abiArgs.get());
          }).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken token) override {
    // Given a token instead of a handler, the seam's Received removes a registration. The number
    // is the one add_Received stored in the caller's token, so it is enough to rebuild the seam's
    // token from it.
    return Guard([&] { watcher_.Received(plat::event_token{token.value}); });
  }
  HRESULT STDMETHODCALLTYPE add_Stopped(StoppedHandler* handler, EventRegistrationToken* token) override {
    if (!handler) return E_INVALIDARG;
    // Same scheme as add_Received: the lambda keeps the delegate alive, finds the sender through
    // the identity map and makes new arguments for the call. Its tokens come from the seam's
    // Stopped event and go back through remove_Stopped, not remove_Received.
    return Guard([&] {
      token->value = watcher_.Stopped(
          [keep = ComPtr<StoppedHandler>(handler)](const plat::BluetoothLEAdvertisementWatcher& sender,
                                                   const plat::BluetoothLEAdvertisementWatcherStoppedEventArgs& args) {
            ComPtr<adv::IBluetoothLEAdvertisementWatcher> abiSender(AbiObjectOf<WatcherObject>(sender).get());
            auto abiArgs = winplat::MakeComObject<StoppedArgsObject>(args);
            keep->Invoke(abiSender.get(), abiArgs.get());
          }).value;
    }, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) override {
    // The token goes back to the event it came from; the two events are separate overload pairs of
    // the seam's watcher.
    return Guard([&] { watcher_.Stopped(plat::event_token{token.value}); });
  }

 protected:
  const char16_t* RuntimeClassName() const override {
    return u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
  }

 private:
  plat::BluetoothLEAdvertisementWatcher watcher_;
};

// The watcher's factory: Create with a filter of ours. The default constructor (a watcher
// without a filter) is not the seam's: E_NOTIMPL.
class WatcherFactory final : public StaticsFactory<adv::IBluetoothLEAdvertisementWatcherFactory> {
 public:
  HRESULT STDMETHODCALLTYPE Create(adv::IBluetoothLEAdvertisementFilter* advertisementFilter,
                                   adv::IBluetoothLEAdvertisementWatcher** value) override {
    return Guard([&] {
      *value = nullptr;
      ComPtr<ISimAdvertisementFilter> ours;
      // A null filter, one that does not know the private interface, and one that answers with a
      // null pointer all end in E_INVALIDARG. Only a filter that passes this test has a seam
      // filter to build the watcher from.
      if (!advertisementFilter ||
          FAILED(advertisementFilter->QueryInterface(__uuidof(ISimAdvertisementFilter), ours.put_void())) ||
          !ours) {
        winplat::Throw(E_INVALIDARG);
      }
      // The seam watcher is built from the filter's own seam handle, then wrapped through
      // AbiObjectOf rather than MakeComObject. That enters it in the identity map, which lets the
      // event handlers find this very object again as the sender.
      plat::BluetoothLEAdvertisementWatcher watcher(ours->Filter());
      *value = AbiObjectOf<WatcherObject>(watcher).detach();
    }, value);
  }
};

NATIVESIM_RUNTIME_CLASS(BluetoothLEAdvertisementFilter, u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementFilter", [] {
  // Each call of the lambda makes a new factory. The factories hold no state of their own, so it
  // does not matter which one creates a filter.
  return ComPtr<IActivationFactory>(winplat::MakeComObject<FilterFactory>().get());
})

NATIVESIM_RUNTIME_CLASS(BluetoothLEAdvertisementWatcher, u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher", [] {
  return ComPtr<IActivationFactory>(winplat::MakeComObject<WatcherFactory>().get());
})

}  // namespace
}  // namespace standins
