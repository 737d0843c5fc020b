// Control API: the USB devices of the simulated PC (device nodes as Windows.Devices.Enumeration
// sees them with DeviceInformationKind.Device) and the PC's device watchers.
// docs/sim-usb.md describes them.
//
// A device node has an instance id ("USB\VID_F0F1&PID_6860\R58M123ABCD"), a device setup class
// GUID, a parent node and a present flag. Unplugging a device clears its present flag: the node
// stays known to the PC (as on the platform) but no longer matches
// "System.Devices.Present:=System.StructuredQueryType.Boolean#True". Watchers whose filter the
// change concerns raise Added / Removed / Updated on platform worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/World.h"

namespace sim {

// Device setup classes (lower-case registry form, as the platform writes them).
inline constexpr const char* kClassUsbDevice = "{88bae032-5a81-49f0-bc3d-a4ff138216d6}";
inline constexpr const char* kClassWpd = "{eec5ad98-8080-425f-922a-dabf3de3f69a}";
inline constexpr const char* kClassNet = "{4d36e972-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kClassMedia = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kClassCamera = "{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}";
inline constexpr const char* kClassUsb = "{36fc9e60-c465-11cf-8056-444553540000}";  // USB controllers, hubs, composite parents

struct SIM_API UsbDeviceConfig {
  std::string instanceId;  // UTF-8; the DeviceInformation.Id
  std::string parentId;    // "System.Devices.Parent"; empty: the property has no value
  std::string classGuid = kClassUsbDevice;  // "System.Devices.ClassGuid"
  std::string name = "USB Device";          // UTF-8
  bool present = true;                      // "System.Devices.Present"
};

// Adds the device node, or replaces the one with the same instance id.
SIM_API void PlugUsbDevice(const UsbDeviceConfig& device);
// Clears the present flag of the node (it stays known). False for an unknown id.
SIM_API bool UnplugUsbDevice(const std::string& instanceId);
// Forgets the node entirely. False for an unknown id.
SIM_API bool RemoveUsbDevice(const std::string& instanceId);
// Forgets every node (a clean slate; the default world has none).
SIM_API void ClearUsbDevices();
SIM_API std::vector<UsbDeviceConfig> UsbDevices();

// A phone on USB: a composite parent node "USB\VID_<vid>&PID_<pid>\<serial>" (class USB) and
// one interface node per entry of `interfaceClasses`,
// "USB\VID_<vid>&PID_<pid>&MI_<nn>\<n>&<hash>&0&<nnnn>", whose parent is the composite node.
// With no interfaces, the phone is a single node of class USBDevice.
struct SIM_API UsbPhoneConfig {
  std::string vendorId = "F0F1";      // four hex digits
  std::string productId = "6860";     // four hex digits
  std::string serial = "R58M123ABCD";
  std::vector<std::string> interfaceClasses = {kClassWpd, kClassNet};
  std::string name = "Phone";
};

// Plugs the phone in; returns the instance ids made, the parent first.
SIM_API std::vector<std::string> PlugUsbPhone(const UsbPhoneConfig& phone);
// Pulls it out (every node of that vendor, product and serial). False when none was present.
SIM_API bool UnplugUsbPhone(const UsbPhoneConfig& phone);

// ---- Device watchers of the PC (every area) ----------------------------------------------

struct SIM_API DeviceWatcherInfo {
  std::string filter;  // the AQS text, UTF-8
  std::vector<std::string> additionalProperties;
  std::int32_t kind = -1;    // DeviceInformationKind
  std::int32_t status = 0;   // DeviceWatcherStatus: 0 Created, 1 Started, 2 EnumerationCompleted,
                             // 3 Stopping, 4 Stopped, 5 Aborted
  std::uint32_t starts = 0;  // successful Start calls
  std::size_t addedHandlers = 0;
  std::size_t removedHandlers = 0;
  std::size_t updatedHandlers = 0;
  std::size_t enumerationCompletedHandlers = 0;
  std::size_t stoppedHandlers = 0;
};

// The watchers that exist now, oldest first.
SIM_API std::vector<DeviceWatcherInfo> DeviceWatchers();
// The platform aborts every started watcher (status Aborted, Stopped raised). Returns how many.
SIM_API int AbortDeviceWatchers();

}  // namespace sim
