// The current user's registry and the process's identity and paths in the simulated world
// (control API sim/Registry.h): RegSetKeyValueW, RegDeleteKeyValueW, RegGetValueW,
// GetCurrentPackageFamilyName, GetModuleFileNameW and GetCurrentDirectoryW.
//
// One lock (Desk::mu) guards everything here; it is never held while anything outside this
// file runs.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "com/Desktop.h"
#include "core/SimKit.h"
#include "plat/AppModel.h"
#include "plat/ModulePath.h"
#include "plat/Registry.h"
#include "sim/Registry.h"

namespace sim {

namespace {

// Holds registry keys, package identity and process paths in one in-memory Desk, which the sim
// functions set up and inspect and the Win32-style plat functions serve to the program. Key paths
// are normalised and then folded to lower case before each lookup, so different spellings reach
// the same entry; value names are matched by SameName. Values are kept as raw bytes, with text as
// little-endian UTF-16. Helpers ending in Locked expect the caller to hold Desk::mu, which is not
// recursive, so code holding it must not call functions that lock it themselves.
struct StoredValue {
  std::u16string name;  // as first written
  plat::DWORD type = plat::REG_NONE;
  std::vector<std::uint8_t> data;
};

struct Key {
  std::string path;  // as first written
  std::vector<StoredValue> values;
};

// Keys form a flat map rather than a tree: a parent has an entry of its own only if a value was
// written to it, and code that deals with subkeys compares path prefixes.
struct Desk {
  std::mutex mu;
  std::map<std::string, Key> keys;                      // by folded path; guarded by mu
  std::optional<std::u16string> packageFamily;          // guarded by mu
  std::u16string modulePath = u"C:\\Program Files\\Companion\\Companion.exe";  // guarded by mu
  std::u16string currentDirectory = u"C:\\Program Files\\Companion";           // guarded by mu
};

Desk& TheDesk() {
  static Desk* desk = new Desk();
  return *desk;
}

// Folds ASCII letters only; other bytes of the UTF-8 text stay as they are, so accented letters
// remain case-sensitive.
std::string Fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares without regard to ASCII case and copies neither string. The stored name keeps the
// spelling of its first write.
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] - u'A' + u'a') : a[i];
    char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] - u'A' + u'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// "ROOT\sub\key" without doubled or trailing separators.
std::string NormalPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    // Skips a separator at the start or after another one, so "\HKEY_CURRENT_USER\\Software\"
    // becomes "HKEY_CURRENT_USER\Software" once the trailing one is dropped below.
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Also serves as the validity test for root handles: null means the root is not one of the three
// known here.
const char* RootName(plat::HKEY root) {
  if (root == plat::HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == plat::HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == plat::HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return nullptr;
}

std::u16string Text16(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The root must have passed RootName first, since a std::string cannot be built from null. A null
// or empty subKey names the root itself.
std::string KeyPath(plat::HKEY root, const char16_t* subKey) {
  std::string path = RootName(root);
  std::string sub = detail::Utf8(Text16(subKey));
  if (!sub.empty()) path += "\\" + sub;
  return NormalPath(path);
}

// Status of an injected failure of a Win32-style call, 0 when it runs normally.
plat::LSTATUS InjectedStatus(const char* call) {
  Outcome outcome = detail::TakeOutcome(call);
  // Only a Win32Error outcome counts, as these calls report by status code; with other kinds the
  // call runs normally.
  if (outcome.kind == Outcome::Kind::Win32Error) return static_cast<plat::LSTATUS>(outcome.win32);
  return 0;
}

// The pointer leads into the key's vector, so it holds only while the lock is held and no value is
// added or removed.
StoredValue* FindValueLocked(Key& key, const std::u16string& name) {
  for (auto& v : key.values) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

// Low byte first, then a two-byte NUL: "A" becomes 41 00 00 00, and an empty text is two zero
// bytes.
std::vector<std::uint8_t> TextData(const std::u16string& text) {
  std::vector<std::uint8_t> data;
  for (char16_t c : text) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::u16string DataText(const std::vector<std::uint8_t>& data) {
  std::u16string text;
  // Stops at the first NUL, or at the end if there is none. A single odd byte at the end is
  // ignored.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

void SetLocked(const std::string& path, const std::u16string& name, plat::DWORD type,
               std::vector<std::uint8_t> data) {
  // Creates the key on its first write. An existing value is overwritten in place, type included,
  // so it keeps its position and its name's first spelling.
  Key& key = TheDesk().keys[Fold(path)];
  if (key.path.empty()) key.path = path;
  if (StoredValue* existing = FindValueLocked(key, name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  key.values.push_back(StoredValue{name, type, std::move(data)});
}

}  // namespace

std::optional<RegistryValue> GetRegistryValue(const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto it = TheDesk().keys.find(Fold(NormalPath(key)));
  if (it == TheDesk().keys.end()) return std::nullopt;
  StoredValue* value = FindValueLocked(it->second, detail::Utf16(name));
  if (!value) return std::nullopt;
  RegistryValue out;
  out.type = value->type;
  out.data = value->data;
  // Text is decoded for both string types, while the raw bytes are always given as well.
  // nulTerminated tells whether the writer stored the terminator, which the decoded text cannot
  // show: the size must be even and the last two bytes zero.
  if (value->type == plat::REG_SZ || value->type == plat::REG_EXPAND_SZ) {
    out.text = detail::Utf8(DataText(value->data));
    out.nulTerminated = value->data.size() >= 2 && value->data[value->data.size() - 1] == 0 &&
                        value->data[value->data.size() - 2] == 0 && value->data.size() % 2 == 0;
  }
  return out;
}

std::vector<std::string> RegistryValueNames(const std::string& key) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  std::vector<std::string> names;
  auto it = TheDesk().keys.find(Fold(NormalPath(key)));
  if (it == TheDesk().keys.end()) return names;
  for (auto& v : it->second.values) names.push_back(detail::Utf8(v.name));
  return names;
}

bool RegistryKeyExists(const std::string& key) {
  std::string folded = Fold(NormalPath(key));
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  for (auto& [path, k] : TheDesk().keys) {
    // A key also exists when only something below it was written: a value in
    // "HKEY_CURRENT_USER\Software\App" makes "HKEY_CURRENT_USER\Software" exist. The added
    // separator keeps "Software\App" from matching "Software\App2".
    if (path == folded || path.rfind(folded + "\\", 0) == 0) return true;
  }
  return false;
}

void SetRegistryText(const std::string& key, const std::string& name, const std::string& text) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  SetLocked(NormalPath(key), detail::Utf16(name), plat::REG_SZ, TextData(detail::Utf16(text)));
}

// Removes the value but leaves its key, which RegistryKeyExists still reports even when no values
// remain.
void DeleteRegistryValue(const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto it = TheDesk().keys.find(Fold(NormalPath(key)));
  if (it == TheDesk().keys.end()) return;
  auto& values = it->second.values;
  std::u16string wanted = detail::Utf16(name);
  values.erase(std::remove_if(values.begin(), values.end(),
                              [&](const StoredValue& v) { return SameName(v.name, wanted); }),
               values.end());
}

void DeleteRegistryKey(const std::string& key) {
  std::string folded = Fold(NormalPath(key));
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto& keys = TheDesk().keys;
  // Removes the key and everything below it, using the same prefix test as RegistryKeyExists.
  // erase returns the next iterator, so only the other branch steps forward.
  for (auto it = keys.begin(); it != keys.end();) {
    if (it->first == folded || it->first.rfind(folded + "\\", 0) == 0) {
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
}

// Passing none takes the identity away; GetCurrentPackageFamilyName then returns
// APPMODEL_ERROR_NO_PACKAGE.
void SetPackageIdentity(const std::optional<std::string>& familyName) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  if (familyName) {
    TheDesk().packageFamily = detail::Utf16(*familyName);
  } else {
    TheDesk().packageFamily.reset();
  }
}

void SetModulePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  TheDesk().modulePath = detail::Utf16(path);
}

std::string GetModulePath() {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  return detail::Utf8(TheDesk().modulePath);
}

void SetCurrentDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  TheDesk().currentDirectory = detail::Utf16(path);
}

namespace detail {

std::optional<std::u16string> ReadRegistryText(const std::string& key, const std::u16string& name) {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto it = TheDesk().keys.find(Fold(NormalPath(key)));
  if (it == TheDesk().keys.end()) return std::nullopt;
  StoredValue* value = FindValueLocked(it->second, name);
  // Stricter than GetRegistryValue: a REG_EXPAND_SZ value gives none here.
  if (!value || value->type != plat::REG_SZ) return std::nullopt;
  return DataText(value->data);
}

std::optional<std::u16string> PackageFamilyName() {
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  return TheDesk().packageFamily;
}

std::optional<std::u16string> PackageApplicationId() {
  // Must be called without Desk::mu held, because PackageFamilyName takes it.
  auto family = PackageFamilyName();
  if (!family) return std::nullopt;
  return *family + u"!App";
}

}  // namespace detail

}  // namespace sim

namespace plat {

using sim::TheDesk;

LSTATUS RegSetKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD type,
                        const void* data, DWORD size) {
  // Asked before the arguments are checked, so an injected failure wins over an invalid handle or
  // parameter.
  if (LSTATUS injected = sim::InjectedStatus("RegSetKeyValueW")) return injected;
  if (!sim::RootName(root)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  // A null pointer is fine with size 0 and stores an empty value. A REG_DWORD must be exactly four
  // bytes; other types are stored with whatever size is given.
  if (!data && size) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  if (type == REG_DWORD && size != 4) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::vector<std::uint8_t> bytes;
  if (size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.assign(p, p + size);
  }
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  sim::SetLocked(sim::KeyPath(root, subKey), sim::Text16(valueName), type, std::move(bytes));
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

// A missing key and a missing value both give ERROR_FILE_NOT_FOUND. The key stays when its last
// value goes.
LSTATUS RegDeleteKeyValueW(HKEY root, const char16_t* subKey, const char16_t* valueName) {
  if (LSTATUS injected = sim::InjectedStatus("RegDeleteKeyValueW")) return injected;
  if (!sim::RootName(root)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto it = TheDesk().keys.find(sim::Fold(sim::KeyPath(root, subKey)));
  if (it == TheDesk().keys.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  auto& values = it->second.values;
  std::u16string name = sim::Text16(valueName);
  for (auto v = values.begin(); v != values.end(); ++v) {
    if (sim::SameName(v->name, name)) {
      values.erase(v);
      return static_cast<LSTATUS>(ERROR_SUCCESS);
    }
  }
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegGetValueW(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD flags,
                     DWORD* type, void* data, DWORD* size) {
  if (LSTATUS injected = sim::InjectedStatus("RegGetValueW")) return injected;
  if (!sim::RootName(root)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  // Later code reads *size whenever data is set, and relies on this check.
  if (data && !size) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(TheDesk().mu);
  auto it = TheDesk().keys.find(sim::Fold(sim::KeyPath(root, subKey)));
  if (it == TheDesk().keys.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  sim::StoredValue* value = sim::FindValueLocked(it->second, sim::Text16(valueName));
  if (!value) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  // Each of the two types handled has its own filter bit. For any other type allowed stays 0, so
  // such a value is returned only when the caller passes the full RRF_RT_ANY mask.
  DWORD allowed = 0;
  if (value->type == REG_SZ) allowed = RRF_RT_REG_SZ;
  if (value->type == REG_DWORD) allowed = RRF_RT_REG_DWORD;
  if ((flags & RRF_RT_ANY) != RRF_RT_ANY && !(flags & allowed)) {
    return static_cast<LSTATUS>(ERROR_UNSUPPORTED_TYPE);
  }
  // Written before the size is checked, so the caller learns the type from a size query or an
  // ERROR_MORE_DATA result too.
  if (type) *type = value->type;
  // Works on a copy so that terminators added below reach the caller but not the store.
  std::vector<std::uint8_t> bytes = value->data;
  // A text read back always ends with its NUL, also when it was stored without one.
  if (value->type == REG_SZ && (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 ||
                                bytes[bytes.size() - 2] != 0)) {
    // Pads an odd length to a whole character first. Three stored bytes 41 00 42 become four, then
    // six with the NUL, and six is also the size reported.
    if (bytes.size() % 2) bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(0);
  }
  DWORD needed = static_cast<DWORD>(bytes.size());
  // Without a buffer this is a size query: it succeeds and reports the bytes needed, including any
  // terminator added above.
  if (!data) {
    if (size) *size = needed;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  }
  // Nothing is copied when the buffer is too small; the caller gets the size to retry with.
  if (*size < needed) {
    *size = needed;
    return static_cast<LSTATUS>(ERROR_MORE_DATA);
  }
  if (needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

std::int32_t GetCurrentPackageFamilyName(std::uint32_t* length, char16_t* name) {
  if (LSTATUS injected = sim::InjectedStatus("GetCurrentPackageFamilyName")) return injected;
  if (!length) return static_cast<std::int32_t>(ERROR_INVALID_PARAMETER);
  auto family = sim::detail::PackageFamilyName();
  if (!family) {
    *length = 0;
    return static_cast<std::int32_t>(APPMODEL_ERROR_NO_PACKAGE);
  }
  // Lengths count characters including the NUL, on input and output alike. A null name or a short
  // buffer gets the needed length back with ERROR_INSUFFICIENT_BUFFER, so callers can ask first
  // and then fetch.
  std::uint32_t needed = static_cast<std::uint32_t>(family->size() + 1);
  if (!name || *length < needed) {
    *length = needed;
    return static_cast<std::int32_t>(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(name, family->c_str(), needed * sizeof(char16_t));
  *length = needed;
  return static_cast<std::int32_t>(ERROR_SUCCESS);
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  if (sim::detail::InjectedWin32Failure("GetModuleFileNameW")) return 0;
  if (module) {
    // Only the executable is known to the world.
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(TheDesk().mu);
    path = TheDesk().modulePath;
  }
  // On success the result leaves out the NUL: the default path has 40 characters, so a size of 41
  // is enough and 40 is returned.
  if (path.size() + 1 <= size) {
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  // Too small a buffer gets a cut text that still ends in NUL. With size 40 the default path loses
  // its last character and the result is again 40, so only the last error tells this apart from
  // success.
  if (size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
    buffer[size - 1] = u'\0';
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer) {
  if (sim::detail::InjectedWin32Failure("GetCurrentDirectoryW")) return 0;
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(TheDesk().mu);
    path = TheDesk().currentDirectory;
  }
  // The two results count differently: a missing or short buffer returns the size needed with the
  // NUL, success the length without it. The default directory gives 27 in the first case and 26 in
  // the second, so a result below size means the text was written.
  if (!buffer || path.size() + 1 > size) {
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size() + 1);
  }
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

}  // namespace plat
