// Log lines, the error form and events as the host receives them.
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Harness.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "plat/Types.h"

using namespace nativeapi;
using testhost::Recorder;

namespace {

class LogTest : public testhost::WorldTest {};

std::string Prefix(int line) { return "test_log.cpp:" + std::to_string(line) + " "; }

TEST_F(LogTest, LineFormTable) {
  const std::string longArg(3000, 'x');
  struct Case {
    std::string expected;
    int line;
  };
  std::vector<Case> cases;
  NLOG(kInfo, kTagBle, "%X subcribed size: %d", 0x5A1u, 2);
  cases.push_back({"5A1 subcribed size: 2", __LINE__ - 1});
  NLOG(kDebug, kTagBle, "Stop");
  cases.push_back({"Stop", __LINE__ - 1});
  NLOG(kWarning, kTagBle, "name:%s", "100% sure %s %n");  // a '%' in an argument stays as it is
  cases.push_back({"name:100% sure %s %n", __LINE__ - 1});
  NLOG(kDebug, kTagBle, "addr:%llX", 0xA1B2C3D4E5F6ull);  // all 48 bits of an address
  cases.push_back({"addr:A1B2C3D4E5F6", __LINE__ - 1});
  NLOG(kDebug, kTagBle, "%s", longArg.c_str());
  int longLine = __LINE__ - 1;
  cases.push_back({(Prefix(longLine) + longArg).substr(0, 2047).substr(Prefix(longLine).size()),
                   longLine});

  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logs[i].text, Prefix(cases[i].line) + cases[i].expected);
    EXPECT_EQ(logs[i].tag, "Ble");
  }
  EXPECT_EQ(logs.back().text.size(), 2047u);
  EXPECT_EQ(logs[0].level, 2);
  EXPECT_EQ(logs[2].level, 3);
}

TEST_F(LogTest, OverlongFormatIsCutAt255BytesWithoutHalfDirectives) {
  // "<base>:<line> <format>" is cut to 255 bytes before the arguments go in; the cut here
  // falls inside "%llu", which must not be left to be interpreted.
  std::string pre = Prefix(__LINE__ + 3);
  std::string pad(255 - pre.size() - 2, 'a');
  std::string format = pad + "%llu tail";
  NLOG(kDebug, kTagBle, format.c_str(), 7ull);
  // a format that ends exactly on a complete directive keeps it
  std::string pre2 = Prefix(__LINE__ + 3);
  std::string pad2(255 - pre2.size() - 2, 'b');
  std::string format2 = pad2 + "%d and more";
  NLOG(kDebug, kTagBle, format2.c_str(), 42);
  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].text, pre + pad);
  EXPECT_EQ(logs[1].text, pre2 + pad2 + "42");
}

TEST(LogPure, CompleteDirectivesLengthTable) {
  struct Case {
    const char* text;
    std::size_t expected;
  } cases[] = {
      {"plain", 5},   {"a%d", 3},      {"a%", 1},    {"a%l", 1},     {"a%ll", 1},
      {"a%llu", 5},   {"a%%", 3},      {"a%-08.3f", 8}, {"a%-08.", 1}, {"x%s%", 3},
      {"%*d", 3},     {"%", 0},        {"", 0},      {"%zu%", 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompleteDirectivesLength(c.text, std::strlen(c.text)), c.expected);
  }
}

TEST(LogPure, BaseNameTable) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"BleServer.cpp", "BleServer.cpp"},
      {"/src/src/ble/BleServer.cpp", "BleServer.cpp"},
      {"C:\\src\\NativeAPI\\WiFiHelper.cpp", "WiFiHelper.cpp"},
      {"mixed/dir\\a2dp.cpp", "a2dp.cpp"},
      {"dir/", ""},
  };
  for (auto& c : cases) EXPECT_STREQ(BaseName(c.path), c.base) << c.path;
}

TEST_F(LogTest, FileNameWithPercentIsNotAFormat) {
  LogFormat(kDebug, kTagBle, "dir/odd%sname.cpp", 9, "v=%d", 3);
  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text, "odd%sname.cpp:9 v=3");
}

int g_throwingCalls = 0;
std::vector<testhost::LogLine> g_afterThrow;

TEST_F(LogTest, ThrowingCallbackGetsExactlyOneFailureLine) {
  log_func([](int32_t level, const char* tag, const char* text) {
    ++g_throwingCalls;
    g_afterThrow.push_back({level, tag, text});
    if (g_throwingCalls == 1) throw std::runtime_error("host failure");
  });
  NLOG(kInfo, kTagRadio, "first %d", 1);
  ASSERT_EQ(g_throwingCalls, 2);
  EXPECT_EQ(g_afterThrow[1].level, 4);
  EXPECT_EQ(g_afterThrow[1].tag, "Radio");
  EXPECT_EQ(g_afterThrow[1].text, "_vsnprintf_s error");
  // The statement after it is delivered normally.
  NLOG(kInfo, kTagRadio, "second");
  EXPECT_EQ(g_throwingCalls, 3);
  log_func(nullptr);  // g_afterThrow goes with the statics; the library logs again at unload
}

TEST_F(LogTest, CallbackThatAlwaysThrowsNeverEscapes) {
  log_func([](int32_t, const char*, const char*) { throw 42; });
  broadcast_send_func([](const char*, const char*) { throw std::logic_error("x"); });
  EXPECT_NO_THROW(NLOG(kError, kTagUsb, "x"));
  EXPECT_NO_THROW(NLOG_HRESULT(kTagUsb, "ctx", plat::hresult_error(plat::E_FAIL, u"m")));
  EXPECT_NO_THROW(Broadcast("a2dp_state_changed", 128, "{\"state\":%d}", 1));
  log_func(nullptr);
  broadcast_send_func(nullptr);
}

TEST(LogNoHost, NothingInstalledHasNoEffect) {
  log_func(nullptr);
  broadcast_send_func(nullptr);
  NLOG(kInfo, kTagBle, "dropped %s", "quietly");
  NLOG_HRESULT(kTagBle, "Send Exception", plat::hresult_error(plat::E_FAIL, u"x"));
  Broadcast("ble_adv_state_changed_action", 128, "{\"state\":%d}", 2);
  BroadcastText("network_state_changed_action", "");
  SUCCEED();
}

TEST_F(LogTest, ErrorFormKeepsPlatformPercentsAndCutsLongMessages) {
  plat::hresult_error denied(plat::E_ACCESSDENIED, u"Access is denied. 100%s %n%d");
  NLOG_HRESULT(kTagBle, "StartAdvertise Exception", denied);
  int line1 = __LINE__ - 1;
  // A message of 300 characters of which each takes two bytes in UTF-8: cut to 254 bytes
  // (a whole number of characters within 255).
  std::u16string longMessage(300, u'\u00E9');
  plat::hresult_error longError(0x0001, longMessage);
  NLOG_HRESULT(kTagBle, "Send Exception", longError);
  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, 4);
  EXPECT_EQ(logs[0].text, Prefix(line1) +
                              "StartAdvertise Exception HRESULT:Access is denied. 100%s %n%d(80070005)");
  // The whole line is cut at 255 bytes, and never in the middle of a character.
  EXPECT_LE(logs[1].text.size(), 255u);
  EXPECT_GE(logs[1].text.size(), 254u);
  EXPECT_EQ(logs[1].text.rfind(Prefix(line1 + 6) + "Send Exception HRESULT:\xC3\xA9", 0), 0u);
  EXPECT_EQ(logs[1].text.substr(logs[1].text.size() - 2), "\xC3\xA9");
}

// Texts cut to their buffers keep whole characters, whichever byte of a character the limit
// falls on: the line at 2047 bytes, the composed platform line at 255.
TEST_F(LogTest, CutLinesNeverEndInHalfACharacter) {
  // Characters of 2, 3 and 4 bytes, shifted by 0 to 3 ASCII bytes so that the limit lands on
  // every byte of a sequence.
  const char* characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const char* character : characters) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(std::string(character) + " shifted by " + std::to_string(shift));
      host().Clear();
      std::string text(shift, 'a');
      while (text.size() < 3000) text += character;
      NLOG(kInfo, kTagBle, "%s", text.c_str());
      std::string platformText(shift, 'a');
      while (platformText.size() < 600) platformText += character;
      std::u16string wide = FromUtf8(platformText);
      ASSERT_FALSE(wide.empty());
      NLOG_HRESULT(kTagBle, "Send Exception", plat::hresult_error(plat::E_FAIL, wide));
      auto logs = host().Logs();
      ASSERT_EQ(logs.size(), 2u);
      EXPECT_LE(logs[0].text.size(), 2047u);
      EXPECT_GE(logs[0].text.size(), 2044u);
      EXPECT_LE(logs[1].text.size(), 255u);
      EXPECT_GE(logs[1].text.size(), 252u);
      for (const auto& line : logs) {
        // Valid UTF-8 converts to a non-empty wide text; a half character converts to nothing.
        EXPECT_FALSE(FromUtf8(line.text).empty()) << line.text.size();
      }
    }
  }
}

TEST_F(LogTest, ErrorFormShortLineShowsCodeWithoutLeadingZeros) {
  NLOG_HRESULT(kTagBle, "Send Exception", plat::hresult_error(0x00ABCDEF, u"odd"));
  auto msgs = host().Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "Send Exception HRESULT:odd(ABCDEF)");
}

TEST_F(LogTest, EventsAreCutToTheirBuffers) {
  Broadcast("ble_device_state_changed", 128, "{\"bleAddr\":%llu,\"role\":%d,\"state\":%d}",
            0xA1B2C3D4E5F6ull, 1, 1);
  std::string big(400, 'z');
  Broadcast("a2dp_state_changed", 128, "%s", big.c_str());
  Broadcast("ble_state_changed_action", 256, "%s", big.c_str());
  BroadcastText("network_state_changed_action", "");
  auto events = host().Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].action, "ble_device_state_changed");
  EXPECT_EQ(events[0].payload, "{\"bleAddr\":177789161760246,\"role\":1,\"state\":1}");
  EXPECT_EQ(events[1].payload.size(), 127u);
  EXPECT_EQ(events[2].payload.size(), 255u);
  EXPECT_EQ(events[3].payload, "");
}

TEST(Utf, ConversionTable) {
  EXPECT_EQ(ToUtf8(u"plain"), "plain");
  EXPECT_EQ(ToUtf8(u"Gr\u00FC\u00DFe \u20AC \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"), u"Gr\u00FC\u00DFe \U0001F600");
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "");  // lone surrogate
  EXPECT_EQ(FromUtf8("\xC3"), u"");                     // truncated sequence
  EXPECT_EQ(FromUtf8("\xC0\xAF"), u"");                 // overlong form
  EXPECT_EQ(FromAnsi("Caf\xC3\xA9"), u"Caf\u00E9");     // the ANSI code page is UTF-8 here
  EXPECT_EQ(ToAnsi(u"Caf\u00E9"), "Caf\xC3\xA9");
  EXPECT_EQ(ToUtf8(u""), "");
  // The code page is converted as the platform does without flags: nothing is refused.
  EXPECT_EQ(FromAnsi("Caf\xE9"), u"Caf\uFFFD");
  EXPECT_EQ(FromAnsi("\xC3"), u"\uFFFD");
  EXPECT_EQ(ToAnsi(std::u16string(u"a") + u'\xD800'), "a\xEF\xBF\xBD");
}

// What the log shows of a text that is not UTF-8: each maximal piece that is not a character
// becomes one U+FFFD; whole characters stay, and a cut never splits one.
TEST(Utf, ValidUtf8Table) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    bool valid;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Caf\xE9", false, "Caf" + r},                        // a Latin-1 byte
      {"Caf\xE9!", false, "Caf" + r + "!"},
      {"\xC3", false, r},                                   // truncated at the end
      {"\xE2\x82", false, r},                               // one piece, one replacement
      {"\xE2\x82x", false, r + "x"},
      {"\xC0\xAF", false, r + r},                           // overlong: never a lead byte
      {"\xE0\x80\x80", false, r + r + r},
      {"\xED\xA0\x80", false, r + r + r},                   // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},           // above U+10FFFF
      {"\x80\xBF", false, r + r},                           // stray continuation bytes
      {"\xFF\xFE", false, r + r},
      {"a\r\n\tb", true, "a\r\n\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    char out[64];
    std::size_t n = CopyAsValidUtf8(c.text, out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.shown);
    EXPECT_EQ(out[n], '\0');
    EXPECT_TRUE(IsValidUtf8(std::string(out, n)));
  }
  // Cut to the room there is: a replacement or a character fits whole or not at all.
  char small[6];
  EXPECT_EQ(CopyAsValidUtf8("ab\xE9\xE9", small, sizeof small), 5u);
  EXPECT_EQ(std::string(small), "ab" + r);
  EXPECT_EQ(CopyAsValidUtf8("abcd\xC3\xA9", small, sizeof small), 4u);
  EXPECT_EQ(std::string(small), "abcd");
}

// Every line reaches the host as UTF-8, whatever bytes an argument (an SSID, a host's tag)
// brought; a long line of them is still cut at 2047 bytes, a composed one at 255.
TEST_F(LogTest, LinesAreAlwaysUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  NLOG(kInfo, kTagBle, "current connected wifi is :%s", "Caf\xE9");
  int line = __LINE__ - 1;
  const std::string many(1500, '\xE9');
  NLOG(kInfo, kTagBle, "%s", many.c_str());
  LogText(kInfo, kTagBle, __FILE__, __LINE__, many.c_str());
  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].text, Prefix(line) + "current connected wifi is :Caf" + r);
  for (const auto& l : logs) EXPECT_TRUE(IsValidUtf8(l.text)) << l.text.size();
  EXPECT_LE(logs[1].text.size(), 2047u);
  EXPECT_GE(logs[1].text.size(), 2045u);
  EXPECT_LE(logs[2].text.size(), 255u);
  EXPECT_GE(logs[2].text.size(), 253u);
}

TEST(Utf, CutNeverSplitsASequence) {
  std::string s = "ab\xC3\xA9";  // 4 bytes, the last character has two
  std::string t = s;
  CutUtf8(t, 3);
  EXPECT_EQ(t, "ab");
  t = s;
  CutUtf8(t, 4);
  EXPECT_EQ(t, s);
}

}  // namespace

namespace {

std::vector<std::string> g_nested;

TEST_F(LogTest, ACallbackThatLogsDoesNotDisturbTheLineItWasGiven) {
  log_func([](int32_t, const char*, const char* text) {
    std::string before = text;
    if (g_nested.empty()) {
      g_nested.push_back("outer");
      NLOG(kInfo, kTagBle, "inner %d", 2);
    } else {
      g_nested.push_back(text);
    }
    // The line handed in is still intact after the nested statement used a buffer.
    if (before != text) g_nested.push_back("clobbered");
  });
  NLOG(kInfo, kTagBle, "outer %d", 1);
  NLOG(kInfo, kTagBle, "again");
  log_func(nullptr);
  ASSERT_EQ(g_nested.size(), 3u);
  EXPECT_EQ(g_nested[1].substr(g_nested[1].find(' ') + 1), "inner 2");
  EXPECT_EQ(g_nested[2].substr(g_nested[2].find(' ') + 1), "again");
}

}  // namespace

// ---- The line format a statement gets when it is compiled ------------------------------------
//
// NLOG makes "<base>:<line> <format>" of a literal format when the statement is compiled;
// LogFormat makes it at run time. Both give the same line: the same cut at 255 bytes (never
// in half a directive or half a character) and the same doubled '%' of a file name.

namespace {

struct CompiledCase {
  const char* file;
  int line;
  const char* format;  // at most one directive, for an int
};

constexpr char kLongName[] =
    "dir/ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffff.cpp";
constexpr char kPercentName[] =
    "src/a%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%.cpp";
#define LOG_TEST_A50 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
#define LOG_TEST_A200 LOG_TEST_A50 LOG_TEST_A50 LOG_TEST_A50 LOG_TEST_A50

// "x.cpp:5 " leaves 247 bytes for the format.
constexpr CompiledCase kCompiledCases[] = {
    {"/src/src/ble/BleServer.cpp", 42, "%X subcribed"},
    {"dir/odd%sname.cpp", 9, "v=%d"},
    {"C:\\src\\NativeAPI\\100%.cpp", -3, "%d%% done"},
    {kLongName, 7, "never reached %d"},
    {kPercentName, 1234, "after the name %d"},
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%llu tail"},  // cut after "%l"
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%llu tail"},  // cut after "%"
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%d tail"},    // cut right after "%d"
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xE2\x82\xAC tail"},
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xE2\x82\xAC tail"},
    {"x.cpp", 5, LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xE2\x82\xAC tail"},
};

template <std::size_t... I>
constexpr std::array<LogPrefix, sizeof...(I)> CompileCases(std::index_sequence<I...>) {
  return {MakeLogPrefix(kCompiledCases[I].file, kCompiledCases[I].line, kCompiledCases[I].format)...};
}
constexpr auto kCompiled =
    CompileCases(std::make_index_sequence<sizeof kCompiledCases / sizeof kCompiledCases[0]>());

static_assert(std::string_view(kCompiled[1].text) == "odd%%sname.cpp:9 v=%d");
static_assert(std::string_view(kCompiled[2].text) == "100%%.cpp:-3 %d%% done");
static_assert(kCompiled[3].length == 255);  // the name alone fills the prefix

}  // namespace

TEST_F(LogTest, CompiledAndRunTimeLineFormatsGiveTheSameLines) {
  for (std::size_t i = 0; i < kCompiled.size(); ++i) {
    SCOPED_TRACE(i);
    host().Clear();
    LogCompiled(kInfo, kTagBle, kCompiled[i].text, 7);
    LogFormat(kInfo, kTagBle, kCompiledCases[i].file, kCompiledCases[i].line, kCompiledCases[i].format, 7);
    auto logs = host().Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].text, logs[1].text);
    EXPECT_LE(logs[0].text.size(), 255u);
    EXPECT_FALSE(FromUtf8(logs[0].text).empty());  // no half character
  }
  auto line = [this](std::size_t i) {
    host().Clear();
    LogCompiled(kInfo, kTagBle, kCompiled[i].text, 7);
    return host().Logs().at(0).text;
  };
  EXPECT_EQ(line(0), "BleServer.cpp:42 7 subcribed");
  EXPECT_EQ(line(1), "odd%sname.cpp:9 v=7");
  EXPECT_EQ(line(2), "100%.cpp:-3 7% done");
  EXPECT_EQ(line(3), std::string(255, 'f'));
  // The escaped name fills the prefix: its '%' come back single, the line number never fits.
  EXPECT_EQ(line(4), "a" + std::string(127, '%'));
  EXPECT_EQ(line(5), "x.cpp:5 " + std::string(245, 'a'));
  EXPECT_EQ(line(6), "x.cpp:5 " + std::string(246, 'a'));
  EXPECT_EQ(line(7), "x.cpp:5 " + std::string(245, 'a') + "7");
  EXPECT_EQ(line(8), "x.cpp:5 " + std::string(244, 'a') + "\xE2\x82\xAC");
  EXPECT_EQ(line(9), "x.cpp:5 " + std::string(245, 'a'));
  EXPECT_EQ(line(10), "x.cpp:5 " + std::string(246, 'a'));
}

// Statements as the library writes them: the macro's compiled format and the run-time path
// give the same line for the same file, line and literal.
#define LOG_TEST_BOTH_WAYS(format, ...)                                                     \
  do {                                                                                      \
    host().Clear();                                                                         \
    NLOG(kDebug, kTagBle, format, __VA_ARGS__);                                             \
    LogFormat(kDebug, kTagBle, __FILE__, __LINE__, format, __VA_ARGS__);                    \
    auto logs = host().Logs();                                                              \
    ASSERT_EQ(logs.size(), 2u);                                                             \
    EXPECT_EQ(logs[0].text, logs[1].text);                                                  \
    EXPECT_EQ(logs[0].level, 1);                                                            \
    EXPECT_EQ(logs[0].tag, "Ble");                                                          \
  } while (0)

TEST_F(LogTest, StatementsCompiledAndAtRunTimeAgree) {
  const std::string longArg(3000, 'y');
  LOG_TEST_BOTH_WAYS("%X subcribed size: %d", 0x5A1u, 2);
  LOG_TEST_BOTH_WAYS("name:%s", "100% sure %s %n");
  LOG_TEST_BOTH_WAYS("%s", longArg.c_str());  // the line cut at 2047 bytes
  EXPECT_EQ(host().Logs()[0].text.size(), 2047u);
  // "test_log.cpp:<three digits> " leaves 238 bytes: the cut falls on each byte of "%llu"
  // and of a four-byte character.
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%llu tail", 7ull);
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%llu tail", 7ull);
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "%llu tail", 7ull);
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xF0\x9F\x98\x80 %d", 1);
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xF0\x9F\x98\x80 %d", 1);
  LOG_TEST_BOTH_WAYS(LOG_TEST_A200 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\xF0\x9F\x98\x80 %d", 1);
  NLOG(kInfo, kTagBle, "plain");
  EXPECT_EQ(host().Logs().back().text, Prefix(__LINE__ - 1) + "plain");
}

// A source file whose name holds a '%': the compiled format doubles it.
namespace {
#line 10 "dir/odd%sname.cpp"
TEST_F(LogTest, ACompiledStatementInAFileNamedWithAPercent) {
  NLOG(kInfo, kTagBle, "v=%d", 3);
  auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text, "odd%sname.cpp:11 v=3");
}
}  // namespace
