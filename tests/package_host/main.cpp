// A host of the installed library: it links NativeAPI and the simulator, installs a log
// callback, starts and stops the library on the simulated world, and says what it saw.
// Exit code 0 when the library logged and answered as expected.
#include <atomic>
#include <cstdio>

#include "NativeAPI.h"
#include "sim/World.h"

namespace {

std::atomic<int> g_lines{0};

void OnLog(int32_t, const char*, const char*) { ++g_lines; }

}  // namespace

int main() {
  sim::UseVirtualTime();
  log_func(&OnLog);
  start();
  int locked = LockScreen();
  int decoder = static_cast<int>(getSupportedDecoderFormat());
  stop();
  log_func(nullptr);
  std::printf("package host: %d log lines, LockScreen %d, decoder format %d\n", g_lines.load(),
              locked, decoder);
  return g_lines.load() > 0 && locked == 1 ? 0 : 1;
}
