// Loading the library as the companion app loads it: by path (dlopen on Linux, LoadLibraryW on
// Windows), every export resolved by its undecorated name. The one place of the demo where the
// two platforms differ.
#pragma once

#include <string>

#include "Demo.h"

namespace demo {

struct LoadedLibrary {
  void* handle = nullptr;
  std::string path;       // as loaded
  std::string simPath;    // the libNativeSim the process (and so the library) uses
  NativeApi api;
};

// The default library: libNativeAPI.so at the top of the build tree this program was built
// in (the program lives in <build>/tools/demo/), or in the installed tree's lib/ for the
// installed demo; on Windows NativeAPI.dll beside the program.
std::string DefaultLibraryPath();

// Loads the library and resolves all 46 exports. On failure returns false with a message in
// `error`: the library cannot be loaded, an export is missing, or more than one simulated
// world is loaded (the library would then not see what the control API does). The library
// stays loaded for the life of the process: platform threads may still run its code.
bool LoadNativeApi(const std::string& path, LoadedLibrary& out, std::string& error);

// The absolute, resolved form of a path, for display; the path itself when that fails.
std::string CanonicalPath(const std::string& path);

}  // namespace demo
