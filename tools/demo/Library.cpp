#include "Library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "sim/World.h"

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
  dir.resize(dir.rfind('/'));  // <build>/tools/demo
  return dir + "/../../libNativeAPI.so";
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
