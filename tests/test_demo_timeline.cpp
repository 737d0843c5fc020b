// The demo host's timeline: untrusted texts are escaped, every JSON line is one valid object
// with the fields scripts read, and lines from many threads never interleave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "JsonLines.h"
#include "Timeline.h"

namespace {

std::vector<std::string> ReadLines(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  EXPECT_TRUE(line.empty()) << "the last line lacks its newline";
  return lines;
}

jsonlines::Record Parse(const std::string& line) {
  jsonlines::Record record;
  std::string error;
  jsonlines::Reader reader(line);
  EXPECT_TRUE(reader.ReadObjectLine(record, error)) << error << ": " << line;
  return record;
}

TEST(DemoTimeline, EscapesUntrustedTexts) {
  struct Case {
    const char* input;
    const char* json;
    const char* text;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
      {"line\nnext\t", "line\\nnext\\t", "line\\nnext\\t"},
      {"\x1b[31mred", "\\u001B[31mred", "\\x1B[31mred"},
      {"\x7f", "\x7f", "\\x7F"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC2\x85", "\xC2\x85", "\\xC2\\x85"},          // C1 control: valid, but not for a terminal
      {"cut \xC3", "cut \\ufffd", "cut \\xC3"},         // a sequence cut short, as a 2047-byte cut may
      {"\xC0\xAF", "\\ufffd\\ufffd", "\\xC0\\xAF"},     // overlong
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", "\\xED\\xA0\\x80"},  // surrogate
      {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd", "\\xF4\\x90\\x80\\x80"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    std::string json, text;
    demo::AppendJsonEscaped(json, c.input);
    demo::AppendTextEscaped(text, c.input);
    EXPECT_EQ(json, c.json) << c.input;
    EXPECT_EQ(text, c.text) << c.input;
    // Whatever came in, the JSON string is one a strict reader accepts and decodes back.
    jsonlines::Record record = Parse("{\"s\":\"" + json + "\"}");
    if (std::string(c.json).find("ufffd") == std::string::npos) {
      EXPECT_EQ(record.strings["s"], c.input);
    }
  }
}

TEST(DemoTimeline, EveryKindIsOneJsonObjectWithItsFields) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    demo::Timeline t(demo::Timeline::Format::Json, 1, f);
    t.Log(2, "Ble", "BleServer.cpp:12 \"quoted\" 100%");
    t.Log(4, nullptr, nullptr);
    t.Event("network_state_changed_action", "");
    t.Event("ble_adv_state_changed_action", "{\"state\":1}");
    const std::uint8_t bytes[] = {0x01, 0x02, 0xFF};
    t.Raw(0x0012AB34CD56ull, 1826, bytes, 3);
    t.Raw(0x0012AB34CD56ull, 1830, nullptr, 5);
    t.Notify("action=reply\xC3", "hi\n");
    t.Network(3);
    t.Scene(10, "lifecycle", "Start");
    t.Step("step");
    t.Say("say");
    t.Result("LockScreen()", 1);
    t.Unexpected("something");
    t.Done(false, 2, {"lock_screen", "hibernate"});
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 14u);
  const char* kinds[] = {"log", "log", "event", "event", "raw", "raw", "notify",
                         "network", "scene", "step", "say", "result", "expect", "done"};
  std::vector<jsonlines::Record> records;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    records.push_back(Parse(lines[i]));
    auto& r = records.back();
    EXPECT_EQ(r.strings["kind"], kinds[i]) << lines[i];
    EXPECT_EQ(r.kinds["t"], 'n') << lines[i];
    EXPECT_EQ(r.kinds["thread"], 's') << lines[i];
  }
  EXPECT_EQ(records[0].strings["text"], "BleServer.cpp:12 \"quoted\" 100%");
  EXPECT_EQ(records[0].strings["tag"], "Ble");
  EXPECT_EQ(records[0].kinds["level"], 'n');
  EXPECT_EQ(records[1].strings["text"], "(null)");
  EXPECT_EQ(records[2].strings["payload"], "");
  EXPECT_EQ(records[4].strings["hex"], "0102FF");
  EXPECT_EQ(records[4].strings["addressHex"], "0012AB34CD56");
  EXPECT_NE(lines[4].find("\"address\":80181775702,"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("\"id\":1826,"), std::string::npos) << lines[4];
  EXPECT_EQ(records[5].strings["hex"], "");  // a null buffer is never read
  EXPECT_EQ(records[5].strings["nullData"], "true");
  EXPECT_EQ(records[6].strings["content"], "hi\n");
  EXPECT_EQ(records[13].strings["ok"], "false");
  EXPECT_EQ(records[13].strings["failedScenes"], "lock_screen,hibernate");
}

TEST(DemoTimeline, TextFormKeepsEachEntryOnOneLine) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    demo::Timeline t(demo::Timeline::Format::Text, 2, f);
    t.Log(1, "NativeAPI", "a debug line, filtered out by level 2");
    t.Log(2, "Usb", "Usb.cpp:88 OnUsbIdsChanged:first\nsecond");
    std::vector<std::uint8_t> bytes(60, 0xAB);
    t.Raw(0x112233445566ull, 1829, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    t.Event("usb_ids_changed", "A1,B2");
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Usb.cpp:88 OnUsbIdsChanged:first\\nsecond"), std::string::npos);
  EXPECT_NE(lines[1].find("addr 112233445566 id 1829 (60 bytes) AB AB"), std::string::npos);
  EXPECT_NE(lines[1].find("... +12"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("event  usb_ids_changed A1,B2"), std::string::npos);
}

// A toast as the user sees it: a reply the user typed may hold anything.
TEST(DemoTimeline, AToastIsOneLineInBothForms) {
  const char* toast = "[Companion] | Sent reply! Reply: <b>hi</b>\nbye \xFF";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    demo::Timeline text(demo::Timeline::Format::Text, 1, f);
    text.Toast(toast);
    demo::Timeline json(demo::Timeline::Format::Json, 1, f);
    json.Toast(toast);
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("toast  [Companion] | Sent reply! Reply: <b>hi</b>\\nbye \\xFF"),
            std::string::npos) << lines[0];
  jsonlines::Record record = Parse(lines[1]);
  EXPECT_EQ(record.strings["kind"], "toast");
  EXPECT_EQ(record.strings["text"], "[Companion] | Sent reply! Reply: <b>hi</b>\nbye \xEF\xBF\xBD");
}

// Callbacks arrive on many threads at once; each line must come out whole.
TEST(DemoTimeline, ConcurrentEntriesNeverInterleave) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  constexpr int kThreads = 8, kLines = 200;
  {
    demo::Timeline t(demo::Timeline::Format::Json, 1, f);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
      threads.emplace_back([&t, n] {
        std::string text(300, static_cast<char>('a' + n));
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        for (int i = 0; i < kLines; ++i) {
          if (i % 2) {
            t.Log(2, "Ble", text.c_str());
          } else {
            t.Raw(static_cast<std::uint64_t>(n), 1826, bytes, 4);
          }
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    auto r = Parse(line);
    if (r.strings["kind"] == "log") {
      const std::string& text = r.strings["text"];
      ASSERT_EQ(text.size(), 300u);
      EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    } else {
      EXPECT_EQ(r.strings["hex"], "01020304");
    }
  }
}

}  // namespace
