#include "Timeline.h"

#include <cinttypes>
#include <utility>
#include <vector>

#include "sim/World.h"

namespace demo {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4) and its code point, or 0 when
// the bytes there are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// cut short).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendHexByte(std::string& out, const char* prefix, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%s%02X", prefix, value & 0xFFu);
  out += buf;
}

std::string_view OrNull(const char* text) { return text ? std::string_view(text) : "(null)"; }

const char* LevelName(int level) {
  switch (level) {
    case 1: return "debug";
    case 2: return "info";
    case 3: return "warn";
    case 4: return "error";
    default: return "?";
  }
}

// Shown in text form; JSON lines always carry every byte.
constexpr std::uint32_t kTextHexLimit = 48;

// A Bluetooth address as the documentation writes it: all 48 bits, 12 upper-case hex digits.
std::string AddressHex(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "%012" PRIX64, address);
  return text;
}

// Event payloads carry Bluetooth addresses as decimal numbers, as the library sends them
// ("bleAddr", "btAddr"). The text form adds each in hex after the payload, as raw lines and
// the documentation write addresses: "  [bleAddr A1B2C3D4E5F6]".
std::string AddressesInHex(std::string_view payload) {
  std::string note;
  for (const char* key : {"bleAddr", "btAddr"}) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
    std::string quoted;
    quoted.append(1, '"').append(key).append("\":");
    for (std::size_t at = payload.find(quoted); at != std::string_view::npos;
         at = payload.find(quoted, at + 1)) {
      std::uint64_t value = 0;
      std::size_t digits = 0;
      // A 48-bit address has at most 15 decimal digits.
      for (std::size_t i = at + quoted.size();
           i < payload.size() && payload[i] >= '0' && payload[i] <= '9' && digits <= 15; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(payload[i] - '0');
        ++digits;
      }
      if (digits == 0 || digits > 15) continue;
      note += note.empty() ? "  [" : ", ";
      note.append(key).append(1, ' ').append(AddressHex(value));
    }
  }
  if (!note.empty()) note += "]";
  return note;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
}

void AppendTextEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      AppendHexByte(out, "\\x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      // C0 and C1 controls, which a terminal would act on.
      for (std::size_t k = 0; k < len; ++k) {
        AppendHexByte(out, "\\x", static_cast<unsigned char>(text[i + k]));
      }
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

// One timeline entry: its fields for JSON, in order, and its body for the text form.
struct Timeline::Line {
  struct Field {
    const char* key;
    bool isNumber;
    std::string value;  // a JSON number, or the raw text of a string
  };
  std::vector<Field> fields;
  std::string text;

  Line& Str(const char* key, std::string_view value) {
    fields.push_back({key, false, std::string(value)});
    return *this;
  }
  Line& Num(const char* key, long long value) {
    fields.push_back({key, true, std::to_string(value)});
    return *this;
  }
  Line& Num(const char* key, unsigned long long value) {
    fields.push_back({key, true, std::to_string(value)});
    return *this;
  }
  Line& Bool(const char* key, bool value) {
    fields.push_back({key, true, value ? "true" : "false"});
    return *this;
  }
  Line& Text(std::string_view raw) {
    text.append(raw);
    return *this;
  }
  Line& Escaped(std::string_view untrusted) {
    AppendTextEscaped(text, untrusted);
    return *this;
  }
};

Timeline::Timeline(Format format, int minLevel, std::FILE* out, bool fold)
    : format_(format), minLevel_(minLevel), out_(out), fold_(fold) {}

Timeline::~Timeline() { Flush(); }

std::string Timeline::FormatLocked(std::uint64_t t, const std::string& thread, const char* kind,
                                   const Line& line) const {
  std::string out;
  if (format_ == Format::Json) {
    out += "{\"t\":";
    out += std::to_string(t);
    out += ",\"thread\":\"";
    AppendJsonEscaped(out, thread);
    out += "\",\"kind\":\"";
    out += kind;
    out += '"';
    for (const auto& f : line.fields) {
      out += ",\"";
      out += f.key;
      out += "\":";
      if (f.isNumber) {
        out += f.value;
      } else {
        out += '"';
        AppendJsonEscaped(out, f.value);
        out += '"';
      }
    }
    out += "}\n";
  } else {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%6" PRIu64 ".%03" PRIu64 "  %-10s ", t / 1000, t % 1000,
                  thread.c_str());
    out += stamp;
    out += line.text;
    out += '\n';
  }
  return out;
}

void Timeline::Emit(const char* kind, const Line& line, Flow flow) {
  // The thread's name is its own; the time is read under the mutex so that the lines come
  // out in time order.
  Written w;
  w.thread = sim::ThreadName();
  w.key.append(w.thread).append(1, '\x1f').append(kind).append(1, '\x1f').append(line.text);
  for (const auto& f : line.fields) {
    w.key += '\x1f';
    w.key += f.value;
  }
  std::lock_guard<std::mutex> lock(mu_);
  std::uint64_t now = sim::NowMs();
  w.t = now > origin_ ? now - origin_ : 0;
  w.out = FormatLocked(w.t, w.thread, kind, line);
  if (flow != Flow::Fold) {
    EndRepeatsLocked();
    recent_.clear();
    if (flow == Flow::Heading && format_ == Format::Text && anyLine_) WriteLocked("\n");
    WriteLocked(w.out);
    return;
  }
  if (!fold_) {
    WriteLocked(w.out);
    return;
  }
  if (period_ > 0) {
    if (w.key == recent_[recent_.size() - period_]) {
      HoldLocked(std::move(w));
      return;
    }
    EndRepeatsLocked();
  }
  // The shortest run of lines above that this line begins again.
  for (std::size_t lines = 1; lines <= recent_.size(); ++lines) {
    if (recent_[recent_.size() - lines] == w.key) {
      period_ = lines;
      firstHeldT_ = w.t;
      HoldLocked(std::move(w));
      return;
    }
  }
  WriteLocked(w.out);
  RememberLocked(std::move(w.key));
}

void Timeline::WriteLocked(const std::string& out) {
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
  anyLine_ = true;
}

void Timeline::RememberLocked(std::string key) {
  recent_.push_back(std::move(key));
  if (recent_.size() > kMaxFoldLines) recent_.pop_front();
}

void Timeline::HoldLocked(Written w) {
  ++held_;
  RememberLocked(w.key);
  round_.push_back(std::move(w));
  // Enough to show every held line as it came when fewer than two whole rounds came.
  if (round_.size() > 2 * period_) round_.pop_front();
}

void Timeline::EndRepeatsLocked() {
  if (period_ == 0) return;
  std::size_t rounds = held_ / period_;
  std::size_t partial = held_ % period_;
  if (rounds >= 2) {
    const Written& last = round_[round_.size() - partial - 1];
    Line line;
    line.Num("lines", static_cast<unsigned long long>(period_))
        .Num("times", static_cast<unsigned long long>(rounds))
        .Num("first", static_cast<unsigned long long>(firstHeldT_));
    line.Text("...    ");
    if (period_ == 1) {
      line.Text("the line above");
    } else {
      line.Text("the " + std::to_string(period_) + " lines above");
    }
    line.Text(", " + std::to_string(rounds) + " more times");
    WriteLocked(FormatLocked(last.t, last.thread, "repeat", line));
    for (std::size_t i = round_.size() - partial; i < round_.size(); ++i) WriteLocked(round_[i].out);
  } else {
    for (const auto& w : round_) WriteLocked(w.out);
  }
  period_ = 0;
  held_ = 0;
  round_.clear();
}

void Timeline::SetOrigin(std::uint64_t worldMs) {
  std::lock_guard<std::mutex> lock(mu_);
  origin_ = worldMs;
}

void Timeline::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  EndRepeatsLocked();
}

void Timeline::Log(int level, const char* tag, const char* text) {
  if (level < minLevel_) return;
  Line line;
  line.Num("level", static_cast<long long>(level)).Str("tag", OrNull(tag)).Str("text", OrNull(text));
  char head[32];
  std::snprintf(head, sizeof head, "log    %-5s ", LevelName(level));
  line.Text(head);
  std::string tagText;
  AppendTextEscaped(tagText, OrNull(tag));
  if (tagText.size() < 12) tagText.resize(12, ' ');
  line.Text(tagText).Text(" ").Escaped(OrNull(text));
  Emit("log", line);
}

void Timeline::Event(const char* action, const char* payload) {
  Line line;
  line.Str("action", OrNull(action)).Str("payload", OrNull(payload));
  line.Text("event  ").Escaped(OrNull(action)).Text(" ");
  if (payload && !*payload) {
    line.Text("(empty payload)");
  } else {
    line.Escaped(OrNull(payload)).Text(AddressesInHex(OrNull(payload)));
  }
  Emit("event", line);
}

void Timeline::Raw(std::uint64_t address, std::uint16_t id, const std::uint8_t* data,
                   std::uint32_t length) {
  std::string addressHex = AddressHex(address);
  std::string hex;
  // A null buffer with a length is reported as it came, never read.
  std::uint32_t shown = data ? length : 0;
  hex.reserve(shown * 2);
  for (std::uint32_t i = 0; i < shown; ++i) AppendHexByte(hex, "", data[i]);

  Line line;
  line.Num("address", static_cast<unsigned long long>(address))
      .Str("addressHex", addressHex)
      .Num("id", static_cast<long long>(id))
      .Num("length", static_cast<unsigned long long>(length))
      .Str("hex", hex);
  if (!data) line.Bool("nullData", true);
  char head[96];
  std::snprintf(head, sizeof head, "raw    addr %s id %u (%u byte%s)", addressHex.c_str(),
                static_cast<unsigned>(id), static_cast<unsigned>(length), length == 1 ? "" : "s");
  line.Text(head);
  if (!data && length) {
    line.Text(" (null data)");
  } else {
    for (std::uint32_t i = 0; i < shown && i < kTextHexLimit; ++i) AppendHexByte(line.text, " ", data[i]);
    if (shown > kTextHexLimit) {
      line.Text(" ... +" + std::to_string(shown - kTextHexLimit));
    }
  }
  Emit("raw", line);
}

void Timeline::Notify(const char* argument, const char* content) {
  Line line;
  line.Str("argument", OrNull(argument)).Str("content", OrNull(content));
  line.Text("notify argument \"").Escaped(OrNull(argument)).Text("\" content \"")
      .Escaped(OrNull(content)).Text("\"");
  Emit("notify", line);
}

void Timeline::Network(std::int32_t value) {
  Line line;
  line.Num("value", static_cast<long long>(value));
  line.Text("net    value " + std::to_string(value));
  Emit("network", line);
}

void Timeline::Host(std::string_view text) {
  Line line;
  line.Str("text", text);
  line.Text("-- ").Escaped(text);
  Emit("host", line);
}

void Timeline::Section(std::string_view title) {
  Line line;
  line.Str("text", title);
  line.Text("=== ").Escaped(title).Text(" ===");
  Emit("section", line, Flow::Heading);
}

void Timeline::Scene(int order, const char* name, const char* title) {
  Line line;
  line.Num("order", static_cast<long long>(order)).Str("name", name).Str("title", title);
  line.Text("=== scene ").Text(std::to_string(order)).Text(" ").Escaped(name).Text(": ")
      .Escaped(title).Text(" ===");
  Emit("scene", line, Flow::Heading);
}

void Timeline::Step(const char* title) {
  Line line;
  line.Str("text", OrNull(title));
  line.Text("## ").Escaped(OrNull(title));
  Emit("step", line, Flow::Barrier);
}

void Timeline::Say(std::string_view text) {
  Line line;
  line.Str("text", text);
  line.Text("   ").Escaped(text);
  Emit("say", line);
}

void Timeline::Result(const char* call, long long value) {
  Line line;
  line.Str("call", OrNull(call)).Num("value", value);
  line.Text("=> ").Escaped(OrNull(call)).Text(" -> ").Text(std::to_string(value));
  Emit("result", line);
}

void Timeline::ResultAddress(const char* call, std::uint64_t address) {
  std::string hex = AddressHex(address);
  Line line;
  line.Str("call", OrNull(call))
      .Num("value", static_cast<unsigned long long>(address))
      .Str("addressHex", hex);
  line.Text("=> ").Escaped(OrNull(call)).Text(" -> 0x" + hex);
  Emit("result", line);
}

void Timeline::Toast(std::string_view text) {
  Line line;
  line.Str("text", text);
  line.Text("toast  ").Escaped(text);
  Emit("toast", line);
}

void Timeline::Check(bool ok, std::string_view what) {
  Line line;
  line.Bool("ok", ok).Str("text", what);
  line.Text(ok ? "ok " : "!! expected: ").Escaped(what);
  Emit("expect", line);
}

void Timeline::Done(bool ok, int scenes, const std::vector<std::string>& failedScenes) {
  std::string names;
  for (const auto& name : failedScenes) names += (names.empty() ? "" : ",") + name;
  Line line;
  line.Bool("ok", ok)
      .Num("scenes", static_cast<long long>(scenes))
      .Num("failed", static_cast<long long>(failedScenes.size()))
      .Str("failedScenes", names);
  line.Text("done   " + std::to_string(scenes) + " scene(s), ");
  if (ok) {
    line.Text("everything as expected");
  } else if (failedScenes.empty()) {
    line.Text("the host met something unexpected");
  } else {
    line.Text(std::to_string(failedScenes.size()) + " with unexpected results: ").Escaped(names);
  }
  Emit("done", line, Flow::Heading);
}

void Timeline::ListEntry(int order, const char* name, const char* title, std::size_t nameWidth) {
  std::string out;
  if (format_ == Format::Json) {
    out = "{\"kind\":\"scene\",\"order\":" + std::to_string(order) + ",\"name\":\"";
    AppendJsonEscaped(out, name);
    out += "\",\"title\":\"";
    AppendJsonEscaped(out, title);
    out += "\"}\n";
  } else {
    char head[32];
    std::snprintf(head, sizeof head, "%4d  ", order);
    out = head;
    std::string n;
    AppendTextEscaped(n, name);
    if (n.size() < nameWidth) n.resize(nameWidth, ' ');
    out += n + "  ";
    AppendTextEscaped(out, title);
    out += '\n';
  }
  std::lock_guard<std::mutex> lock(mu_);
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
}

}  // namespace demo
