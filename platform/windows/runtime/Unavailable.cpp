// The Windows Runtime classes of the seam in the product DLL, until they are reached through
// their binary interface: every entry point answers as a system without the class does
// ("Class not registered", REGDB_E_CLASSNOTREG), through the library's existing failure paths.
// No object of these classes is ever made, so their other members are never reached.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Advertisement.h"
#include "plat/Bluetooth.h"
#include "plat/BluetoothAdapter.h"
#include "plat/DeviceEnumeration.h"
#include "plat/DevicePairing.h"
#include "plat/Radios.h"

namespace plat {
namespace {

[[noreturn]] void Unavailable() {
  throw hresult_error(static_cast<HRESULT>(0x80040154u), u"Class not registered");
}

}  // namespace

std::uint8_t BluetoothLEAdvertisementDataSection::DataType() const { Unavailable(); }
IBuffer BluetoothLEAdvertisementDataSection::Data() const { Unavailable(); }
std::uint32_t BluetoothLEAdvertisementServiceUuids::Size() const { Unavailable(); }
guid BluetoothLEAdvertisementServiceUuids::GetAt(std::uint32_t index) const { Unavailable(); }
void BluetoothLEAdvertisementServiceUuids::Append(const guid& uuid) { Unavailable(); }
BluetoothLEAdvertisementServiceUuids BluetoothLEAdvertisement::ServiceUuids() const { Unavailable(); }
std::u16string BluetoothLEAdvertisement::LocalName() const { Unavailable(); }
std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::DataSections() const { Unavailable(); }
std::vector<BluetoothLEAdvertisementDataSection> BluetoothLEAdvertisement::GetSectionsByType(std::uint8_t type) const { Unavailable(); }
BluetoothLEAdvertisementFilter::BluetoothLEAdvertisementFilter() { Unavailable(); }
BluetoothLEAdvertisement BluetoothLEAdvertisementFilter::Advertisement() const { Unavailable(); }
BluetoothLEAdvertisement BluetoothLEAdvertisementReceivedEventArgs::Advertisement() const { Unavailable(); }
std::uint64_t BluetoothLEAdvertisementReceivedEventArgs::BluetoothAddress() const { Unavailable(); }
BluetoothLEAdvertisementType BluetoothLEAdvertisementReceivedEventArgs::AdvertisementType() const { Unavailable(); }
std::int16_t BluetoothLEAdvertisementReceivedEventArgs::RawSignalStrengthInDBm() const { Unavailable(); }
BluetoothError BluetoothLEAdvertisementWatcherStoppedEventArgs::Error() const { Unavailable(); }
BluetoothLEAdvertisementWatcher::BluetoothLEAdvertisementWatcher(const BluetoothLEAdvertisementFilter& filter) { Unavailable(); }
BluetoothLEScanningMode BluetoothLEAdvertisementWatcher::ScanningMode() const { Unavailable(); }
void BluetoothLEAdvertisementWatcher::ScanningMode(BluetoothLEScanningMode mode) { Unavailable(); }
BluetoothLEAdvertisementWatcherStatus BluetoothLEAdvertisementWatcher::Status() const { Unavailable(); }
event_token BluetoothLEAdvertisementWatcher::Received(ReceivedHandler handler) { Unavailable(); }
void BluetoothLEAdvertisementWatcher::Received(event_token token) { Unavailable(); }
event_token BluetoothLEAdvertisementWatcher::Stopped(StoppedHandler handler) { Unavailable(); }
void BluetoothLEAdvertisementWatcher::Stopped(event_token token) { Unavailable(); }
void BluetoothLEAdvertisementWatcher::Start() { Unavailable(); }
void BluetoothLEAdvertisementWatcher::Stop() { Unavailable(); }
IAsyncOperation<BluetoothAdapter> BluetoothAdapter::GetDefaultAsync() { Unavailable(); }
std::uint64_t BluetoothAdapter::BluetoothAddress() const { Unavailable(); }
IAsyncOperation<plat::Radio> BluetoothAdapter::GetRadioAsync() const { Unavailable(); }
bool BluetoothAdapter::IsCentralRoleSupported() const { Unavailable(); }
bool BluetoothAdapter::IsPeripheralRoleSupported() const { Unavailable(); }
IAsyncOperation<BluetoothDevice> BluetoothDevice::FromBluetoothAddressAsync(std::uint64_t address) { Unavailable(); }
std::uint64_t BluetoothDevice::BluetoothAddress() const { Unavailable(); }
std::u16string BluetoothDevice::Name() const { Unavailable(); }
plat::DeviceInformation BluetoothDevice::DeviceInformation() const { Unavailable(); }
bool DeviceInformationPairing::IsPaired() const { Unavailable(); }
bool DeviceInformationPairing::CanPair() const { Unavailable(); }
DevicePairingProtectionLevel DeviceInformationPairing::ProtectionLevel() const { Unavailable(); }
IAsyncOperation<DeviceUnpairingResult> DeviceInformationPairing::UnpairAsync() const { Unavailable(); }
DeviceInformationCustomPairing DeviceInformationPairing::Custom() const { Unavailable(); }
DevicePairingKinds DevicePairingRequestedEventArgs::PairingKind() const { Unavailable(); }
std::u16string DevicePairingRequestedEventArgs::Pin() const { Unavailable(); }
void DevicePairingRequestedEventArgs::Accept() { Unavailable(); }
void DevicePairingRequestedEventArgs::Accept(const std::u16string& pin) { Unavailable(); }
event_token DeviceInformationCustomPairing::PairingRequested(PairingRequestedHandler handler) { Unavailable(); }
void DeviceInformationCustomPairing::PairingRequested(event_token token) { Unavailable(); }
IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(DevicePairingKinds kinds) { Unavailable(); }
IAsyncOperation<DevicePairingResult> DeviceInformationCustomPairing::PairAsync(DevicePairingKinds kinds, DevicePairingProtectionLevel minProtectionLevel) { Unavailable(); }

}  // namespace plat
