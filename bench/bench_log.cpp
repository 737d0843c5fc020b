// Cost of one log statement and one event broadcast, each against the least a host could
// pay for the same text: one snprintf into a stack buffer handed to the same callback. The
// log statement is also set against spdlog logging the same message to a sink that calls the
// same callback.
//
// Every variant delivers to the same host callback, through a pointer the compiler cannot
// see through; the callback reads the text, so no formatting can be dropped.

#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "core/Log.h"
#include "NativeAPI.h"

namespace {

constexpr const char* kTag = "Bench";
constexpr const char* kPeer = "phone-0042";
// With kPeer and a five-digit status the message is exactly 100 bytes.
#define BENCH_MESSAGE "Notify from central %s status %d: the value was forwarded to the subscribed host handler."
#define BENCH_MESSAGE_FMT "Notify from central {} status {}: the value was forwarded to the subscribed host handler."
#define BENCH_STR2(x) #x
#define BENCH_STR(x) BENCH_STR2(x)

// ---- the host's callbacks -----------------------------------------------------------------

volatile char g_touched;
std::uint64_t g_calls;

void TouchLog(std::int32_t level, const char* tag, const char* text) {
  g_touched = static_cast<char>(text[0] + tag[0] + level);
  ++g_calls;
}

void TouchBroadcast(const char* action, const char* json) {
  g_touched = static_cast<char>(json[0] + action[0]);
  ++g_calls;
}

// The callbacks the bare variants call, read through a pointer as the library reads its slot.
LogCallback g_logTarget = TouchLog;
BroadcastCallback g_broadcastTarget = TouchBroadcast;

// Last texts delivered, for the check before the run that all variants say the same.
std::string g_captured;
void CaptureLog(std::int32_t, const char*, const char* text) { g_captured = text; }
void CaptureBroadcast(const char*, const char* json) { g_captured = json; }

// ---- spdlog with a sink that calls the host callback ----------------------------------------

class CallbackSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit CallbackSink(const std::string& pattern) {
    // No end-of-line: the host gets the line text, as from the library.
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(
        pattern, spdlog::pattern_time_type::local, std::string()));
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    formatted.push_back('\0');
    LogCallback target = g_logTarget;
    benchmark::DoNotOptimize(target);
    target(static_cast<std::int32_t>(msg.level), kTag, formatted.data());
  }
  void flush_() override {}
};

std::shared_ptr<spdlog::logger> MakeLogger(const std::string& pattern) {
  auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<CallbackSink>(pattern));
  logger->set_level(spdlog::level::info);
  return logger;
}

// The message alone.
spdlog::logger& MessageLogger() {
  static auto logger = MakeLogger("%v");
  return *logger;
}

// The library's whole line: base name of the source, line number, message.
spdlog::logger& LineLogger() {
  static auto logger = MakeLogger("%s:%# %v");
  return *logger;
}

// ---- one statement of each variant -----------------------------------------------------------

void LogStatement(int status) { NLOG(nativeapi::kInfo, kTag, BENCH_MESSAGE, kPeer, status); }

// The same line formatted once, with the prefix the library would build as part of the format.
void BareLog(int status) {
  char text[256];
  std::snprintf(text, sizeof text, "bench_log.cpp:" BENCH_STR(__LINE__) " " BENCH_MESSAGE, kPeer,
                status);
  LogCallback target = g_logTarget;
  benchmark::DoNotOptimize(target);
  target(nativeapi::kInfo, kTag, text);
}

void SpdlogMessage(int status) { MessageLogger().info(BENCH_MESSAGE_FMT, kPeer, status); }

void SpdlogLine(int status) {
  LineLogger().log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::info,
                   BENCH_MESSAGE_FMT, kPeer, status);
}

// ---- the same three at message sizes from 10 to 2,000 bytes -----------------------------------
//
// The message is "<status> <filler>": a five-digit number, a blank and as many filler bytes as
// make it `size` bytes. The line the callback gets is "bench_log.cpp:<line> " and the message.

#define SIZED_MESSAGE "%d %s"
#define SIZED_MESSAGE_FMT "{} {}"

std::string g_filler;  // the filler of the size being measured

void SizedStatement(int status) { NLOG(nativeapi::kInfo, kTag, SIZED_MESSAGE, status, g_filler.c_str()); }

void SizedBare(int status) {
  char text[2048];
  std::snprintf(text, sizeof text, "bench_log.cpp:" BENCH_STR(__LINE__) " " SIZED_MESSAGE, status,
                g_filler.c_str());
  LogCallback target = g_logTarget;
  benchmark::DoNotOptimize(target);
  target(nativeapi::kInfo, kTag, text);
}

void SizedSpdlog(int status) {
  LineLogger().log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::info,
                   SIZED_MESSAGE_FMT, status, g_filler);
}

void BroadcastStatement(int state) {
  nativeapi::Broadcast("ble_adv_state_changed_action", 128, "{\"state\":%d}", state);
}

void BareBroadcast(int state) {
  char payload[128];
  std::snprintf(payload, sizeof payload, "{\"state\":%d}", state);
  BroadcastCallback target = g_broadcastTarget;
  benchmark::DoNotOptimize(target);
  target("ble_adv_state_changed_action", payload);
}

// ---- benchmarks ------------------------------------------------------------------------------

template <void (*Statement)(int)>
void BM_Log(benchmark::State& state) {
  int status = 10000;
  for (auto _ : state) {
    Statement(status);
    if (++status > 99999) status = 10000;
  }
  state.SetItemsProcessed(state.iterations());
}

template <void (*Statement)(int)>
void BM_Event(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    Statement(value);
    value = (value + 1) & 7;
  }
  state.SetItemsProcessed(state.iterations());
}

template <void (*Statement)(int)>
void BM_Sized(benchmark::State& state) {
  g_filler.assign(static_cast<std::size_t>(state.range(0)) - 6, 'x');
  BM_Log<Statement>(state);
}

constexpr int kSizes[] = {10, 25, 50, 100, 250, 500, 1000, 2000};

void BM_LogStatement(benchmark::State& s) { BM_Log<LogStatement>(s); }
void BM_LogSnprintf(benchmark::State& s) { BM_Log<BareLog>(s); }
void BM_LogSpdlogMessage(benchmark::State& s) { BM_Log<SpdlogMessage>(s); }
void BM_LogSpdlogLine(benchmark::State& s) { BM_Log<SpdlogLine>(s); }
void BM_Broadcast(benchmark::State& s) { BM_Event<BroadcastStatement>(s); }
void BM_BroadcastSnprintf(benchmark::State& s) { BM_Event<BareBroadcast>(s); }

BENCHMARK(BM_LogStatement);
BENCHMARK(BM_LogSnprintf);
BENCHMARK(BM_LogSpdlogMessage);
BENCHMARK(BM_LogSpdlogLine);
void BM_SizedStatement(benchmark::State& s) { BM_Sized<SizedStatement>(s); }
void BM_SizedSnprintf(benchmark::State& s) { BM_Sized<SizedBare>(s); }
void BM_SizedSpdlogLine(benchmark::State& s) { BM_Sized<SizedSpdlog>(s); }
void SizeArgs(benchmark::internal::Benchmark* b) {
  for (int size : kSizes) b->Arg(size);
}
BENCHMARK(BM_SizedStatement)->Apply(SizeArgs);
BENCHMARK(BM_SizedSnprintf)->Apply(SizeArgs);
BENCHMARK(BM_SizedSpdlogLine)->Apply(SizeArgs);
BENCHMARK(BM_Broadcast);
BENCHMARK(BM_BroadcastSnprintf);

// Before measuring: every variant delivers the text it is meant to, to the callback.
bool CheckTexts() {
  bool ok = true;
  auto expect = [&ok](const char* what, const std::string& want) {
    if (g_captured != want) {
      std::fprintf(stderr, "%s delivered \"%s\", expected \"%s\"\n", what, g_captured.c_str(),
                   want.c_str());
      ok = false;
    }
  };
  char message[2048];
  std::snprintf(message, sizeof message, BENCH_MESSAGE, kPeer, 12345);
  if (std::strlen(message) != 100) {
    std::fprintf(stderr, "the message is %zu bytes, not 100\n", std::strlen(message));
    ok = false;
  }

  g_logTarget = CaptureLog;
  g_broadcastTarget = CaptureBroadcast;
  log_func(CaptureLog);
  broadcast_send_func(CaptureBroadcast);

  // "bench_log.cpp:<line> <message>"; the variants differ in the line number only.
  auto expectLine = [&](const char* what) {
    std::size_t blank = g_captured.find(' ');
    bool digits = blank > 14 && blank != std::string::npos &&
                  g_captured.find_first_not_of("0123456789", 14) == blank;
    if (g_captured.rfind("bench_log.cpp:", 0) != 0 || !digits ||
        g_captured.substr(blank + 1) != message) {
      std::fprintf(stderr, "%s delivered \"%s\"\n", what, g_captured.c_str());
      ok = false;
    }
  };
  BareLog(12345);
  expectLine("snprintf");
  LogStatement(12345);
  expectLine("log statement");
  SpdlogMessage(12345);
  expect("spdlog %v", message);
  SpdlogLine(12345);
  expectLine("spdlog %s:%# %v");
  for (int size : kSizes) {
    g_filler.assign(static_cast<std::size_t>(size) - 6, 'x');
    std::snprintf(message, sizeof message, "12345 %s", g_filler.c_str());
    SizedBare(12345);
    expectLine("snprintf, sized");
    SizedStatement(12345);
    expectLine("log statement, sized");
    SizedSpdlog(12345);
    expectLine("spdlog, sized");
  }
  BroadcastStatement(3);
  expect("broadcast", "{\"state\":3}");
  BareBroadcast(3);
  expect("snprintf event", "{\"state\":3}");

  g_logTarget = TouchLog;
  g_broadcastTarget = TouchBroadcast;
  log_func(TouchLog);
  broadcast_send_func(TouchBroadcast);
  return ok;
}

void Summary(const std::map<std::string, benchmain::Result>& results) {
  auto time = [&results](const char* name) {
    auto it = results.find(name);
    return it == results.end() ? 0.0 : it->second.realNs;
  };
  auto ratio = [&](const char* what, const char* a, const char* b, const char* op, double limit) {
    if (time(a) > 0 && time(b) > 0) benchmain::PrintTarget(what, time(a) / time(b), "x", op, limit);
  };
  std::printf("\nMedian real time per statement (ns): log statement %.1f, snprintf %.1f, "
              "spdlog \"%%v\" %.1f, spdlog \"%%s:%%# %%v\" %.1f, broadcast %.1f, snprintf "
              "event %.1f\n",
              time("BM_LogStatement"), time("BM_LogSnprintf"), time("BM_LogSpdlogMessage"),
              time("BM_LogSpdlogLine"), time("BM_Broadcast"), time("BM_BroadcastSnprintf"));
  ratio("log statement / spdlog \"%v\"", "BM_LogStatement", "BM_LogSpdlogMessage", "<=", 1.0);
  ratio("log statement / spdlog \"%s:%# %v\"", "BM_LogStatement", "BM_LogSpdlogLine", "<=", 1.0);
  ratio("log statement / snprintf", "BM_LogStatement", "BM_LogSnprintf", "<=", 2.0);
  ratio("broadcast / snprintf", "BM_Broadcast", "BM_BroadcastSnprintf", "<=", 1.2);
  std::printf("\nBy message size (median ns): size, log statement, snprintf, spdlog \"%%s:%%# %%v\"\n");
  double worstSnprintf = 0, worstSpdlog = 0;
  for (int size : kSizes) {
    auto sized = [&time, size](const char* bench) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/%d", bench, size);
      return time(name);
    };
    double statement = sized("BM_SizedStatement");
    double bare = sized("BM_SizedSnprintf");
    double spd = sized("BM_SizedSpdlogLine");
    std::printf("  %5d %8.1f %8.1f %8.1f   %.2fx %.2fx\n", size, statement, bare, spd,
                bare > 0 ? statement / bare : 0.0, spd > 0 ? statement / spd : 0.0);
    if (bare > 0) worstSnprintf = std::max(worstSnprintf, statement / bare);
    if (spd > 0) worstSpdlog = std::max(worstSpdlog, statement / spd);
  }
  if (worstSnprintf > 0) {
    benchmain::PrintTarget("log statement / snprintf, worst of 10-2000 B", worstSnprintf, "x", "<=", 1.25);
  }
  if (worstSpdlog > 0) {
    benchmain::PrintTarget("log statement / spdlog line, worst of 10-2000 B", worstSpdlog, "x", "<=", 1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckTexts()) return 1;
  // Repetitions in random order, so that load from elsewhere on the machine falls on every
  // variant alike; the ratios use the medians.
  return benchmain::Run(argc, argv,
                        {"--benchmark_repetitions=20", "--benchmark_enable_random_interleaving=true",
                         "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.1"},
                        Summary);
}
