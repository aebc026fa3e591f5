#include "core/json/ui_action_reader.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// True when one of the eight bytes ends a plain ASCII run inside a string: '"', '\\', a control
// character or a byte of a multi-byte sequence. Lets the scanner skip clean text eight bytes at
// a time.
bool hasSpecialByte(std::uint64_t w) {
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below20 = (w - kOnes * 0x20) & ~w & kHighs;
  return (hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) | below20 | (w & kHighs)) != 0;
}

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only called on escapes that the scanner has already checked.
char32_t hex4(std::string_view s, std::size_t at) {
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    v = (v << 4) | static_cast<char32_t>(hexValue(static_cast<unsigned char>(s[at + k])));
  }
  return v;
}

bool isIllFormed(DecodedChar d) {
  return d.len == 1 && d.cp == kReplacementChar;
}

// Decodes the escape at raw[i] (a backslash) into out; returns the index after it.
std::size_t appendEscape(std::string& out, std::string_view raw, std::size_t i) {
  switch (raw[i + 1]) {
    case 'b':
      out.push_back('\b');
      return i + 2;
    case 'f':
      out.push_back('\f');
      return i + 2;
    case 'n':
      out.push_back('\n');
      return i + 2;
    case 'r':
      out.push_back('\r');
      return i + 2;
    case 't':
      out.push_back('\t');
      return i + 2;
    case 'u':
      break;
    default:
      out.push_back(raw[i + 1]);
      return i + 2;  // '"', '\\' or '/'
  }
  char32_t cp = hex4(raw, i + 2);
  i += 6;
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    if (cp <= 0xDBFF && i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') {
      const char32_t low = hex4(raw, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        return i + 6;
      }
    }
    cp = kReplacementChar;  // unpaired; a following escape is decoded on its own
  }
  appendUtf8(out, cp);
  return i;
}

// The slow path for string contents that hold escapes or ill-formed UTF-8.
std::string decodeString(std::string_view raw, std::size_t badBytes) {
  std::string out;
  out.reserve(raw.size() + 2 * badBytes);  // escapes only shrink; an ill-formed byte grows to 3
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t run = i;
    if (badBytes != 0) {
      while (run < raw.size() && raw[run] != '\\' && static_cast<unsigned char>(raw[run]) < 0x80) {
        ++run;
      }
    } else {
      const void* hit = std::memchr(raw.data() + i, '\\', raw.size() - i);
      run = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - raw.data()) : raw.size();
    }
    out.append(raw.data() + i, run - i);
    i = run;
    if (i == raw.size()) break;
    if (raw[i] == '\\') {
      i = appendEscape(out, raw, i);
      continue;
    }
    const DecodedChar d = decodeUtf8At(raw, i);
    if (isIllFormed(d)) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(raw.data() + i, d.len);
    }
    i += d.len;
  }
  return out;
}

struct StringSpan {
  std::size_t begin = 0;  // first byte after the opening quote
  std::size_t end = 0;    // the closing quote
  bool hasEscape = false;
  std::size_t badBytes = 0;  // ill-formed UTF-8 bytes
};

struct Field {
  std::string_view name;
  std::string UiAction::*member;
};

constexpr Field kFields[] = {
    {"action", &UiAction::action}, {"ip", &UiAction::ip}, {"text", &UiAction::text}};

// Keys match without regard to ASCII case. No other character folds to a letter of these names.
const Field* matchField(std::string_view key) {
  for (const Field& f : kFields) {
    if (key.size() != f.name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      char c = key[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == f.name[i];
    }
    if (same) return &f;
  }
  return nullptr;
}

const char* kindOf(int first) {
  switch (first) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "boolean";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

class Reader {
 public:
  explicit Reader(std::string_view in)
      : in_(in), data_(reinterpret_cast<const unsigned char*>(in.data())) {}

  Result<UiAction> run() {
    UiAction record;
    skipSpace();
    const std::size_t start = pos_;
    const int first = peek();
    bool ok = false;
    if (first == '{') {
      ok = readObject(record);
    } else if (first == 'n') {
      ok = skipLiteral("null");
    } else {
      ok = skipValue(0);
    }
    if (!ok) return error_;
    skipSpace();
    if (pos_ != in_.size()) {
      unexpected("expected end of input after the JSON value");
      return error_;
    }
    if (typeError_) return typeError_;
    if (first != '{' && first != 'n') {
      return fail("cannot decode page message: expected a JSON object or null, got " +
                  std::string(kindOf(first)) + " (byte " + std::to_string(start) + ")");
    }
    return record;
  }

 private:
  int peek() const { return pos_ < in_.size() ? data_[pos_] : -1; }

  bool syntaxError(std::size_t at, const std::string& what) {
    error_ = fail("invalid JSON at byte " + std::to_string(at) + ": " + what);
    return false;
  }

  // A syntax error at pos_ that names what was found there.
  bool unexpected(const std::string& expected) {
    const int c = peek();
    std::string found;
    if (c < 0) {
      found = "end of input";
    } else if (c >= 0x20 && c < 0x7F) {
      found = std::string("'") + static_cast<char>(c) + "'";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      found = std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
    }
    return syntaxError(pos_, expected + ", found " + found);
  }

  void skipSpace() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool skipLiteral(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) {
      return syntaxError(pos_, "invalid literal, expected '" + std::string(word) + "'");
    }
    pos_ += word.size();
    return true;
  }

  bool skipDigits() {
    if (!isDigit(peek())) return unexpected("expected a digit");
    while (isDigit(peek())) ++pos_;
    return true;
  }

  bool skipNumber() {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (!skipDigits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!skipDigits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!skipDigits()) return false;
    }
    return true;
  }

  // pos_ is at the opening quote. Validates the string and notes whether its contents can be
  // used as they are.
  bool scanString(StringSpan& span) {
    const std::size_t open = pos_;
    const std::size_t n = in_.size();
    std::size_t i = open + 1;
    span = StringSpan{i};
    for (;;) {
      while (i + 8 <= n && !hasSpecialByte(load8(data_ + i))) i += 8;
      if (i >= n) return syntaxError(open, "unterminated string");
      const unsigned char c = data_[i];
      if (c >= 0x80) {
        do {  // stay here through a run of multi-byte characters
          const DecodedChar d = decodeUtf8At(in_, i);
          span.badBytes += isIllFormed(d) ? 1 : 0;
          i += d.len;
        } while (i < n && data_[i] >= 0x80);
      } else if (c == '"') {
        span.end = i;
        pos_ = i + 1;
        return true;
      } else if (c == '\\') {
        span.hasEscape = true;
        if (i + 1 >= n) return syntaxError(open, "unterminated string");
        const unsigned char e = data_[i + 1];
        if (e == 'u') {
          for (std::size_t k = 2; k < 6; ++k) {
            if (i + k >= n || hexValue(data_[i + k]) < 0) {
              return syntaxError(i, "invalid \\u escape, expected four hex digits");
            }
          }
          i += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                   e == 'r' || e == 't') {
          i += 2;
        } else {
          return syntaxError(i, "invalid escape sequence in string");
        }
      } else if (c < 0x20) {
        return syntaxError(i, "control character in string must be escaped");
      } else {
        ++i;
      }
    }
  }

  std::string_view rawOf(const StringSpan& s) const { return in_.substr(s.begin, s.end - s.begin); }

  // pos_ is at a key: reads it, the colon and the space up to the value.
  bool readKey(StringSpan& key) {
    if (peek() != '"') return unexpected("expected a string as object key");
    if (!scanString(key)) return false;
    skipSpace();
    if (peek() != ':') return unexpected("expected ':' after object key");
    ++pos_;
    skipSpace();
    return true;
  }

  // Validates one value without keeping it. depth counts the containers around it. Nesting is
  // tracked on an explicit stack so that deep input cannot exhaust the call stack.
  bool skipValue(std::size_t depth) {
    std::string open;  // '{' or '[' per container entered here
    for (;;) {
      const int c = peek();
      switch (c) {
        case '{':
        case '[': {
          if (depth + open.size() >= kMaxJsonDepth) {
            return syntaxError(pos_,
                               "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
          }
          const char close = c == '{' ? '}' : ']';
          ++pos_;
          skipSpace();
          if (peek() == close) {
            ++pos_;
            break;
          }
          open.push_back(static_cast<char>(c));
          if (c == '{') {
            StringSpan key;
            if (!readKey(key)) return false;
          }
          continue;  // a value starts at pos_
        }
        case '"': {
          StringSpan s;
          if (!scanString(s)) return false;
          break;
        }
        case 't':
          if (!skipLiteral("true")) return false;
          break;
        case 'f':
          if (!skipLiteral("false")) return false;
          break;
        case 'n':
          if (!skipLiteral("null")) return false;
          break;
        default:
          if (c != '-' && !isDigit(c)) return unexpected("expected a JSON value");
          if (!skipNumber()) return false;
          break;
      }
      // One value is complete; close what ends here.
      for (;;) {
        if (open.empty()) return true;
        skipSpace();
        const bool inObject = open.back() == '{';
        const int d = peek();
        if (d == ',') {
          ++pos_;
          skipSpace();
          StringSpan key;
          if (inObject && !readKey(key)) return false;
          break;
        }
        if (d == (inObject ? '}' : ']')) {
          ++pos_;
          open.pop_back();
          continue;
        }
        return unexpected(inObject ? "expected ',' or '}' in object"
                                   : "expected ',' or ']' in array");
      }
    }
  }

  void setField(std::string& field, const StringSpan& s) {
    const std::string_view raw = rawOf(s);
    if (!s.hasEscape && s.badBytes == 0) {
      field.assign(raw);
    } else {
      field = decodeString(raw, s.badBytes);
    }
  }

  // The top-level object; pos_ is at '{'.
  bool readObject(UiAction& record) {
    ++pos_;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      StringSpan key;
      if (!readKey(key)) return false;
      const std::string_view raw = rawOf(key);
      const Field* field = key.hasEscape || key.badBytes != 0
                               ? matchField(decodeString(raw, key.badBytes))
                               : matchField(raw);
      const std::size_t at = pos_;
      const int first = peek();
      if (field && first == '"') {
        StringSpan value;
        if (!scanString(value)) return false;
        setField(record.*field->member, value);
      } else {
        if (!skipValue(1)) return false;
        if (field && first != 'n' && !typeError_) {
          typeError_ = fail("cannot decode page message: \"" + std::string(field->name) +
                            "\" must be a string or null, got " + kindOf(first) + " (byte " +
                            std::to_string(at) + ")");
        }
      }
      skipSpace();
      const int c = peek();
      if (c == '}') {
        ++pos_;
        return true;
      }
      if (c != ',') return unexpected("expected ',' or '}' in object");
      ++pos_;
      skipSpace();
    }
  }

  std::string_view in_;
  const unsigned char* data_;
  std::size_t pos_ = 0;
  Error error_;
  Error typeError_;  // the first known key with a value of the wrong type
};

}  // namespace

Result<UiAction> decodeUiAction(std::string_view message) {
  return Reader(message).run();
}

}  // namespace tavelo
