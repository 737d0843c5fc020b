// The simulated SetupAPI of the PC: its installed devices (present or not) with their setup
// class, hardware ids and names, device information sets and their registry properties.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "wifi/NetSim.h"
#include "core/SimKit.h"
#include "plat/SetupApi.h"
#include "plat/Win32.h"
#include "sim/Wlan.h"

namespace sim {

namespace {

using namespace plat;

// Keeps one table of installed devices and answers the SetupDi calls from it. SetupDiGetClassDevsW
// copies the matching devices into a heap-allocated DeviceSet whose address is the handle,
// SetupDiEnumDeviceInfo stores a one-based position in Reserved, and
// SetupDiGetDeviceRegistryPropertyW uses that position to find the device again. Since a set holds
// copies, later changes to the table do not show in a set already open. One mutex guards both the
// table and the register of open sets. Each SetupDi call passes through Injected before it takes
// that mutex, so a call that is delayed or held there does not block the others.
constexpr DWORD SPDRP_MAXIMUM_PROPERTY = 0x00000025;

struct DeviceSet {
  std::vector<SetupDeviceConfig> devices;  // snapshot taken when the set was made
};

// The sets member is the register of live handles: a handle is dereferenced after its address has
// been found there, under mu.
struct Devices {
  std::mutex mu;
  std::vector<SetupDeviceConfig> devices;  // guarded by mu
  std::set<DeviceSet*> sets;               // guarded by mu
};

// Allocated once and not deleted, so it stays usable while other statics are being destroyed. It
// returns the table as it is; Dev is the accessor that also makes sure the default devices were
// loaded.
Devices& TheDevices() {
  static Devices* devices = new Devices();
  return *devices;
}

GUID HidClassGuid() {
  return GUID{0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
}

std::vector<SetupDeviceConfig> DefaultDeviceList() {
  std::vector<SetupDeviceConfig> list;
  SetupDeviceConfig wifi;
  wifi.instanceId = "PCI\\VEN_8086&DEV_A0F0&SUBSYS_00748086&REV_20\\3&11583659&0&A3";
  wifi.classGuid = NetAdapterClassGuid();
  wifi.hardwareIds = {"PCI\\VEN_8086&DEV_A0F0&SUBSYS_00748086&REV_20",
                      "PCI\\VEN_8086&DEV_A0F0&SUBSYS_00748086"};
  wifi.friendlyName = kDefaultWlanDescription;
  wifi.deviceDescription = kDefaultWlanDescription;
  list.push_back(wifi);
  SetupDeviceConfig ethernet;
  ethernet.instanceId = "PCI\\VEN_8086&DEV_15FC&SUBSYS_0A251028&REV_20\\3&11583659&0&FE";
  ethernet.classGuid = NetAdapterClassGuid();
  ethernet.hardwareIds = {"PCI\\VEN_8086&DEV_15FC&SUBSYS_0A251028&REV_20",
                          "PCI\\VEN_8086&DEV_15FC&SUBSYS_0A251028"};
  ethernet.friendlyName = "Intel(R) Ethernet Connection (13) I219-V";
  ethernet.deviceDescription = ethernet.friendlyName;
  list.push_back(ethernet);
  SetupDeviceConfig mouse;
  mouse.instanceId = "USB\\VID_046D&PID_C077\\5&2F6E1B0&0&3";
  mouse.classGuid = HidClassGuid();
  mouse.hardwareIds = {"USB\\VID_046D&PID_C077&REV_7200", "USB\\VID_046D&PID_C077"};
  mouse.deviceDescription = "USB Input Device";
  list.push_back(mouse);
  return list;
}

// Loads the default list from a constructor, so that a static of this type does it once. It must
// go through TheDevices, because Dev would re-enter the initialisation of its own static.
struct DefaultDevicesOnce {
  DefaultDevicesOnce() {
    std::lock_guard<std::mutex> lock(TheDevices().mu);
    TheDevices().devices = DefaultDeviceList();
  }
};

// The first call fills the table, and C++ makes concurrent first callers wait for that. Call it
// before locking mu: the constructor takes mu itself, so a first call with mu held would deadlock.
Devices& Dev() {
  static DefaultDevicesOnce once;
  (void)once;
  return TheDevices();
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above 0x7F
    // where char is signed.
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace detail {
void ResetSetupDevices() {
  // Loading through Dev first means the one-time default fill cannot run later and overwrite
  // devices added after this reset.
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  d.devices = DefaultDeviceList();
  // Sets still open belong to an earlier world; their memory stays with them until destroyed.
}
}  // namespace detail

// The instance id is the key, compared exactly. A known id is replaced in place and so keeps its
// enumeration position; a new one goes to the end.
void AddSetupDevice(const SetupDeviceConfig& config) {
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  for (auto& dev : d.devices) {
    if (dev.instanceId == config.instanceId) {
      dev = config;
      return;
    }
  }
  d.devices.push_back(config);
}

bool RemoveSetupDevice(const std::string& instanceId) {
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  auto it = std::find_if(d.devices.begin(), d.devices.end(),
                         [&](const SetupDeviceConfig& c) { return c.instanceId == instanceId; });
  if (it == d.devices.end()) return false;
  d.devices.erase(it);
  return true;
}

// Affects sets made afterwards with DIGCF_PRESENT; a set already open keeps the flag it copied.
// Returns false for an unknown id.
bool SetSetupDevicePresent(const std::string& instanceId, bool present) {
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  for (auto& dev : d.devices) {
    if (dev.instanceId == instanceId) {
      dev.present = present;
      return true;
    }
  }
  return false;
}

std::vector<SetupDeviceConfig> SetupDevices() {
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  return d.devices;
}

// Counts sets made and not yet destroyed, including those opened before a reset.
std::size_t OpenDeviceInfoListCount() {
  Devices& d = Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  return d.sets.size();
}

}  // namespace sim

namespace plat {

namespace {

// Applies the call's outcome; true when the call must fail (last error set to its code).
bool Injected(const char* call) {
  sim::Outcome o = sim::detail::SyncCall(call);
  // A delay or a hold has already taken its effect inside SyncCall, so the call then goes on
  // normally.
  if (o.kind != sim::Outcome::Kind::Win32Error) return false;
  SetLastError(o.win32);
  return true;
}

// The set's device for `data`, or null with the last error set.
const sim::SetupDeviceConfig* DeviceOf(sim::DeviceSet* set, const SP_DEVINFO_DATA* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // Positions are one-based, so a zero-filled structure that was never enumerated is refused. A
  // set of three devices accepts 1 to 3 and maps them to indexes 0 to 2.
  if (data->Reserved == 0 || data->Reserved > set->devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Points into the set's vector, so the caller must hold the device mutex for as long as it uses
  // the result.
  return &set->devices[data->Reserved - 1];
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, const WCHAR* Enumerator, HWND hwndParent,
                              DWORD Flags) {
  (void)hwndParent;
  if (Injected("SetupDiGetClassDevsW")) return INVALID_HANDLE_VALUE;
  // This check is what allows ClassGuid to be dereferenced in the filter below when
  // DIGCF_ALLCLASSES is absent.
  if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string enumerator;
  if (Enumerator) {
    std::u16string e;
    for (const WCHAR* p = Enumerator; *p; ++p) e.push_back(*p);
    enumerator = sim::detail::Utf8(e);
  }
  auto set = std::make_unique<sim::DeviceSet>();
  sim::Devices& d = sim::Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  // A query for device interfaces still succeeds, but yields a valid, empty set.
  if (!(Flags & DIGCF_DEVICEINTERFACE)) {
    for (const auto& dev : d.devices) {
      if ((Flags & DIGCF_PRESENT) && !dev.present) continue;
      if (!(Flags & DIGCF_ALLCLASSES) && !(dev.classGuid == *ClassGuid)) continue;
      // The added backslash makes the enumerator match a whole first component: "PCI" accepts
      // "PCI\VEN_8086..." but not "PCIX\...".
      if (!enumerator.empty() && !sim::StartsWithNoCase(dev.instanceId, enumerator + "\\")) continue;
      set->devices.push_back(dev);
    }
  }
  // Ownership passes to the caller's handle; SetupDiDestroyDeviceInfoList takes it back and frees
  // the set.
  sim::DeviceSet* raw = set.release();
  d.sets.insert(raw);
  SetLastError(ERROR_SUCCESS);
  return raw;
}

// Callers count MemberIndex up from 0 until the call fails with ERROR_NO_MORE_ITEMS. Index 0 gives
// DevInst 0x1000 and Reserved 1.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  if (Injected("SetupDiEnumDeviceInfo")) return FALSE;
  sim::Devices& d = sim::Dev();
  std::lock_guard<std::mutex> lock(d.mu);
  auto* set = static_cast<sim::DeviceSet*>(DeviceInfoSet);
  // The lookup compares addresses without reading through the pointer, so a destroyed or made-up
  // handle fails with ERROR_INVALID_HANDLE.
  if (!d.sets.count(set)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!DeviceInfoData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (MemberIndex >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  DeviceInfoData->ClassGuid = set->devices[MemberIndex].classGuid;
  DeviceInfoData->DevInst = 0x1000 + MemberIndex;
  DeviceInfoData->Reserved = MemberIndex + 1;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Serves the usual two-step use: a call with a null buffer of size 0 fails with
// ERROR_INSUFFICIENT_BUFFER but reports the size, and a second call with that much room gets the
// data. The value is built under the mutex and copied out after it is released.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, DWORD* PropertyRegDataType,
                                       BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       DWORD* RequiredSize) {
  if (Injected("SetupDiGetDeviceRegistryPropertyW")) return FALSE;
  std::u16string value;
  DWORD type = REG_SZ;
  {
    sim::Devices& d = sim::Dev();
    std::lock_guard<std::mutex> lock(d.mu);
    auto* set = static_cast<sim::DeviceSet*>(DeviceInfoSet);
    if (!d.sets.count(set)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    const sim::SetupDeviceConfig* dev = DeviceOf(set, DeviceInfoData);
    if (!dev) return FALSE;
    if (Property >= sim::SPDRP_MAXIMUM_PROPERTY || (!PropertyBuffer && PropertyBufferSize != 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::string text;
    switch (Property) {
      case SPDRP_HARDWAREID:
        if (dev->hardwareIds.empty()) {
          SetLastError(ERROR_INVALID_DATA);
          return FALSE;
        }
        type = REG_MULTI_SZ;
        // Each id brings its own terminator, and the one pushed after the switch closes the list.
        // Ids "AB" and "C" become A B 0 C 0 0, six units or 12 bytes.
        for (const auto& id : dev->hardwareIds) {
          value += sim::detail::Utf16(id);
          value.push_back(u'\0');
        }
        break;
      case SPDRP_FRIENDLYNAME:
        text = dev->friendlyName;
        break;
      case SPDRP_DEVICEDESC:
        text = dev->deviceDescription;
        break;
      case SPDRP_CLASSGUID:
        text = sim::GuidText(dev->classGuid);
        break;
      case SPDRP_CLASS:
        // A class other than the network one leaves the text empty, which the check below turns
        // into ERROR_INVALID_DATA.
        text = dev->classGuid == sim::NetAdapterClassGuid() ? "Net" : "";
        break;
      // Properties within the range but without a case end as empty text too, and so fail with
      // ERROR_INVALID_DATA.
      default:
        break;
    }
    if (type == REG_SZ) {
      if (text.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      value = sim::detail::Utf16(text);
    }
    value.push_back(u'\0');
  }
  // The size is in bytes and includes the terminator: "Net" is four units, so 8 bytes.
  const DWORD bytes = static_cast<DWORD>(value.size() * sizeof(char16_t));
  // Size and type are written before the buffer is checked, so a caller whose buffer is too small
  // still learns what it needs.
  if (RequiredSize) *RequiredSize = bytes;
  if (PropertyRegDataType) *PropertyRegDataType = type;
  if (!PropertyBuffer || PropertyBufferSize < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(PropertyBuffer, value.data(), bytes);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (Injected("SetupDiDestroyDeviceInfoList")) return FALSE;
  sim::DeviceSet* set = static_cast<sim::DeviceSet*>(DeviceInfoSet);
  {
    sim::Devices& d = sim::Dev();
    std::lock_guard<std::mutex> lock(d.mu);
    // Erasing doubles as the validity check: of two calls with the same handle one finds it, so
    // the set is deleted once.
    if (!d.sets.erase(set)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // No lock is needed here, since the handle is out of the register and other calls use a set
  // under the mutex.
  delete set;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace plat
