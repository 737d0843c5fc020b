// Windows.Devices.Bluetooth.Advertisement (plat/Advertisement.h) through its binary interface:
// the advertisement watcher made with its filter (the watcher factory's Create), its scanning
// mode, status, start and stop and its Received and Stopped events; the advertisements it hands
// out with their service UUIDs (the platform's IVector<Guid>), local name and data sections.
// Data sections, the stopped event's arguments and the filter are values or hold the system's
// object; a data section is read from the system's once.
//
// Identity: the library compares watchers with ==. A watcher reaches the seam through
// winplat::Canonical (one detail object per system watcher), and an event's sender is the
// watcher whose handler was registered.
#include "runtime/kit/Abi.h"

#include "windows.devices.bluetooth.advertisement.h"
#include "nativeapi.foundation.h"

#include <memory>
#include <utility>
#include <vector>

#include "plat/Advertisement.h"
#include "runtime/kit/Activation.h"
#include "runtime/kit/Buffer.h"
#include "runtime/kit/Collections.h"
#include "runtime/kit/Events.h"
#include "runtime/kit/Guid.h"
#include "runtime/kit/HString.h"
#include "runtime/kit/Identity.h"

namespace adv = ABI::Windows::Devices::Bluetooth::Advertisement;
namespace abi_collections = ABI::Windows::Foundation::Collections;

namespace plat::detail {

struct AdvertisementObject {
  winplat::ComPtr<adv::IBluetoothLEAdvertisement> abi;
  // For a filter's pattern: the system's filter it is the advertisement of, which the watcher
  // is made with. Null for a received advertisement.
  winplat::ComPtr<adv::IBluetoothLEAdvertisementFilter> filter;
};

struct AdvertisementReceivedObject {
  winplat::ComPtr<adv::IBluetoothLEAdvertisementReceivedEventArgs> abi;
};

struct AdvertisementWatcherObject {
  winplat::ComPtr<adv::IBluetoothLEAdvertisementWatcher> abi;
};

}  // namespace plat::detail

namespace plat {
namespace {

constexpr const char16_t* kFilterClass =
    u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementFilter";
constexpr const char16_t* kWatcherClass =
    u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";

using SectionVector = abi_collections::IVector<adv::BluetoothLEAdvertisementDataSection*>;
using SectionView = abi_collections::IVectorView<adv::BluetoothLEAdvertisementDataSection*>;

// The system object behind a handle. A default-constructed handle has none: its members raise
// the platform's failure for a null object rather than crash.
template <class Object>
auto* Abi(const std::shared_ptr<Object>& object) {
  if (!object || !object->abi) winplat::Throw(E_POINTER);
  return object->abi.get();
}

std::shared_ptr<detail::AdvertisementWatcherObject> WatcherFromAbi(
    const winplat::ComPtr<adv::IBluetoothLEAdvertisementWatcher>& abi) {
  return winplat::Canonical<detail::AdvertisementWatcherObject>(
      abi, [](const winplat::ComPtr<adv::IBluetoothLEAdvertisementWatcher>& held) {
        return std::make_shared<detail::AdvertisementWatcherObject>(
            detail::AdvertisementWatcherObject{held});
      });
}

// The sender of a watcher's event: the watcher the handler was registered on while the library
// holds it; after that, the canonical object of the system's sender (which the library no
// longer knows, and ignores).
BluetoothLEAdvertisementWatcher SenderOf(
    const std::weak_ptr<detail::AdvertisementWatcherObject>& registered,
    adv::IBluetoothLEAdvertisementWatcher* sender) {
  if (auto alive = registered.lock()) return BluetoothLEAdvertisementWatcher(alive);
  return BluetoothLEAdvertisementWatcher(
      WatcherFromAbi(winplat::ComPtr<adv::IBluetoothLEAdvertisementWatcher>(sender)));
}

winplat::ComPtr<ABI::NativeApi::Collections::IGuidVector> ServiceUuidsOf(
    const std::shared_ptr<detail::AdvertisementObject>& object) {
  winplat::ComPtr<ABI::NativeApi::Collections::IGuidVector> uuids;
  winplat::Check(Abi(object)->get_ServiceUuids(uuids.put()));
  if (!uuids) winplat::Throw(E_POINTER);
  return uuids;
}

// The seam's values of the system's data sections, in their order.
template <class Sections>
std::vector<BluetoothLEAdvertisementDataSection> SectionsFrom(Sections* sections) {
  std::vector<BluetoothLEAdvertisementDataSection> out;
  for (const auto& section : winplat::ReadAll(sections)) {
    if (!section) winplat::Throw(E_POINTER);
    BYTE type = 0;
    winplat::Check(section->get_DataType(&type));
    winplat::ComPtr<ABI::Windows::Storage::Streams::IBuffer> data;
    winplat::Check(section->get_Data(data.put()));
    out.emplace_back(type, winplat::FromAbiBuffer(data.get()));
  }
  return out;
}

}  // namespace

// ---- Data sections and service UUIDs (values, and a live view) ------------------------------

std::uint8_t BluetoothLEAdvertisementDataSection::DataType() const { return dataType_; }

IBuffer BluetoothLEAdvertisementDataSection::Data() const { return data_; }

std::uint32_t BluetoothLEAdvertisementServiceUuids::Size() const {
  UINT32 size = 0;
  winplat::Check(ServiceUuidsOf(object_)->get_Size(&size));
  return size;
}

guid BluetoothLEAdvertisementServiceUuids::GetAt(std::uint32_t index) const {
  ::GUID uuid{};
  winplat::Check(ServiceUuidsOf(object_)->GetAt(index, &uuid));
  return winplat::FromAbiGuid(uuid);
}

void BluetoothLEAdvertisementServiceUuids::Append(const guid& uuid) {
  winplat::Check(ServiceUuidsOf(object_)->Append(winplat::ToAbiGuid(uuid)));
}

// ---- Advertisements and the filter ------------------------------------------------------

BluetoothLEAdvertisementServiceUuids BluetoothLEAdvertisement::ServiceUuids() const {
  Abi(object_);
  return BluetoothLEAdvertisementServiceUuids(object_);
}

std::u16string BluetoothLEAdvertisement::LocalName() const {
  winplat::HString name;
  winplat::Check(Abi(object_)->get_LocalName(name.put()));
  return name.str();
}

std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::DataSections() const {
  winplat::ComPtr<SectionVector> sections;
  winplat::Check(Abi(object_)->get_DataSections(sections.put()));
  if (!sections) winplat::Throw(E_POINTER);
  return SectionsFrom(sections.get());
}

std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::GetSectionsByType(
    std::uint8_t type) const {
  winplat::ComPtr<SectionView> sections;
  winplat::Check(Abi(object_)->GetSectionsByType(type, sections.put()));
  if (!sections) winplat::Throw(E_POINTER);
  return SectionsFrom(sections.get());
}

BluetoothLEAdvertisementFilter::BluetoothLEAdvertisementFilter() {
  auto filter = winplat::ActivateInstance<adv::IBluetoothLEAdvertisementFilter>(kFilterClass);
  winplat::ComPtr<adv::IBluetoothLEAdvertisement> pattern;
  winplat::Check(filter->get_Advertisement(pattern.put()));
  if (!pattern) winplat::Throw(E_POINTER);
  advertisement_ = BluetoothLEAdvertisement(std::make_shared<detail::AdvertisementObject>(
      detail::AdvertisementObject{std::move(pattern), std::move(filter)}));
}

BluetoothLEAdvertisement BluetoothLEAdvertisementFilter::Advertisement() const {
  return advertisement_;
}

// ---- Event arguments ----------------------------------------------------------------------

BluetoothLEAdvertisement BluetoothLEAdvertisementReceivedEventArgs::Advertisement() const {
  winplat::ComPtr<adv::IBluetoothLEAdvertisement> advertisement;
  winplat::Check(Abi(object_)->get_Advertisement(advertisement.put()));
  if (!advertisement) return BluetoothLEAdvertisement();
  return BluetoothLEAdvertisement(std::make_shared<detail::AdvertisementObject>(
      detail::AdvertisementObject{std::move(advertisement), nullptr}));
}

std::uint64_t BluetoothLEAdvertisementReceivedEventArgs::BluetoothAddress() const {
  UINT64 address = 0;
  winplat::Check(Abi(object_)->get_BluetoothAddress(&address));
  return address;
}

BluetoothLEAdvertisementType BluetoothLEAdvertisementReceivedEventArgs::AdvertisementType() const {
  adv::BluetoothLEAdvertisementType type{};
  winplat::Check(Abi(object_)->get_AdvertisementType(&type));
  return static_cast<BluetoothLEAdvertisementType>(type);
}

std::int16_t BluetoothLEAdvertisementReceivedEventArgs::RawSignalStrengthInDBm() const {
  INT16 rssi = 0;
  winplat::Check(Abi(object_)->get_RawSignalStrengthInDBm(&rssi));
  return rssi;
}

BluetoothError BluetoothLEAdvertisementWatcherStoppedEventArgs::Error() const { return error_; }

// ---- The watcher --------------------------------------------------------------------------

BluetoothLEAdvertisementWatcher::BluetoothLEAdvertisementWatcher(
    const BluetoothLEAdvertisementFilter& filter) {
  const auto& pattern = filter.advertisement().object();
  if (!pattern || !pattern->abi) winplat::Throw(E_POINTER);
  winplat::ComPtr<adv::IBluetoothLEAdvertisementFilter> abiFilter = pattern->filter;
  if (!abiFilter) {
    // An advertisement that came from elsewhere as the pattern: a filter of the system's for it.
    abiFilter = winplat::ActivateInstance<adv::IBluetoothLEAdvertisementFilter>(kFilterClass);
    winplat::Check(abiFilter->put_Advertisement(pattern->abi.get()));
  }
  auto factory =
      winplat::GetActivationFactory<adv::IBluetoothLEAdvertisementWatcherFactory>(kWatcherClass);
  winplat::ComPtr<adv::IBluetoothLEAdvertisementWatcher> watcher;
  winplat::Check(factory->Create(abiFilter.get(), watcher.put()));
  if (!watcher) winplat::Throw(E_POINTER);
  object_ = WatcherFromAbi(watcher);
}

BluetoothLEScanningMode BluetoothLEAdvertisementWatcher::ScanningMode() const {
  adv::BluetoothLEScanningMode mode{};
  winplat::Check(Abi(object_)->get_ScanningMode(&mode));
  return static_cast<BluetoothLEScanningMode>(mode);
}

void BluetoothLEAdvertisementWatcher::ScanningMode(BluetoothLEScanningMode mode) {
  winplat::Check(Abi(object_)->put_ScanningMode(static_cast<adv::BluetoothLEScanningMode>(mode)));
}

BluetoothLEAdvertisementWatcherStatus BluetoothLEAdvertisementWatcher::Status() const {
  adv::BluetoothLEAdvertisementWatcherStatus status{};
  winplat::Check(Abi(object_)->get_Status(&status));
  return static_cast<BluetoothLEAdvertisementWatcherStatus>(status);
}

event_token BluetoothLEAdvertisementWatcher::Received(ReceivedHandler handler) {
  std::weak_ptr<detail::AdvertisementWatcherObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &adv::IBluetoothLEAdvertisementWatcher::add_Received,
      [registered, handler = std::move(handler)](
          adv::IBluetoothLEAdvertisementWatcher* sender,
          adv::IBluetoothLEAdvertisementReceivedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        BluetoothLEAdvertisementReceivedEventArgs seamArgs(
            std::make_shared<detail::AdvertisementReceivedObject>(detail::AdvertisementReceivedObject{
                winplat::ComPtr<adv::IBluetoothLEAdvertisementReceivedEventArgs>(args)}));
        handler(SenderOf(registered, sender), seamArgs);
      });
}

void BluetoothLEAdvertisementWatcher::Received(event_token token) {
  winplat::RemoveEvent(Abi(object_), &adv::IBluetoothLEAdvertisementWatcher::remove_Received, token);
}

event_token BluetoothLEAdvertisementWatcher::Stopped(StoppedHandler handler) {
  std::weak_ptr<detail::AdvertisementWatcherObject> registered = object_;
  return winplat::AddEvent(
      Abi(object_), &adv::IBluetoothLEAdvertisementWatcher::add_Stopped,
      [registered, handler = std::move(handler)](
          adv::IBluetoothLEAdvertisementWatcher* sender,
          adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) {
        if (!args) winplat::Throw(E_POINTER);
        ABI::Windows::Devices::Bluetooth::BluetoothError error{};
        winplat::Check(args->get_Error(&error));
        handler(SenderOf(registered, sender),
                BluetoothLEAdvertisementWatcherStoppedEventArgs(static_cast<BluetoothError>(error)));
      });
}

void BluetoothLEAdvertisementWatcher::Stopped(event_token token) {
  winplat::RemoveEvent(Abi(object_), &adv::IBluetoothLEAdvertisementWatcher::remove_Stopped, token);
}

void BluetoothLEAdvertisementWatcher::Start() { winplat::Check(Abi(object_)->Start()); }

void BluetoothLEAdvertisementWatcher::Stop() { winplat::Check(Abi(object_)->Stop()); }

}  // namespace plat
