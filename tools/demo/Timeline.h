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
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

class Timeline {
 public:
  enum class Format { Text, Json };

  Timeline(Format format, int minLevel, std::FILE* out);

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
  // A toast as the user sees it on screen (title, texts, inputs, buttons, progress), already
  // laid out on one line by the scene.
  void Toast(std::string_view text);
  void Unexpected(std::string_view what);
  // The last line: whether everything went as expected, and the scenes that did not.
  void Done(bool ok, int scenes, const std::vector<std::string>& failedScenes);

  // --list: one entry per scene, no time or thread.
  void ListEntry(int order, const char* name, const char* title);

 private:
  struct Line;
  // Stamps a line with time and thread and writes it, under the mutex.
  void Emit(const char* kind, const Line& line);
  // Text form only: an empty line before a heading.
  void BlankLine();

  Format format_;
  int minLevel_;
  std::FILE* out_;
  std::mutex mu_;        // orders whole lines on out_
  bool anyLine_ = false;  // guarded by mu_
};

// Appends `text` to `out` as the body of a JSON string: valid UTF-8, with quotes, backslashes
// and control characters escaped; invalid bytes become U+FFFD.
void AppendJsonEscaped(std::string& out, std::string_view text);

// Appends `text` for a terminal: printable UTF-8 as it is, control characters and invalid
// bytes as \n, \t, \r or \xHH, so a text can neither break the line nor drive the terminal.
void AppendTextEscaped(std::string& out, std::string_view text);

}  // namespace demo
