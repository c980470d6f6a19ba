#include "support/json_value.h"

#include <cstdint>
#include <cstdlib>

namespace vorbelune::testing {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> document() {
    JsonValue value;
    if (!read(&value)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool read(JsonValue* value) {
    skipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return readObject(value);
    if (c == '[') return readArray(value);
    if (c == '"') {
      value->kind = JsonValue::Kind::string;
      return readString(&value->string);
    }
    if (word("null")) return true;
    if (word("true") || word("false")) {
      value->kind = JsonValue::Kind::boolean;
      value->boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    const char* start = text_.data() + at_;
    char* end = nullptr;
    value->number = std::strtod(start, &end);
    if (end == start) return false;
    value->kind = JsonValue::Kind::number;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }

  bool readObject(JsonValue* value) {
    value->kind = JsonValue::Kind::object;
    ++at_;
    if (take('}')) return true;
    do {
      std::string key;
      JsonValue member;
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != '"' || !readString(&key) || !take(':') || !read(&member)) return false;
      value->object.emplace_back(std::move(key), std::move(member));
    } while (take(','));
    return take('}');
  }

  bool readArray(JsonValue* value) {
    value->kind = JsonValue::Kind::array;
    ++at_;
    if (take(']')) return true;
    do {
      JsonValue element;
      if (!read(&element)) return false;
      value->array.push_back(std::move(element));
    } while (take(','));
    return take(']');
  }

  static void appendUtf8(std::uint32_t code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool readString(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          const std::string hex(text_.substr(at_, 4));
          at_ += 4;
          appendUtf8(static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)), out);
          break;
        }
        default: *out += escape;  // \" \\ \/
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
  static const JsonValue none;
  for (const auto& [name, value] : object) {
    if (name == key) return value;
  }
  return none;
}

std::optional<JsonValue> parseJson(std::string_view text) { return Reader(text).document(); }

std::string latin1Bytes(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

}  // namespace vorbelune::testing
