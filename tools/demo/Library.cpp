#include "Library.h"

#include <cstring>
#include <string>
#include <vector>

#include "sim/World.h"

#if defined(_WIN32)

#include <windows.h>
#include <tlhelp32.h>

namespace demo {

namespace {

std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? Utf8(std::wstring(text, n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Every loaded module whose file is a NativeSim.
std::vector<std::string> LoadedWorlds() {
  std::vector<std::string> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    if (_wcsnicmp(entry.szModule, L"NativeSim", 9) == 0) found.push_back(Utf8(entry.szExePath));
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

std::string DefaultLibraryPath() {
  std::string self = ModulePath(nullptr);
  auto slash = self.find_last_of("\\/");
  if (slash == std::string::npos) return "NativeAPI.dll";
  return self.substr(0, slash + 1) + "NativeAPI.dll";
}

std::string CanonicalPath(const std::string& path) {
  std::wstring wide = Wide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return Utf8(full);
}

bool LoadNativeApi(const std::string& path, LoadedLibrary& out, std::string& error) {
  // A bare name would make the loader search its DLL path; the host names a file. The
  // loader wants '\' as separator.
  std::string file = path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
  for (char& c : file) {
    if (c == '/') c = '\\';
  }
  HMODULE handle = LoadLibraryW(Wide(file).c_str());
  if (!handle) {
    error = "cannot load " + path + ": " + ErrorText(GetLastError());
    return false;
  }

  NativeApi api;
  std::vector<std::string> missing;
#define NATIVEAPI_DEMO_RESOLVE(name)                                                 \
  api.name = reinterpret_cast<decltype(api.name)>(                                  \
      reinterpret_cast<void*>(GetProcAddress(handle, #name)));                      \
  if (!api.name) missing.push_back(#name);
  NATIVEAPI_DEMO_EXPORTS(NATIVEAPI_DEMO_RESOLVE)
#undef NATIVEAPI_DEMO_RESOLVE
  if (!missing.empty()) {
    error = path + " lacks " + std::to_string(missing.size()) + " of the 46 exports:";
    for (const auto& name : missing) error += " " + name;
    return false;
  }

  // The demo drives the world through the control API it links; the library must run on
  // that same world. A process holds one module per DLL name unless a second file of that
  // name was loaded by path: one NativeSim, and the one this program imports, is the world.
  auto worlds = LoadedWorlds();
  HMODULE ours = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&sim::NowMs)), &ours);
  if (worlds.size() != 1 || !ours || _stricmp(ModulePath(ours).c_str(), worlds.front().c_str()) != 0) {
    error = "expected one simulated world in the process, found " + std::to_string(worlds.size());
    for (const auto& w : worlds) error += " " + w;
    return false;
  }

  out.handle = handle;
  out.path = path;
  out.simPath = worlds.front();
  out.api = api;
  return true;
}

}  // namespace demo

#else

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace demo {

namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every loaded object whose file is a libNativeSim.
std::vector<std::string> LoadedWorlds() {
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (BaseName(name).rfind("libNativeSim", 0) == 0) {
          static_cast<std::vector<std::string>*>(data)->push_back(name);
        }
        return 0;
      },
      &found);
  return found;
}

}  // namespace

std::string DefaultLibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libNativeAPI.so";
  self[n] = '\0';
  std::string dir(self);
  dir.resize(dir.rfind('/'));  // <build>/tools/demo, or the installed bin/
  std::string built = dir + "/../../libNativeAPI.so";
#ifdef NATIVEAPI_DEMO_INSTALLED_LIBRARY
  std::string installed = dir + "/" NATIVEAPI_DEMO_INSTALLED_LIBRARY;
  if (access(built.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return built;
}

std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool LoadNativeApi(const std::string& path, LoadedLibrary& out, std::string& error) {
  // A path without a slash would make dlopen search the library path; the host names a file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }

  NativeApi api;
  std::vector<std::string> missing;
#define NATIVEAPI_DEMO_RESOLVE(name)                                        \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
  if (!api.name) missing.push_back(#name);
  NATIVEAPI_DEMO_EXPORTS(NATIVEAPI_DEMO_RESOLVE)
#undef NATIVEAPI_DEMO_RESOLVE
  if (!missing.empty()) {
    error = path + " lacks " + std::to_string(missing.size()) + " of the 46 exports:";
    for (const auto& name : missing) error += " " + name;
    return false;
  }

  // The demo drives the world through the control API it links; the library must run on
  // that same world, not on a second copy loaded from elsewhere. dlsym on the library's
  // handle looks through the library's own dependencies.
  auto worlds = LoadedWorlds();
  if (worlds.size() != 1) {
    error = "expected one simulated world in the process, found " + std::to_string(worlds.size());
    for (const auto& w : worlds) error += " " + w;
    return false;
  }
  Dl_info ours{}, theirs{};
  void* libraryClock = dlsym(handle, "_ZN3sim5NowMsEv");  // sim::NowMs()
  if (!libraryClock || !dladdr(libraryClock, &theirs) ||
      !dladdr(reinterpret_cast<void*>(&sim::NowMs), &ours) ||
      theirs.dli_fbase != ours.dli_fbase) {
    error = path + " does not run on the simulated world this demo drives (" + worlds.front() +
            ")";
    return false;
  }

  out.handle = handle;
  out.path = path;
  out.simPath = worlds.front();
  out.api = api;
  return true;
}

}  // namespace demo

#endif
