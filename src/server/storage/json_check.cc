#include "server/storage/json_check.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorbelune {
namespace {

using Byte = unsigned char;

// Byte classes, one table each, so that the hot loops make one load per byte.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(std::string_view members) {
  ByteSet set{};
  for (const char c : members) set[static_cast<Byte>(c)] = true;
  return set;
}

constexpr ByteSet blanks = byteSet(" \t\r\n");
constexpr ByteSet hexDigits = byteSet("0123456789abcdefABCDEF");
constexpr ByteSet digits = byteSet("0123456789");
// What may follow a backslash, apart from "u" and its four hex digits.
constexpr ByteSet shortEscapes = byteSet("\"\\/bfnrt");

constexpr ByteSet endsPlainStringRun = [] {
  ByteSet set = byteSet("\"\\");
  for (int c = 0; c < 0x20; ++c) set[c] = true;
  return set;
}();

// Long runs of string bytes and digits are scanned eight bytes at a time in one
// 64-bit word. Every test below leaves the high bit of a byte lane set when that
// byte matches and works on the seven low bits alone, so no carry crosses into the
// next lane and the first marked lane is exactly the first matching byte. Bytes of
// 0x80 and above never match (they are never special in JSON).
constexpr std::uint64_t everyLane(std::uint8_t value) { return 0x0101010101010101ULL * value; }
constexpr std::uint64_t highBits = everyLane(0x80);
constexpr std::size_t wordSize = sizeof(std::uint64_t);

std::uint64_t loadWord(const Byte* p) {
  std::uint64_t word;
  std::memcpy(&word, p, wordSize);
  return word;
}

// The offset of the first marked lane, counted from the lowest address; `marks`
// is not zero.
std::size_t firstMarkedLane(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// Lanes holding a quote, a backslash or a byte below 0x20.
std::uint64_t stringSpecialLanes(std::uint64_t word) {
  const std::uint64_t low = word & ~highBits;
  const std::uint64_t atLeast20 = low + everyLane(0x80 - 0x20);
  const std::uint64_t notQuote = (low ^ everyLane('"')) + everyLane(0x7F);
  const std::uint64_t notBackslash = (low ^ everyLane('\\')) + everyLane(0x7F);
  return ~((atLeast20 & notQuote & notBackslash) | word) & highBits;
}

// Lanes holding anything but an ASCII digit.
std::uint64_t nonDigitLanes(std::uint64_t word) {
  const std::uint64_t low = word & ~highBits;
  const std::uint64_t atLeast30 = low + everyLane(0x80 - '0');
  const std::uint64_t atLeast3A = low + everyLane(0x80 - ('9' + 1));
  return (~atLeast30 | atLeast3A | word) & highBits;
}

// The hot helpers below are forced inline: GCC otherwise keeps some as calls,
// which costs about a tenth of the speed on documents of many short tokens.

// The first byte at or after `p` that `stops` (a word test and the matching byte
// set), or `end`.
template <std::uint64_t (*stopLanes)(std::uint64_t), const ByteSet& stops>
[[gnu::always_inline]] inline const Byte* runEnd(const Byte* p, const Byte* end) {
  while (static_cast<std::size_t>(end - p) >= wordSize) {
    if (const std::uint64_t marks = stopLanes(loadWord(p))) return p + firstMarkedLane(marks);
    p += wordSize;
  }
  while (p != end && !stops[*p]) ++p;
  return p;
}

constexpr ByteSet nonDigits = [] {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) set[c] = !digits[c];
  return set;
}();

// The one place that uses the CPU's vector unit, for string text, the bulk of
// most saves: sixteen bytes a step where SSE2 exists (every x86-64), else the
// portable eight-byte words.
[[gnu::always_inline]] inline const Byte* plainStringEnd(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i special = _mm_or_si128(_mm_or_si128(quotes, backslashes), controls);
    if (const int marks = _mm_movemask_epi8(special)) return p + std::countr_zero(static_cast<unsigned>(marks));
    p += 16;
  }
#endif
  return runEnd<stringSpecialLanes, endsPlainStringRun>(p, end);
}

[[gnu::always_inline]] inline const Byte* digitsEnd(const Byte* p, const Byte* end) {
  return runEnd<nonDigitLanes, nonDigits>(p, end);
}

const Byte* skipBlanks(const Byte* p, const Byte* end) {
  while (p != end && blanks[*p]) ++p;
  return p;
}

// Each skip below takes the position of a token and gives the position just
// after it, or nullptr when the bytes there are not that token.

// `p` is just after the opening quote.
[[gnu::always_inline]] inline const Byte* skipString(const Byte* p, const Byte* end) {
  for (;;) {
    p = plainStringEnd(p, end);
    if (p == end) return nullptr;
    const Byte c = *p++;
    if (c == '"') return p;
    if (c != '\\' || p == end) return nullptr;  // a control byte, or a string cut short
    const Byte escaped = *p++;
    if (escaped == 'u') {
      if (end - p < 4 || !hexDigits[p[0]] || !hexDigits[p[1]] || !hexDigits[p[2]] ||
          !hexDigits[p[3]]) {
        return nullptr;
      }
      p += 4;
    } else if (!shortEscapes[escaped]) {
      return nullptr;
    }
  }
}

// `p` is at a minus sign or a digit. Leading zeros are refused by the caller,
// which finds a digit where only a separator may follow the number.
[[gnu::always_inline]] inline const Byte* skipNumber(const Byte* p, const Byte* end) {
  p += *p == '-';
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else {
    const Byte* integerEnd = digitsEnd(p, end);
    if (integerEnd == p) return nullptr;
    p = integerEnd;
  }
  if (p != end && *p == '.') {
    const Byte* fractionEnd = digitsEnd(++p, end);
    if (fractionEnd == p) return nullptr;
    p = fractionEnd;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const Byte* exponentEnd = digitsEnd(p, end);
    if (exponentEnd == p) return nullptr;
    p = exponentEnd;
  }
  return p;
}

const Byte* skipLiteral(const Byte* p, const Byte* end, std::string_view literal) {
  if (static_cast<std::size_t>(end - p) < literal.size() ||
      std::memcmp(p, literal.data(), literal.size()) != 0) {
    return nullptr;
  }
  return p + literal.size();
}

// An object member's key and colon, blanks allowed around both.
[[gnu::always_inline]] inline const Byte* skipKey(const Byte* p, const Byte* end) {
  p = skipBlanks(p, end);
  if (p == end || *p != '"') return nullptr;
  p = skipString(p + 1, end);
  if (p == nullptr) return nullptr;
  p = skipBlanks(p, end);
  if (p == end || *p != ':') return nullptr;
  return p + 1;
}

// The open containers, innermost last: one bit per level, set for an object. A
// fixed array of bits instead of recursion, so that no input can exhaust the
// call stack.
class Nesting {
 public:
  int depth() const { return depth_; }
  bool innermostIsObject() const { return depth_ > 0 && isObject(depth_ - 1); }

  bool open(bool object) {
    if (depth_ == maxJsonDepth) return false;
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    std::uint64_t& word = objects_[depth_ / 64];
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  }

  void close() { --depth_; }

 private:
  bool isObject(int level) const { return (objects_[level / 64] >> (level % 64)) & 1; }

  std::array<std::uint64_t, (maxJsonDepth + 63) / 64> objects_{};
  int depth_ = 0;
};

}  // namespace

bool validJson(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = p + bytes.size();
  Nesting nesting;
  bool inObject = false;  // the innermost open container, kept at hand

  // Each turn reads one value, then the separators and closing brackets after it
  // up to the position of the next value.
  for (;;) {
    p = skipBlanks(p, end);
    if (p == end) return false;
    switch (*p) {
      case '{':
      case '[': {
        inObject = *p == '{';
        if (!nesting.open(inObject)) return false;
        p = skipBlanks(p + 1, end);
        if (p == end) return false;
        if (*p == (inObject ? '}' : ']')) {
          ++p;
          nesting.close();
          inObject = nesting.innermostIsObject();
          break;
        }
        if (inObject && (p = skipKey(p, end)) == nullptr) return false;
        continue;
      }
      case '"':
        p = skipString(p + 1, end);
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        p = skipNumber(p, end);
        break;
      case 't':
        p = skipLiteral(p, end, "true");
        break;
      case 'f':
        p = skipLiteral(p, end, "false");
        break;
      case 'n':
        p = skipLiteral(p, end, "null");
        break;
      default:
        return false;
    }
    if (p == nullptr) return false;

    for (;;) {
      p = skipBlanks(p, end);
      if (nesting.depth() == 0) return p == end;
      if (p == end) return false;
      const Byte c = *p++;
      if (c == ',') {
        if (inObject && (p = skipKey(p, end)) == nullptr) return false;
        break;
      }
      if (c != (inObject ? '}' : ']')) return false;
      nesting.close();
      inObject = nesting.innermostIsObject();
    }
  }
}

}  // namespace vorbelune
