// COM of the simulated platform: CoCreateInstance over the classes the areas register,
// StringFromGUID2, and the HRESULT form of injected failures.
#include "com/ComBase.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "core/SimKit.h"

namespace sim::detail {
namespace {

// Keeps a process-wide table from class id to factory and lets CoCreateInstance make objects from
// it. Areas fill the table through RegisterComClass; a creation looks the factory up under the
// lock and runs it after letting go. InjectedHResult turns a configured failure into the HRESULT a
// call returns. The GUID helpers convert between the registry form and the binary form, and
// StringFromGUID2 builds on them.
struct Classes {
  std::mutex mu;
  std::vector<std::pair<plat::guid, ComFactory>> list;  // guarded by mu
};

Classes& TheClasses() {
  static auto* classes = new Classes();  // never destroyed: platform threads may still ask
  return *classes;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void RegisterComClass(const plat::guid& clsid, ComFactory factory) {
  std::lock_guard<std::mutex> lock(TheClasses().mu);
  // Replaces an earlier factory of the same class, which keeps each class id in the list at most
  // once.
  for (auto& entry : TheClasses().list) {
    if (entry.first == clsid) {
      entry.second = std::move(factory);
      return;
    }
  }
  TheClasses().list.emplace_back(clsid, std::move(factory));
}

plat::HRESULT InjectedHResult(const std::string& call) {
  Outcome outcome = TakeOutcome(call);
  switch (outcome.kind) {
    case Outcome::Kind::Throw:
    case Outcome::Kind::Error:
      return outcome.hresult;
    case Outcome::Kind::Win32Error:
      plat::SetLastError(outcome.win32);
      return plat::HRESULT_FROM_WIN32(outcome.win32);
    // Any other outcome lets the call go on normally.
    default:
      return plat::S_OK;
  }
}

bool ParseRegistryGuid(const std::string& text, plat::guid& out) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  // Positions count the opening brace as 0, so the first group of eight digits fills 1 to 8 and
  // its dash sits at 9.
  static const int kDashes[] = {9, 14, 19, 24};
  for (int dash : kDashes) {
    if (text[static_cast<std::size_t>(dash)] != '-') return false;
  }
  std::vector<int> digits;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '-') continue;
    int d = HexDigit(text[i]);
    if (d < 0) return false;
    digits.push_back(d);
  }
  // 38 characters less two braces and four dashes leave 32 digits. A dash in a digit's place was
  // skipped above and is caught here. Until this point out is untouched, so a failed parse leaves
  // it as it was.
  if (digits.size() != 32) return false;
  auto take = [&digits](std::size_t from, std::size_t count) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = v << 4 | static_cast<std::uint32_t>(digits[from + i]);
    return v;
  };
  out.Data1 = take(0, 8);
  out.Data2 = static_cast<std::uint16_t>(take(8, 4));
  out.Data3 = static_cast<std::uint16_t>(take(12, 4));
  // The last eight bytes are taken in text order, two digits each, starting at digit 16.
  for (std::size_t i = 0; i < 8; ++i) out.Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
  return true;
}

std::string RegistryGuidText(const plat::guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace sim::detail

namespace plat {

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (HRESULT injected = sim::detail::InjectedHResult("CoCreateInstance"); FAILED(injected)) {
    return injected;
  }
  if ((clsContext & CLSCTX_ALL) == 0) return E_INVALIDARG;
  sim::detail::ComFactory factory;
  {
    std::lock_guard<std::mutex> lock(sim::detail::TheClasses().mu);
    for (auto& entry : sim::detail::TheClasses().list) {
      // The factory is copied and called outside the lock, so it may itself create or register
      // classes without deadlock.
      if (entry.first == clsid) factory = entry.second;
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  return factory(riid, object);
}

// The count returned includes the NUL: 39 for the 38-character text. A buffer shorter than that
// gets nothing written and the result is 0.
int StringFromGUID2(const guid& value, char16_t* buffer, int bufferChars) {
  sim::detail::TakeOutcome("StringFromGUID2");
  std::string text = sim::detail::RegistryGuidText(value);
  if (!buffer || bufferChars < static_cast<int>(text.size()) + 1) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[text.size()] = u'\0';
  return static_cast<int>(text.size()) + 1;
}

}  // namespace plat
