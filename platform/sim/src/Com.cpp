// COM's GUID text of the simulated platform: CLSIDFromString.
#include "NetSim.h"
#include "SimKit.h"
#include "plat/Com.h"

namespace plat {

HRESULT CLSIDFromString(const char16_t* lpsz, guid* pclsid) {
  sim::Outcome o = sim::detail::SyncCall("CLSIDFromString");
  if (o.kind == sim::Outcome::Kind::Error || o.kind == sim::Outcome::Kind::Throw) return o.hresult;
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = guid{};
    return S_OK;
  }
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static const char kShape[] = "{........-....-....-....-............}";
  std::uint8_t nibbles[32];
  int n = 0;
  for (int i = 0; i < 38; ++i) {
    WCHAR c = lpsz[i];
    if (c == 0) return CO_E_CLASSSTRING;
    if (kShape[i] != '.') {
      if (c != static_cast<WCHAR>(kShape[i])) return CO_E_CLASSSTRING;
      continue;
    }
    int v;
    if (c >= u'0' && c <= u'9') v = c - u'0';
    else if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
    else return CO_E_CLASSSTRING;
    nibbles[n++] = static_cast<std::uint8_t>(v);
  }
  if (lpsz[38] != 0) return CO_E_CLASSSTRING;
  auto take = [&](int from, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[from + i];
    return v;
  };
  guid g;
  g.Data1 = take(0, 8);
  g.Data2 = static_cast<std::uint16_t>(take(8, 4));
  g.Data3 = static_cast<std::uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
  *pclsid = g;
  return S_OK;
}

}  // namespace plat
