// Shared main of the benchmark programs: runs the registered benchmarks with the program's
// default flags (a command-line flag of the same name wins), keeps the median real time and
// the counters of every benchmark, and prints one "TARGET" line per target afterwards, which
// scripts/bench.sh gathers into its summary.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmain {

struct Result {
  double realNs = 0;  // median real time per iteration, in ns
  std::map<std::string, double> counters;
};

// Console output as usual; remembers the median of repeated runs, or the single run.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Under its function's name, and a benchmark with arguments also under
      // "<function>/<arguments>" ("BM_Sized/100").
      Result result;
      result.realNs = run.GetAdjustedRealTime() * Multiplier(run.time_unit);
      for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
      results_[run.run_name.function_name] = result;
      if (!run.run_name.args.empty()) {
        results_[run.run_name.function_name + "/" + run.run_name.args] = result;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, Result>& results() const { return results_; }

 private:
  static double Multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, Result> results_;
};

// One target line: "TARGET <what>: <value><unit> (target <op> <limit><unit>) PASS|MISS".
inline void PrintTarget(const char* what, double value, const char* unit, const char* op,
                        double limit) {
  bool pass = std::strcmp(op, "<=") == 0 ? value <= limit : value < limit;
  std::printf("TARGET %-46s %9.3f%s (target %s %g%s) %s\n", what, value, unit, op, limit, unit,
              pass ? "PASS" : "MISS");
}

inline int Run(int argc, char** argv, const std::vector<std::string>& defaults,
               const std::function<void(const std::map<std::string, Result>&)>& summary) {
  std::vector<std::string> storage;
  storage.emplace_back(argv[0]);
  for (const std::string& flag : defaults) {
    std::string name = flag.substr(0, flag.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], name.c_str(), name.size()) == 0) given = true;
    }
    if (!given) storage.push_back(flag);
  }
  for (int i = 1; i < argc; ++i) storage.emplace_back(argv[i]);
  std::vector<char*> args;
  for (std::string& s : storage) args.push_back(s.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // Colours only on a terminal, and never when asked not to.
  bool color = isatty(STDOUT_FILENO) != 0;
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(args[static_cast<std::size_t>(i)], "--benchmark_color=false") == 0) color = false;
  }
  RecordingReporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular
                                   : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  summary(reporter.results());
  std::fflush(stdout);
  return 0;
}

}  // namespace benchmain
