// nativeapi_demo: the guided demo host.
//
// Loads libNativeAPI.so by path (as the companion app loads the library), installs the five
// host callbacks, runs the scenes and prints a timeline of everything: what the library logs
// and sends, what the phones and the user do, what each call returns. The simulated world
// (libNativeSim) is linked directly for its control API; libNativeAPI.so depends on the same
// file, so both see one world.
//
// Exit code: 0 when every scene ran as expected, 1 when a scene found something unexpected,
// 2 for a usage error or a library that cannot be loaded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <algorithm>
#include <climits>

#include "Demo.h"
#include "Library.h"
#include "Timeline.h"
#include "sim/World.h"

namespace demo {

namespace {

struct SceneInfo {
  int order;
  const char* name;
  const char* title;
  SceneFn run;
};

// Filled by the registrars of every scene file before main runs; built on first use, so the
// order in which the files' statics are constructed does not matter.
std::vector<SceneInfo>& Registry() {
  static auto* scenes = new std::vector<SceneInfo>();
  return *scenes;
}

}  // namespace

SceneRegistrar::SceneRegistrar(int order, const char* name, const char* title, SceneFn run) {
  Registry().push_back({order, name, title, run});
}

}  // namespace demo

namespace {

using demo::Timeline;

// Set before the first callback is installed and never destroyed: the library may call back
// from its own threads up to the very end of the process.
Timeline* g_timeline = nullptr;

// The host callbacks, plain functions as a C host's would be. They may run on any thread,
// concurrently; nothing may unwind out of them into the library.
void OnLog(int32_t level, const char* tag, const char* text) {
  try {
    g_timeline->Log(level, tag, text);
  } catch (...) {
  }
}
void OnBroadcast(const char* action, const char* payload) {
  try {
    g_timeline->Event(action, payload);
  } catch (...) {
  }
}
void OnRawData(uint64_t address, uint16_t id, const uint8_t* data, uint32_t length) {
  try {
    g_timeline->Raw(address, id, data, length);
  } catch (...) {
  }
}
void OnNotifyResponse(const char* argument, const char* content) {
  try {
    g_timeline->Notify(argument, content);
  } catch (...) {
  }
}
void OnNetWorkChanged(int32_t value) {
  try {
    g_timeline->Network(value);
  } catch (...) {
  }
}

class Host final : public demo::Demo {
 public:
  Host(const demo::NativeApi& api, Timeline& timeline) : api_(api), timeline_(timeline) {}

  const demo::NativeApi& api() const override { return api_; }
  void Step(const char* title) override { timeline_.Step(title); }
  void Say(const char* format, ...) override DEMO_PRINTF_FORMAT(2, 3) {
    if (format == nullptr) {
      timeline_.Say(std::string());
      return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    timeline_.Say(text);
  }
  void Result(const char* call, long long value) override { timeline_.Result(call, value); }
  void ResultAddress(const char* call, std::uint64_t address) override {
    timeline_.ResultAddress(call, address);
  }
  void Toast(const char* text) override { timeline_.Toast(text ? text : ""); }
  void Settle() override {
    if (!sim::WaitIdle()) Expect(false, "the world settles (still busy after 10 s of real time)");
  }
  void Wait(std::uint32_t ms) override { sim::Advance(ms); }
  void Expect(bool ok, const char* what) override {
    timeline_.Check(ok, what ? what : "");
    if (!ok) ++unexpected_;
  }
  void InstallCallbacks() override {
    api_.log_func(&OnLog);
    api_.broadcast_send_func(&OnBroadcast);
    api_.ble_on_raw_data_func(&OnRawData);
    api_.notify_response_func(&OnNotifyResponse);
    api_.SetNetWorkChangedCallback(&OnNetWorkChanged);
  }

  // After stop(): the network-changed callback has gone with the context already (setting
  // it would create a new context).
  void RemoveCallbacks() {
    api_.notify_response_func(nullptr);
    api_.ble_on_raw_data_func(nullptr);
    api_.broadcast_send_func(nullptr);
    api_.log_func(nullptr);
  }

  int Unexpected() const { return unexpected_; }

 private:
  const demo::NativeApi& api_;
  Timeline& timeline_;
  int unexpected_ = 0;  // main thread only
};

void Usage(std::FILE* out) {
  std::fputs(
      "usage: nativeapi_demo [--library PATH] [--scene NAME]... [--list] [--json]\n"
      "                      [--real-time] [--level N] [--no-fold]\n"
      "  --library PATH  libNativeAPI.so to load (default: the one of this build tree)\n"
      "  --scene NAME    run only this scene (repeatable; default: every scene in order)\n"
      "  --list          list the scenes and exit\n"
      "  --json          one JSON object per line instead of the readable timeline\n"
      "  --real-time     run the world in real time (default: virtual time)\n"
      "  --level N       show log lines of level N and above (1 debug .. 4 error; default 1)\n"
      "  --no-fold       show every line; by default a line or a few lines that repeat are\n"
      "                  shown once, then how many more times they came\n",
      out);
}

struct Options {
  std::string library;
  std::vector<std::string> scenes;
  bool list = false;
  bool json = false;
  bool realTime = false;
  bool fold = true;
  int minLevel = 1;
};

// Returns 0 to go on, or the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    auto next = [&](std::string& into) {
      if (hasValue) {
        into = value;
        return true;
      }
      if (i + 1 >= argc) {
        std::fprintf(stderr, "nativeapi_demo: %s needs a value\n", arg.c_str());
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return -1;
    } else if (arg == "--library") {
      if (!next(options.library)) return 2;
    } else if (arg == "--scene") {
      std::string name;
      if (!next(name)) return 2;
      options.scenes.push_back(name);
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--real-time") {
      options.realTime = true;
    } else if (arg == "--no-fold") {
      options.fold = false;
    } else if (arg == "--level") {
      std::string level;
      if (!next(level)) return 2;
      char* end = nullptr;
      long n = std::strtol(level.c_str(), &end, 10);
      if (level.empty() || *end || n < 1 || n > 4) {
        std::fprintf(stderr, "nativeapi_demo: --level takes 1 to 4\n");
        return 2;
      }
      options.minLevel = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "nativeapi_demo: unknown option %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  return 0;
}

std::string Canonical(const std::string& path) { return demo::CanonicalPath(path); }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int code = ParseOptions(argc, argv, options)) return code < 0 ? 0 : code;

  auto scenes = demo::Registry();
  std::stable_sort(scenes.begin(), scenes.end(), [](const auto& a, const auto& b) {
    return a.order < b.order;
  });
  for (std::size_t i = 1; i < scenes.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (std::strcmp(scenes[i].name, scenes[j].name) == 0) {
        std::fprintf(stderr, "nativeapi_demo: two scenes are named %s\n", scenes[i].name);
        return 2;
      }
    }
  }

  g_timeline = new Timeline(options.json ? Timeline::Format::Json : Timeline::Format::Text,
                            options.minLevel, stdout, options.fold);
  Timeline& timeline = *g_timeline;

  if (options.list) {
    std::size_t width = 0;
    for (const auto& s : scenes) width = std::max(width, std::strlen(s.name));
    for (const auto& s : scenes) timeline.ListEntry(s.order, s.name, s.title, width);
    return 0;
  }

  std::vector<demo::SceneInfo> selected;
  if (options.scenes.empty()) {
    selected = scenes;
  } else {
    for (const auto& name : options.scenes) {
      auto it = std::find_if(scenes.begin(), scenes.end(),
                             [&](const auto& s) { return name == s.name; });
      if (it == scenes.end()) {
        std::fprintf(stderr, "nativeapi_demo: no scene named %s (--list shows them)\n",
                     name.c_str());
        return 2;
      }
      selected.push_back(*it);
    }
  }

  // Virtual time from the start, on this thread: the scenes' waits and the library's
  // time-outs then take no real time and every run tells the same story.
  if (!options.realTime) sim::UseVirtualTime();
  timeline.SetOrigin(sim::NowMs());

  std::string path = options.library.empty() ? demo::DefaultLibraryPath() : options.library;
  demo::LoadedLibrary library;
  std::string error;
  if (!demo::LoadNativeApi(path, library, error)) {
    std::fprintf(stderr, "nativeapi_demo: %s\n", error.c_str());
    return 2;
  }
  const demo::NativeApi& api = library.api;
  Host host(api, timeline);

  timeline.Section("The host loads the library");
  timeline.Host("library " + Canonical(library.path) + ": all 46 exports resolved");
  timeline.Host("world " + Canonical(library.simPath) + " (the library's too), " +
                (options.realTime ? "real time" : "virtual time"));
  timeline.Host("install the callbacks (log, broadcast, raw data, notify response), start(), "
                "SetNetWorkChangedCallback");
  api.log_func(&OnLog);
  api.broadcast_send_func(&OnBroadcast);
  api.ble_on_raw_data_func(&OnRawData);
  api.notify_response_func(&OnNotifyResponse);
  api.start();
  api.SetNetWorkChangedCallback(&OnNetWorkChanged);
  host.Settle();

  std::vector<std::string> failedScenes;
  for (const auto& scene : selected) {
    timeline.Scene(scene.order, scene.name, scene.title);
    // Each scene starts from the same footing: callbacks in, library started (a second
    // start changes nothing), no outcomes left over, an empty call record.
    sim::ClearOutcomes();
    sim::ClearCalls();
    api.start();
    host.InstallCallbacks();
    int before = host.Unexpected();
    try {
      scene.run(host);
    } catch (const std::exception& e) {
      host.Expect(false, (std::string("the scene runs to its end; it threw: ") + e.what()).c_str());
    } catch (...) {
      host.Expect(false, "the scene runs to its end; it threw");
    }
    host.Settle();
    if (host.Unexpected() != before) failedScenes.push_back(scene.name);
  }

  timeline.Section("The host ends");
  timeline.Host("stop(), then remove the callbacks");
  sim::ClearOutcomes();
  api.stop();
  host.Settle();
  host.RemoveCallbacks();
  timeline.Done(host.Unexpected() == 0, static_cast<int>(selected.size()), failedScenes);
  // The library stays loaded: the process ends with it, as the companion app's does.
  return host.Unexpected() == 0 ? 0 : 1;
}
