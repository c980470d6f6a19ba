#include "support/reference_json.h"

#include <cstddef>

namespace vorbelune::test {
namespace {

// The outermost array or object is at depth 1; one at depth 10,001 is refused.
constexpr int kMaxDepth = 10'000;

// The descent takes two calls per level of nesting, 20,000 at the deepest. Its
// helpers stay out of line so that the recursive calls keep small frames, also
// under AddressSanitizer, which pads every frame that holds an addressed local.
#define OUT_OF_LINE [[gnu::noinline]]

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // JSON-text = ws value ws
  bool document() {
    skipWhitespace();
    if (!value(1)) return false;
    skipWhitespace();
    return atEnd();
  }

 private:
  bool atEnd() const { return at_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (atEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  // ws = *( %x20 / %x09 / %x0A / %x0D )
  OUT_OF_LINE void skipWhitespace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  // value = false / null / true / object / array / number / string
  // `depth` is the depth an array or object starting here would have.
  OUT_OF_LINE bool value(int depth) {
    if (atEnd()) return false;
    switch (peek()) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  OUT_OF_LINE bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // object = begin-object [ member *( value-separator member ) ] end-object
  // member = string name-separator value
  OUT_OF_LINE bool object(int depth) {
    if (depth > kMaxDepth) return false;
    take('{');
    skipWhitespace();
    if (take('}')) return true;
    for (;;) {
      skipWhitespace();
      if (!string()) return false;
      skipWhitespace();
      if (!take(':')) return false;
      skipWhitespace();
      if (!value(depth + 1)) return false;
      skipWhitespace();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  // array = begin-array [ value *( value-separator value ) ] end-array
  OUT_OF_LINE bool array(int depth) {
    if (depth > kMaxDepth) return false;
    take('[');
    skipWhitespace();
    if (take(']')) return true;
    for (;;) {
      skipWhitespace();
      if (!value(depth + 1)) return false;
      skipWhitespace();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // number = [ minus ] int [ frac ] [ exp ]
  // int = zero / ( digit1-9 *DIGIT ), frac = "." 1*DIGIT, exp = e [ minus / plus ] 1*DIGIT
  OUT_OF_LINE bool number() {
    take('-');
    if (!take('0')) {
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++at_;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  // 1*DIGIT
  OUT_OF_LINE bool digits() {
    if (!isDigit(peek())) return false;
    while (isDigit(peek())) ++at_;
    return true;
  }

  // string = quotation-mark *char quotation-mark, where char is any byte from
  // 0x20 up but the quotation mark and the backslash, or an escape. Bytes are
  // not read as UTF-8: any byte from 0x80 up is a char of its own.
  OUT_OF_LINE bool string() {
    if (!take('"')) return false;
    for (;;) {
      if (atEnd()) return false;
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\' && !escape()) return false;
    }
  }

  // escape = %x22 / %x5C / %x2F / %x62 / %x66 / %x6E / %x72 / %x74 / %x75 4HEXDIG
  OUT_OF_LINE bool escape() {
    if (atEnd()) return false;
    const char c = text_[at_++];
    if (c == 'u') {
      for (int i = 0; i < 4; ++i) {
        if (atEnd() || !isHexDigit(text_[at_])) return false;
        ++at_;
      }
      return true;
    }
    return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool referenceValidJson(std::string_view bytes) { return Reader(bytes).document(); }

}  // namespace vorbelune::test
