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
    t.Check(false, "something");
    t.ResultAddress("ble_adapter_addr()", 0x0012AB34CD56ull);
    t.Check(true, "the default adapter's address");
    t.Done(false, 2, {"lock_screen", "hibernate"});
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 16u);
  const char* kinds[] = {"log",   "log",  "event",  "event",  "raw",    "raw",    "notify", "network",
                         "scene", "step", "say",    "result", "expect", "result", "expect", "done"};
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
  EXPECT_EQ(records[12].strings["ok"], "false");
  EXPECT_EQ(records[13].strings["addressHex"], "0012AB34CD56");
  EXPECT_NE(lines[13].find("\"value\":80181775702,"), std::string::npos) << lines[13];
  EXPECT_EQ(records[14].strings["ok"], "true");
  EXPECT_EQ(records[15].strings["ok"], "false");
  EXPECT_EQ(records[15].strings["failedScenes"], "lock_screen,hibernate");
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

// Addresses as the documentation writes them (12 hex digits): a call's result, and the decimal
// addresses of event payloads, which the text form repeats in hex after the payload as it came.
TEST(DemoTimeline, TextFormShowsAddressesInHex) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    demo::Timeline t(demo::Timeline::Format::Text, 1, f);
    t.ResultAddress("ble_adapter_addr()", 0x0012AB34CD56ull);
    t.Event("ble_device_state_changed", "{\"bleAddr\":177789161760246,\"role\":1,\"state\":1}");
    t.Event("a2dp_state_changed", "{\"btAddr\":158521733827,\"state\":1}");
    t.Event("ble_adv_state_changed_action", "{\"state\":2}");
    t.Event("odd", "{\"bleAddr\":\"x\",\"btAddr\":1234567890123456789}");  // no address: nothing added
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("=> ble_adapter_addr() -> 0x0012AB34CD56"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("{\"bleAddr\":177789161760246,\"role\":1,\"state\":1}  [bleAddr A1B2C3D4E5F6]"),
            std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("{\"btAddr\":158521733827,\"state\":1}  [btAddr 0024E8A1B2C3]"),
            std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].find('['), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].find("  ["), std::string::npos) << lines[4];
}

// --list: the titles start in one column, however long the longest name.
TEST(DemoTimeline, ListLinesUpTheTitles) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    demo::Timeline t(demo::Timeline::Format::Text, 1, f);
    t.ListEntry(70, "hotspot", "Online through the phone's hotspot", 17);
    t.ListEntry(71, "hotspot_tethering", "USB tethering wins the race", 17);
    t.ListEntry(100, "decode_probe", "Hardware decode capability", 17);
  }
  auto lines = ReadLines(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  70  hotspot            Online through the phone's hotspot");
  EXPECT_EQ(lines[1], "  71  hotspot_tethering  USB tethering wins the race");
  EXPECT_EQ(lines[2], " 100  decode_probe       Hardware decode capability");
}

// Folding: a line, or a run of up to kMaxFoldLines lines, that comes again and again shows once,
// then as one line with how many more times it came. Each case is a series of entries (L log,
// S say, # step, R raw with that many bytes) and the bodies of the text lines that come out
// (after time and thread; "..." marks the repeat line). R:n is 60 bytes whose last one is n:
// the text form shows the first 48 only.
TEST(DemoTimeline, RepeatedLinesAreFolded) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {"one line five times", {"L:poll", "L:poll", "L:poll", "L:poll", "L:poll", "L:done"},
       {"L:poll", "...the line above, 4 more times", "L:done"}},
      {"a line twice is shown as it came", {"L:poll", "L:poll", "L:done"}, {"L:poll", "L:poll", "L:done"}},
      {"twice more is folded", {"L:poll", "L:poll", "L:poll"}, {"L:poll", "...the line above, 2 more times"}},
      {"three lines, four rounds, then two lines of a fifth",
       {"L:a", "L:b", "L:c", "L:a", "L:b", "L:c", "L:a", "L:b", "L:c", "L:a", "L:b", "L:c", "L:a", "L:b",
        "L:other"},
       {"L:a", "L:b", "L:c", "...the 3 lines above, 3 more times", "L:a", "L:b", "L:other"}},
      {"a run that breaks after one round is shown as it came",
       {"L:a", "L:b", "L:a", "L:b", "L:c"}, {"L:a", "L:b", "L:a", "L:b", "L:c"}},
      {"the same text of another kind is another line",
       {"L:x", "S:x", "L:x", "S:x"}, {"L:x", "S:x", "L:x", "S:x"}},
      {"a step ends the run and no repeat reaches back over it",
       {"L:poll", "L:poll", "L:poll", "#:next", "L:poll", "L:poll"},
       {"L:poll", "...the line above, 2 more times", "#:next", "L:poll", "L:poll"}},
      {"raw data that differs beyond the bytes the text shows is another line",
       {"R:1", "R:2", "R:1", "R:2", "R:1", "R:2"}, {"R:1", "R:2", "...the 2 lines above, 2 more times"}},
      {"a run of repeats still held at the end is shown",
       {"S:wait", "S:wait", "S:wait", "S:wait"}, {"S:wait", "...the line above, 3 more times"}},
      {"a run longer than kMaxFoldLines is not folded",
       {"L:1", "L:2", "L:3", "L:4", "L:5", "L:6", "L:7", "L:1", "L:2", "L:3", "L:4", "L:5", "L:6", "L:7"},
       {"L:1", "L:2", "L:3", "L:4", "L:5", "L:6", "L:7", "L:1", "L:2", "L:3", "L:4", "L:5", "L:6", "L:7"}},
  };
  auto body = [](const std::string& entry) -> std::string {
    std::string text = entry.substr(2);
    switch (entry[0]) {
      case 'L': return "log    info  Tag          " + text;
      case 'S': return "   " + text;
      case '#': return "## " + text;
      case 'R': return "raw    addr 000000000001 id 1829 (60 bytes)";
      default: return "...    " + entry.substr(3);
    }
  };
  for (const auto& c : cases) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      demo::Timeline t(demo::Timeline::Format::Text, 1, f);
      for (const auto& entry : c.in) {
        std::string text = entry.substr(2);
        if (entry[0] == 'L') t.Log(2, "Tag", text.c_str());
        if (entry[0] == 'S') t.Say(text);
        if (entry[0] == '#') t.Step(text.c_str());
        if (entry[0] == 'R') {
          std::vector<std::uint8_t> bytes(60, 0xAB);
          bytes.back() = static_cast<std::uint8_t>(std::stoul(text));
          t.Raw(1, 1829, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
      }
    }
    auto lines = ReadLines(f);
    std::fclose(f);
    std::vector<std::string> bodies, expected;
    for (const auto& line : lines) {
      std::string b = line.size() > 23 ? line.substr(23) : "";
      // Raw lines: the bytes after the count are the same in every one.
      if (b.rfind("raw ", 0) == 0) b = b.substr(0, b.find(')') + 1);
      bodies.push_back(b);
    }
    for (const auto& entry : c.out) expected.push_back(body(entry));
    EXPECT_EQ(bodies, expected) << c.what;
  }
}

// The JSON form: a "repeat" record with how many lines repeated, how many more times, and the
// world time of the first repeat; and with folding off every line comes as it is.
TEST(DemoTimeline, RepeatRecordAndFoldingOff) {
  for (bool fold : {true, false}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      demo::Timeline t(demo::Timeline::Format::Json, 1, f, fold);
      for (int i = 0; i < 5; ++i) {
        t.Log(2, "WiFiHelper", "WlanEnumInterfaces got Interface count=1");
        t.Log(2, "WiFiHelper", "ip=0.0.0.0");
      }
      t.Log(2, "WiFiHelper", "ip=192.168.43.57");
    }
    auto lines = ReadLines(f);
    std::fclose(f);
    if (!fold) {
      EXPECT_EQ(lines.size(), 11u);
      continue;
    }
    ASSERT_EQ(lines.size(), 4u);
    auto repeat = Parse(lines[2]);
    EXPECT_EQ(repeat.strings["kind"], "repeat");
    EXPECT_EQ(repeat.strings["thread"], "host");
    EXPECT_EQ(repeat.kinds["t"], 'n');
    EXPECT_EQ(repeat.kinds["first"], 'n');
    EXPECT_NE(lines[2].find("\"lines\":2,\"times\":4,"), std::string::npos) << lines[2];
    EXPECT_EQ(Parse(lines[3]).strings["text"], "ip=192.168.43.57");
  }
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

// Callbacks arrive on many threads at once; each line must come out whole. With folding, the
// lines shown and the repeats they stand for add up to every line that came.
TEST(DemoTimeline, ConcurrentEntriesNeverInterleave) {
  constexpr int kThreads = 8, kLines = 200;
  for (bool fold : {false, true}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      demo::Timeline t(demo::Timeline::Format::Json, 1, f, fold);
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
    if (!fold) {
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    }
    std::size_t came = 0;
    for (const auto& line : lines) {
      auto r = Parse(line);
      if (r.strings["kind"] == "log") {
        const std::string& text = r.strings["text"];
        ASSERT_EQ(text.size(), 300u);
        EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
        ++came;
      } else if (r.strings["kind"] == "repeat") {
        std::size_t repeated = 0, times = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("\"lines\":"), "\"lines\":%zu,\"times\":%zu",
                              &repeated, &times),
                  2)
            << line;
        came += repeated * times;
      } else {
        EXPECT_EQ(r.strings["hex"], "01020304");
        ++came;
      }
    }
    EXPECT_EQ(came, static_cast<std::size_t>(kThreads * kLines)) << (fold ? "folded" : "every line");
  }
}

}  // namespace
