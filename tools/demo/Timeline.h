// The demo host's timeline: one line per thing that happens, as readable text or as JSON
// lines for scripts.
//
// Every entry carries the world time (sim::NowMs(), virtual or real) and the name of the
// thread it came from (sim::ThreadName()). Entries arrive from the host's main thread and
// from every thread the library calls back on, concurrently: one mutex orders the lines, and
// each line is written and flushed whole. The mutex is never held while anything else than
// formatting and writing happens, so a callback never waits for the library.
//
// Texts from the library and the phones are untrusted: in text form control characters and
// invalid UTF-8 are shown escaped, in JSON form every string is valid, escaped UTF-8.
//
// Repeated lines are folded: when a thread prints the same line, or the same few lines
// (up to kMaxFoldLines), again and again (a platform poll every 50 ms), the timeline shows them
// once and then one "repeat" line with how many more times they came. Lines are the same when
// everything but the world time is the same. A run of repeats shows when it ends: the next
// line that differs, a heading, the last line or Flush().
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

class Timeline {
 public:
  enum class Format { Text, Json };
  // The longest run of different lines that is folded when it repeats.
  static constexpr std::size_t kMaxFoldLines = 6;

  // `fold` false shows every line as it came.
  Timeline(Format format, int minLevel, std::FILE* out, bool fold = true);
  // Shows a run of repeats that has not ended yet.
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // What the library reports through the host callbacks.
  void Log(int level, const char* tag, const char* text);
  void Event(const char* action, const char* payload);
  void Raw(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
           std::uint32_t length);
  void Notify(const char* argument, const char* content);
  void Network(std::int32_t value);

  // The host's own lines.
  void Host(std::string_view text);
  // A heading of the host's own (set-up, the end), like a scene's.
  void Section(std::string_view title);
  void Scene(int order, const char* name, const char* title);
  void Step(const char* title);
  void Say(std::string_view text);
  void Result(const char* call, long long value);
  // A call's result that is a Bluetooth address: shown in hex, as the documentation writes
  // addresses (0x0012AB34CD56).
  void ResultAddress(const char* call, std::uint64_t address);
  // A toast as the user sees it on screen (title, texts, inputs, buttons, progress), already
  // laid out on one line by the scene.
  void Toast(std::string_view text);
  // What the story expects at this point, and whether it held: "ok <what>" or
  // "!! expected: <what>".
  void Check(bool ok, std::string_view what);
  // The last line: whether everything went as expected, and the scenes that did not.
  void Done(bool ok, int scenes, const std::vector<std::string>& failedScenes);
  // Shows a run of repeats that has not ended yet (in real time, before a long wait).
  void Flush();

  // The world time (sim::NowMs()) that the timeline counts from: the demo's start. The world's
  // clock begins where the real clock stood when virtual time was switched on, which is 0 or,
  // on a busy machine, a millisecond or two later.
  void SetOrigin(std::uint64_t worldMs);

  // --list: one entry per scene, no time or thread; names are padded to `nameWidth`.
  void ListEntry(int order, const char* name, const char* title, std::size_t nameWidth);

 private:
  struct Line;
  // A line as it is written, and what makes it the same as another.
  struct Written {
    std::string key;      // thread, kind and every field: all but the time
    std::string thread;
    std::string out;      // the whole line as written, with its newline
    std::uint64_t t = 0;  // world time in ms
  };
  // How a line takes part in folding. A step (Barrier) and a heading end any run of repeats,
  // and no repeat reaches back over them; a heading also has an empty line before it in text
  // form.
  enum class Flow { Fold, Barrier, Heading };
  // Stamps a line with time and thread and writes it (or holds it as a repeat), under the
  // mutex.
  void Emit(const char* kind, const Line& line, Flow flow = Flow::Fold);
  // The rest below: under mu_.
  std::string FormatLocked(std::uint64_t t, const std::string& thread, const char* kind,
                           const Line& line) const;
  void WriteLocked(const std::string& out);
  void RememberLocked(std::string key);
  void HoldLocked(Written w);
  // Ends the run of repeats: one line for the whole rounds that came again (when there were
  // two or more), then the held lines that it does not stand for, as they came.
  void EndRepeatsLocked();

  Format format_;
  int minLevel_;
  std::FILE* out_;
  bool fold_;
  std::mutex mu_;        // orders whole lines on out_
  bool anyLine_ = false;  // guarded by mu_
  std::uint64_t origin_ = 0;  // guarded by mu_
  // Folding, guarded by mu_. `recent_` holds the keys of the last kMaxFoldLines lines, shown
  // or held. While `period_` > 0 the lines that came are `period_` lines above repeating:
  // `held_` of them so far, not yet shown; `round_` keeps the last `period_` of them.
  std::deque<std::string> recent_;
  std::size_t period_ = 0;
  std::size_t held_ = 0;
  std::uint64_t firstHeldT_ = 0;
  std::deque<Written> round_;
};

// Appends `text` to `out` as the body of a JSON string: valid UTF-8, with quotes, backslashes
// and control characters escaped; invalid bytes become U+FFFD.
void AppendJsonEscaped(std::string& out, std::string_view text);

// Appends `text` for a terminal: printable UTF-8 as it is, control characters and invalid
// bytes as \n, \t, \r or \xHH, so a text can neither break the line nor drive the terminal.
void AppendTextEscaped(std::string& out, std::string_view text);

}  // namespace demo
