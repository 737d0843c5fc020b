#include "DynamicLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testlib {

#if defined(_WIN32)

namespace {

// The Windows loader wants '\' as separator.
std::wstring WindowsPath(const char* path) {
  std::string narrow = path;
  for (char& c : narrow) {
    if (c == '/') c = '\\';
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), -1, wide.data(), n);
  return wide;
}

DWORD g_lastError = 0;

}  // namespace

void* Load(const char* path) {
  HMODULE module = LoadLibraryW(WindowsPath(path).c_str());
  if (!module) g_lastError = GetLastError();
  return module;
}

std::string LoadError() { return "LoadLibraryW failed with error " + std::to_string(g_lastError); }

void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool Unload(void* library) { return FreeLibrary(static_cast<HMODULE>(library)) != FALSE; }

bool IsLoaded(const char* path) { return GetModuleHandleW(WindowsPath(path).c_str()) != nullptr; }

#else

void* Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

std::string LoadError() {
  const char* why = dlerror();
  return why ? why : "dlopen failed";
}

void* Symbol(void* library, const char* name) { return dlsym(library, name); }

bool Unload(void* library) { return dlclose(library) == 0; }

bool IsLoaded(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

#endif

}  // namespace testlib
