// The simulated PC's known Bluetooth devices and the identity part of BluetoothLEDevice and
// DeviceInformation.
#include "ble/Devices.h"

#include <cstdio>
#include <map>

#include "core/SimKit.h"

namespace sim {

namespace {

// Keeps two tables of configured devices, LE and classic, and turns an LE entry into the handles
// the PC side sees. Configurations are copied in and out under one lock; ChangePairing edits a
// stored entry in place. FromBluetoothAddressAsync copies an LE entry into a new object, and the
// getters read that object, so a later change to the table does not alter a handle already given
// out. Add a device before asking for it, since an unknown address yields an empty handle.
struct Known {
  std::mutex mu;
  std::map<std::uint64_t, LeDeviceConfig> le;  // guarded by mu
  std::map<std::uint64_t, ClassicDeviceConfig> classic;  // guarded by mu
};

// Allocated once and not deleted, so a worker thread that still runs during static destruction
// finds a live mutex and live maps.
Known& TheDevices() {
  static Known* known = new Known();
  return *known;
}

// Writes the low 48 bits, highest byte first: 0x010203040506 becomes "01:02:03:04:05:06". That is
// 17 characters plus the terminating null, which fills the buffer exactly.
std::string ColonHex(std::uint64_t address) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x",
                static_cast<unsigned>((address >> 40) & 0xFF),
                static_cast<unsigned>((address >> 32) & 0xFF),
                static_cast<unsigned>((address >> 24) & 0xFF),
                static_cast<unsigned>((address >> 16) & 0xFF),
                static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>(address & 0xFF));
  return text;
}

}  // namespace

// Adding an address again replaces the whole entry, including its pairing configuration. The key
// is cut to 48 bits, while the stored config.address stays as given.
void AddLeDevice(const LeDeviceConfig& config) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  TheDevices().le[config.address & 0xFFFFFFFFFFFFull] = config;
}

void RemoveLeDevice(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  TheDevices().le.erase(address & 0xFFFFFFFFFFFFull);
}

std::optional<LeDeviceConfig> GetLeDevice(std::uint64_t address) {
  return detail::FindLeDevice(address);
}

// With adapter 0x0a0b0c0d0e0f and device 0x010203040506 the text is
// "BluetoothLE#BluetoothLE0a:0b:0c:0d:0e:0f-01:02:03:04:05:06", so the id changes when the
// adapter's address does.
std::string LeDeviceIdText(std::uint64_t address) {
  return "BluetoothLE#BluetoothLE" + ColonHex(GetBluetoothAdapter().address) + "-" +
         ColonHex(address);
}

void AddClassicDevice(const ClassicDeviceConfig& config) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  TheDevices().classic[config.address & 0xFFFFFFFFFFFFull] = config;
}

void RemoveClassicDevice(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  TheDevices().classic.erase(address & 0xFFFFFFFFFFFFull);
}

std::optional<ClassicDeviceConfig> GetClassicDevice(std::uint64_t address) {
  return detail::FindClassicDevice(address);
}

namespace detail {

// Looks the address up as given, so it must already be a plain 48-bit value to match the stored
// keys. The result is a copy that stays valid after the entry is removed.
std::optional<ClassicDeviceConfig> FindClassicDevice(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  auto it = TheDevices().classic.find(address);
  if (it == TheDevices().classic.end()) return std::nullopt;
  return it->second;
}

std::optional<PairingConfig> FindPairing(std::uint64_t address, bool classic) {
  std::optional<PairingConfig> found;
  // Copies the pairing from inside the callback, so the copy is made under the lock; for an
  // unknown device the callback does not run and the result stays empty.
  ChangePairing(address, classic, [&found](PairingConfig& pairing) { found = pairing; });
  return found;
}

bool ChangePairing(std::uint64_t address, bool classic,
                   const std::function<void(PairingConfig&)>& change) {
  // The mutex is not recursive and stays held while `change` runs, so a callback that used another
  // function of these tables would deadlock.
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  if (classic) {
    auto it = TheDevices().classic.find(address);
    if (it == TheDevices().classic.end()) return false;
    change(it->second.pairing);
  } else {
    auto it = TheDevices().le.find(address);
    if (it == TheDevices().le.end()) return false;
    change(it->second.pairing);
  }
  return true;
}

std::optional<LeDeviceConfig> FindLeDevice(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(TheDevices().mu);
  auto it = TheDevices().le.find(address);
  if (it == TheDevices().le.end()) return std::nullopt;
  return it->second;
}

}  // namespace detail
}  // namespace sim

namespace plat {

IAsyncOperation<BluetoothLEDevice> BluetoothLEDevice::FromBluetoothAddressAsync(
    std::uint64_t address) {
  return sim::detail::StartOperation<BluetoothLEDevice>(
      "BluetoothLEDevice.FromBluetoothAddressAsync", [address]() -> BluetoothLEDevice {
        auto config = sim::detail::FindLeDevice(address);
        // An unknown device is a normal result, not an error: the caller gets an empty handle
        // whose getters return 0 or empty text.
        if (!config) return BluetoothLEDevice();
        auto object = std::make_shared<detail::LeDeviceObject>();
        object->address = config->address;
        object->deviceId = sim::detail::Utf16(sim::LeDeviceIdText(config->address));
        object->hasDeviceInformation = config->hasDeviceInformation;
        object->name = sim::detail::Utf16(config->name);
        return BluetoothLEDevice(std::move(object));
      });
}

std::uint64_t BluetoothLEDevice::BluetoothAddress() const {
  // Checked before the handle itself, so an injected failure also shows on an empty handle.
  sim::detail::ThrowIfInjected("BluetoothLEDevice.BluetoothAddress");
  return object_ ? object_->address : 0;
}

std::u16string BluetoothLEDevice::DeviceId() const {
  sim::detail::ThrowIfInjected("BluetoothLEDevice.DeviceId");
  return object_ ? object_->deviceId : std::u16string();
}

std::u16string BluetoothLEDevice::Name() const {
  sim::detail::ThrowIfInjected("BluetoothLEDevice.Name");
  return object_ ? object_->name : std::u16string();
}

DeviceInformation BluetoothLEDevice::DeviceInformation() const {
  sim::detail::ThrowIfInjected("BluetoothLEDevice.DeviceInformation");
  // The plat:: prefix is needed because inside this class the bare name means this method, not the
  // type.
  if (!object_ || !object_->hasDeviceInformation) return plat::DeviceInformation();
  auto info = std::make_shared<detail::DeviceInformationObject>();
  info->address = object_->address;
  info->id = object_->deviceId;
  info->name = object_->name;
  return plat::DeviceInformation(std::move(info));
}

std::u16string DeviceInformation::Id() const {
  sim::detail::ThrowIfInjected("DeviceInformation.Id");
  return object_ ? object_->id : std::u16string();
}

std::u16string DeviceInformation::Name() const {
  sim::detail::ThrowIfInjected("DeviceInformation.Name");
  return object_ ? object_->name : std::u16string();
}

bool DeviceInformation::IsEnabled() const {
  sim::detail::ThrowIfInjected("DeviceInformation.IsEnabled");
  // An empty handle reports false, although a newly made information object starts out enabled.
  return object_ ? object_->isEnabled : false;
}

bool DeviceInformation::IsDefault() const {
  sim::detail::ThrowIfInjected("DeviceInformation.IsDefault");
  return object_ ? object_->isDefault : false;
}

}  // namespace plat
