/*
 * Converts failures in both directions: Throw wraps an HRESULT and its message in a
 * plat::hresult_error, and CurrentExceptionToHresult maps the exception being handled back to a
 * code. ErrorMessage first tries the calling thread's restricted error information, then the
 * system's message table. That information belongs to the thread, so the message has to be fetched
 * on the thread whose call failed.
 */
#include "runtime/kit/Error.h"

#include <new>

#include "plat/Types.h"

namespace winplat {
namespace {

// The restricted error information of the Windows Runtime (roerrorapi.h, restrictederrorinfo.h),
// which MinGW-w64's headers lack: the interface as the system declares it, and
// GetRestrictedErrorInfo looked up in combase.dll.
struct IRestrictedErrorInfo : public IUnknown {  // 82ba7092-4c88-427d-a7bc-16dd93feb67e
  // Calls go by vtable slot, so these two methods must keep this order directly after IUnknown's
  // three.
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                    BSTR* restrictedDescription,
                                                    BSTR* capabilitySid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** info) {
  using Function = HRESULT(WINAPI*)(IRestrictedErrorInfo**);
  // Looked up once, on first use; the library is never freed, so the pointer stays valid.
  static const Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(
      ::GetProcAddress(::LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
                       "GetRestrictedErrorInfo")));
  *info = nullptr;
  // Without the export this gives S_FALSE, which RestrictedMessage treats as no information.
  return function ? function(info) : S_FALSE;
}

std::u16string Trimmed(const wchar_t* text, std::size_t length) {
  // "Done.\r\n" goes from length 7 to 5; text made only of these characters becomes empty.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ')) {
    --length;
  }
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// The description the failing call left on this thread, if it is about `hr`.
std::u16string RestrictedMessage(HRESULT hr) {
  IRestrictedErrorInfo* info = nullptr;
  // Compared with S_OK because S_FALSE also passes SUCCEEDED.
  if (GetRestrictedErrorInfo(&info) != S_OK || !info) return {};
  BSTR description = nullptr;
  HRESULT error = S_OK;
  BSTR restricted = nullptr;
  BSTR capability = nullptr;
  std::u16string message;
  // The information may be left from an earlier failure, so it counts only when its code equals
  // hr.
  if (SUCCEEDED(info->GetErrorDetails(&description, &error, &restricted, &capability)) &&
      error == hr) {
    const BSTR best = restricted && *restricted ? restricted : description;
    if (best) message = Trimmed(best, ::SysStringLen(best));
  }
  ::SysFreeString(description);
  ::SysFreeString(restricted);
  ::SysFreeString(capability);
  info->Release();
  return message;
}

}  // namespace

std::u16string ErrorMessage(HRESULT hr) {
  std::u16string restricted = RestrictedMessage(hr);
  if (!restricted.empty()) return restricted;
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system writes a pointer into text, which LocalFree must release;
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message = length && text ? Trimmed(text, length) : std::u16string();
  if (text) ::LocalFree(text);
  return message;
}

void Throw(HRESULT hr) { throw plat::hresult_error(hr, ErrorMessage(hr)); }

HRESULT CurrentExceptionToHresult() noexcept {
  try {
    // Rethrows to sort by type; with no exception being handled this would terminate the process.
    throw;
  } catch (const plat::hresult_error& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace winplat
