// The simulated shell's way to the application under the real system's COM: when the user
// clicks a toast, presses one of its buttons or replies in the world (sim::ClickToast,
// ClickButton, Reply, ActivateToast), the shell activates the application as Windows does for
// a desktop application, through the system: the application id's "CustomActivator" from the
// system's registry (HKEY_CURRENT_USER\SOFTWARE\Classes\AppUserModelId\<id>), the class object
// registered for it with the system's CoRegisterClassObject (CoGetClassObject with
// CLSCTX_LOCAL_SERVER), IClassFactory::CreateInstance for INotificationActivationCallback, and
// Activate with the arguments and the input fields.
//
// Installed into the world's shell (toast/Shell.h) when this component is loaded, that is as
// soon as the product reaches any class of it (its toast calls register the activator first).
// The rest stays the world's: what was clicked, the inputs, the records of Activations() and
// Launches().
//
// Threads: runs on the world's platform worker thread of the activation, which joins the
// process's multithreaded apartment (the one the host made, where the product registered its
// class object).
#include "runtime/kit/Abi.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "plat/Com.h"
#include "sim/Notifications.h"
#include "toast/Shell.h"

namespace standins {
namespace {

// A REG_SZ value of HKEY_CURRENT_USER from the system's registry; false when absent.
bool ReadUserText(const std::wstring& subKey, const wchar_t* name, std::wstring& text) {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return false;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  text = std::move(value);
  return true;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

void ActivateThroughSystemCom(sim::ActivationRecord& record, const std::u16string& applicationId,
                              const std::u16string& arguments,
                              const std::vector<std::pair<std::u16string, std::u16string>>& inputs) {
  std::wstring activator;
  if (!ReadUserText(L"SOFTWARE\\Classes\\AppUserModelId\\" + std::wstring(Wide(applicationId)),
                    L"CustomActivator", activator)) {
    return;  // no activator registered for the application id: "failed", class not registered
  }
  CLSID clsid;
  if (FAILED(::CLSIDFromString(activator.c_str(), &clsid))) return;

  IClassFactory* factory = nullptr;
  const HRESULT found = ::CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory));
  if (FAILED(found) || !factory) {
    // No class object registered: the shell starts the application with the class's command
    // line, which the world records (and does not start).
    std::wstring command;
    if (ReadUserText(L"SOFTWARE\\Classes\\CLSID\\" + activator + L"\\LocalServer32", nullptr,
                     command)) {
      record.outcome = "launched";
      record.result = S_OK;
      record.commandLine = Utf8(command);
    } else {
      record.result = FAILED(found) ? found : E_POINTER;
    }
    return;
  }
  void* created = nullptr;
  IID callbackId;
  static_assert(sizeof callbackId == sizeof plat::IID_INotificationActivationCallback);
  std::memcpy(&callbackId, &plat::IID_INotificationActivationCallback, sizeof callbackId);
  record.result = factory->CreateInstance(nullptr, callbackId, &created);
  factory->Release();
  if (FAILED(record.result) || !created) return;
  // The seam's interface has the system's slots (plat/Com.h): the object is called as it is.
  auto* callback = static_cast<plat::INotificationActivationCallback*>(created);
  std::vector<plat::NOTIFICATION_USER_INPUT_DATA> data;
  for (const auto& [key, value] : inputs) data.push_back({key.c_str(), value.c_str()});
  record.result = callback->Activate(applicationId.c_str(), arguments.c_str(),
                                     data.empty() ? nullptr : data.data(),
                                     static_cast<plat::ULONG>(data.size()));
  callback->Release();
  record.outcome = "activated";
}

const bool installed = (sim::detail::SetShellActivator(&ActivateThroughSystemCom), true);

}  // namespace
}  // namespace standins
