// Loading the built library by path, as a host does: dlopen, dlsym and dlclose on Linux;
// LoadLibraryW, GetProcAddress and FreeLibrary on Windows. The one place where the tests'
// loading differs between the platforms (DynamicLibrary.cpp); this header includes no system
// header, so that it can sit beside the seam's.
#pragma once

#include <string>

namespace testlib {

// Loads the library at `path` (a UTF-8 path as the build names it, with '/'); null on failure.
void* Load(const char* path);
// Why the last Load failed.
std::string LoadError();
// The export `name` of a loaded library, or null.
void* Symbol(void* library, const char* name);
// Gives back the reference Load took; true on success.
bool Unload(void* library);
// Whether the library at `path` is loaded in this process.
bool IsLoaded(const char* path);

template <class Fn>
Fn SymbolAs(void* library, const char* name) {
  return reinterpret_cast<Fn>(Symbol(library, name));
}

}  // namespace testlib
