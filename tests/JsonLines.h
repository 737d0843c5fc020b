// A strict reader for one JSON-lines record: the line must be exactly one JSON object
// (RFC 8259 grammar, strings valid UTF-8 with only the standard escapes). Used to check what
// the demo host prints with --json, without depending on a scripting language.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace jsonlines {

// The top-level members of a record: key -> 's' string, 'n' number, 'b' true/false, 'z' null,
// 'o' object, 'a' array; plus the decoded text of string members ("true"/"false" for
// booleans).
struct Record {
  std::map<std::string, char> kinds;
  std::map<std::string, std::string> strings;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool ReadObjectLine(Record& record, std::string& error) {
    SkipSpace();
    if (!Object(&record)) return Fail(error);
    SkipSpace();
    if (i_ != s_.size()) {
      why_ = "text after the object";
      return Fail(error);
    }
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = why_.empty() ? "not a JSON object" : why_;
    error += " at byte " + std::to_string(i_);
    return false;
  }
  bool Bad(const char* why) {
    if (why_.empty()) why_ = why;
    return false;
  }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) {
      ++i_;
    }
  }
  bool Eat(char c) {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Object(Record* top) {
    if (!Eat('{')) return Bad("expected {");
    if (Eat('}')) return true;
    do {
      SkipSpace();
      std::string key;
      if (!String(&key)) return Bad("expected a key");
      if (!Eat(':')) return Bad("expected :");
      char kind = 0;
      std::string text;
      if (!Value(&kind, &text)) return false;
      if (top) {
        if (top->kinds.count(key)) return Bad("duplicate key");
        top->kinds[key] = kind;
        if (kind == 's' || kind == 'b') top->strings[key] = text;
      }
    } while (Eat(','));
    return Eat('}') || Bad("expected , or }");
  }
  bool Value(char* kind, std::string* text) {
    SkipSpace();
    if (i_ >= s_.size()) return Bad("expected a value");
    char c = s_[i_];
    if (c == '{') {
      *kind = 'o';
      return Object(nullptr);
    }
    if (c == '[') {
      *kind = 'a';
      ++i_;
      if (Eat(']')) return true;
      do {
        char k;
        std::string t;
        if (!Value(&k, &t)) return false;
      } while (Eat(','));
      return Eat(']') || Bad("expected , or ]");
    }
    if (c == '"') {
      *kind = 's';
      return String(text);
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(i_, word.size()) == word) {
        i_ += word.size();
        *kind = word == "null" ? 'z' : 'b';
        *text = word;
        return true;
      }
    }
    *kind = 'n';
    return Number();
  }
  bool Digits() {
    std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool Number() {
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!Digits()) {
      return Bad("bad number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!Digits()) return Bad("bad fraction");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!Digits()) return Bad("bad exponent");
    }
    return true;
  }
  static void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Hex4(std::uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    return true;
  }
  bool String(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') return Bad("expected a string");
    ++i_;
    while (i_ < s_.size()) {
      auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return true;
      }
      if (b < 0x20) return Bad("raw control character in a string");
      if (b == '\\') {
        if (++i_ >= s_.size()) return Bad("cut escape");
        char e = s_[i_++];
        switch (e) {
          case '"': case '\\': case '/': *out += e; break;
          case 'b': *out += '\b'; break;
          case 'f': *out += '\f'; break;
          case 'n': *out += '\n'; break;
          case 'r': *out += '\r'; break;
          case 't': *out += '\t'; break;
          case 'u': {
            std::uint32_t cp;
            if (!Hex4(cp)) return Bad("bad \\u escape");
            if (cp >= 0xDC00 && cp <= 0xDFFF) return Bad("lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low;
              if (s_.substr(i_, 2) != "\\u") return Bad("lone high surrogate");
              i_ += 2;
              if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Bad("bad surrogate pair");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(*out, cp);
            break;
          }
          default: return Bad("unknown escape");
        }
        continue;
      }
      // One UTF-8 sequence, well formed.
      std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0 || i_ + len > s_.size()) return Bad("invalid UTF-8");
      std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s_[i_ + k]);
        if ((c & 0xC0) != 0x80) return Bad("invalid UTF-8");
        cp = (cp << 6) | (c & 0x3F);
      }
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return Bad("invalid UTF-8");
      }
      out->append(s_.substr(i_, len));
      i_ += len;
    }
    return Bad("unterminated string");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string why_;
};

}  // namespace jsonlines
