// The check reads a document 64 bytes at a time and turns each block into bit
// masks, one bit per byte: where the quotes, brackets, digits... are. The
// grammar is then checked on whole masks at once rather than token by token:
// which bytes lie inside strings comes from a prefix XOR of the quotes; a rule
// such as "a dot is followed by a digit" is one AND of two masks, one shifted by
// a place; "what is the next byte after these that is not a blank" is an
// addition whose carries run through the blanks. Only brackets are looked at
// one by one, for the nesting. Everything a block leaves unresolved at its end
// (a string still open, a number whose next byte is in the next block, a carry)
// is kept for the next block, which is what lets a document be checked in
// pieces of any size.
#include "server/storage/json_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "server/storage/json_block_bytes.h"

namespace vorbelune {
namespace {

using json::blockSize;
using json::Byte;
using Mask = std::uint64_t;

// The bits of `now` moved up by `places`, with the top bits of the block
// before (`before`) coming in at the bottom: bit i says the byte `places`
// earlier was marked.
Mask shiftedIn(Mask now, Mask before, int places) { return (now << places) | (before >> (blockSize - places)); }

Mask addWithCarry(Mask a, Mask b, bool& carry) {
  Mask sum;
  const bool first = __builtin_add_overflow(a, b, &sum);
  const bool second = __builtin_add_overflow(sum, Mask{carry}, &sum);
  carry = first || second;
  return sum;
}

// For each marked byte, the first byte at or after it that is not in `run`,
// when the marked byte starts or lies just before a stretch of `run`: the carry
// of the addition runs through the stretch and stops just past it, in this
// block or (through `carry`) in a later one.
Mask firstPast(Mask marks, Mask run, bool& carry) { return addWithCarry(marks, run, carry) & ~run; }

Mask bitsBelow(int position) { return position >= blockSize ? ~Mask{0} : (Mask{1} << position) - 1; }

struct ByteClasses {
  Mask quote, control;
  Mask blank, open, close, curly, comma, colon;
  Mask digit, zero, minus, plus, dot, exponent, literalStart;
};

template <typename Bytes>
ByteClasses classesOf(const Bytes& bytes) {
  return {
      .quote = bytes.anyOf("\""),
      .control = bytes.below(0x20),
      .blank = bytes.anyOf(" \t\n\r"),
      .open = bytes.folded('{'),
      .close = bytes.folded('}'),
      .curly = bytes.anyOf("{}"),
      .comma = bytes.anyOf(","),
      .colon = bytes.anyOf(":"),
      .digit = bytes.within('0', '9'),
      .zero = bytes.anyOf("0"),
      .minus = bytes.anyOf("-"),
      .plus = bytes.anyOf("+"),
      .dot = bytes.anyOf("."),
      .exponent = bytes.folded('e'),
      .literalStart = bytes.anyOf("tfn"),
  };
}

// Looked up only in blocks where a literal begins or goes on.
struct LiteralLetters {
  Mask t, r, u, e, f, a, l, s, n;
};

template <typename Bytes>
LiteralLetters lettersOf(const Bytes& bytes) {
  return {bytes.anyOf("t"), bytes.anyOf("r"), bytes.anyOf("u"), bytes.anyOf("e"), bytes.anyOf("f"),
          bytes.anyOf("a"), bytes.anyOf("l"), bytes.anyOf("s"), bytes.anyOf("n")};
}

// What one block leaves for the next: masks of the block (only their top bits
// matter) and the carries of its additions.
struct Carries {
  Mask escapedFirst = 0;  // bit 0: the next block's first byte is escaped
  Mask inString = 0;      // all ones: the next block begins inside a string
  Mask scalars = 0, valueEnds = 0, opens = 0, keyOpeners = 0, keyEnds = 0;
  Mask digits = 0, dots = 0, exponents = 0, leadingMinus = 0, exponentSigns = 0, leadingZeros = 0;
  Mask trueStarts = 0, falseStarts = 0, nullStarts = 0, unicodeEscapes = 0;
  bool pastValue = false, pastOpen = false, pastKeyOpener = false, pastKeyText = false, pastKey = false;
  bool pastDot = false, pastExponent = false;
  bool numberMarkOpen = false;  // the number the block ends in has a sign, dot or exponent mark
};

// The open containers, innermost last, one byte each: 1 for an object, 0 for
// an array. Level 0 is the top of the document, outside any container, and
// matches no bracket. A fixed array, so that no input can exhaust memory or the
// call stack. Below level 0 lies room for a block's worth of levels: a block
// whose brackets close more containers than are open is reported only at its
// end, and reads and writes there in the meantime.
class Nesting {
 public:
  static constexpr Byte top = 2;

  Nesting() { levels_[below] = top; }

  Byte* level() { return levels_.data() + below; }

  int depth = 0;

 private:
  static constexpr int below = blockSize;
  std::array<Byte, below + maxJsonDepth + 2> levels_{};
};

}  // namespace

struct JsonCheck::State {
  bool (*scan)(State&, const Byte* blocks, std::size_t count) = nullptr;
  Carries carries;
  Nesting nesting;
  bool failed = false;
  int pendingSize = 0;
  Byte pending[blockSize];
};

namespace {

using State = JsonCheck::State;

// Where in the block the innermost container is an object, and where none is
// open: what separators may stand there depends on it.
struct Levels {
  Mask inObject = 0;
  Mask atTop = 0;
};

// Follows the brackets of a block in order, one by one, where the block may
// reach the top of the document or the nesting limit: each closes the innermost
// container if it is of its kind, or opens one. Written without a branch on
// the bracket, whose kind no predictor guesses in documents like [[1,2],[3]].
bool followBracketsNearTheEdges(Nesting& nesting, Mask opens, Mask closes, Mask curlies, Levels& levels) {
  int depth = nesting.depth;
  Byte* const level = nesting.level();
  Mask mismatched = 0;
  Mask before = 0;  // the bytes before the bracket reached
  for (Mask brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
    const int at = std::countr_zero(brackets);
    const Mask stretch = bitsBelow(at) & ~before;
    levels.inObject |= stretch & (Mask{0} - (level[depth] == 1));
    levels.atTop |= stretch & (Mask{0} - (depth == 0));
    before = bitsBelow(at + 1);
    const Byte curly = (curlies >> at) & 1;
    const int opening = static_cast<int>((opens >> at) & 1);
    mismatched |= static_cast<Mask>(!opening & (level[depth] != curly));
    level[depth + 1] = opening ? curly : level[depth + 1];
    depth += 2 * opening - 1;
    if (static_cast<unsigned>(depth) > static_cast<unsigned>(maxJsonDepth)) return false;
  }
  levels.inObject |= ~before & (Mask{0} - (level[depth] == 1));
  levels.atTop |= ~before & (Mask{0} - (depth == 0));
  nesting.depth = depth;
  return mismatched == 0;
}

// The same for a block that begins inside a container and stays under the
// limit: nearly every block, and the only ones of a document whose many
// brackets are what slows its check, such as a game's undo history ([[12,0,1]]
// is four brackets in ten bytes). With the limit out of reach and the top of
// the document left for last, each bracket costs a few instructions: a
// container's kind is written to the level above the innermost whether the
// bracket opens one or not (that level is written again before it is read),
// and where the innermost kind changes is kept as a bit, the bytes in objects
// then following from a prefix XOR of those bits. The top's level matches no
// bracket, so a block that closes more containers than are open holds a
// mismatch.
template <typename Bytes>
bool followBrackets(Nesting& nesting, Mask opens, Mask closes, Mask curlies, Levels& levels) {
  const Mask brackets = opens | closes;
  int depth = nesting.depth;
  if (depth == 0 || depth + std::popcount(opens) > maxJsonDepth) {
    return followBracketsNearTheEdges(nesting, opens, closes, curlies, levels);
  }
  Byte* const level = nesting.level();
  const Byte first = level[depth];
  Byte kind = first;  // of the innermost container: 1 for an object, 2 outside all
  Byte kinds = 0;     // every kind met
  Byte mismatched = 0;
  Mask changes = 0;
  for (Mask rest = brackets; rest != 0; rest &= rest - 1) {
    const int at = std::countr_zero(rest);
    const Byte curly = (curlies >> at) & 1;
    const int opening = static_cast<int>((opens >> at) & 1);
    mismatched |= (kind ^ curly) & static_cast<Byte>(opening - 1);
    level[depth + 1] = curly;
    depth += 2 * opening - 1;
    const Byte next = level[depth];
    changes |= Mask{static_cast<Byte>((kind ^ next) & 1)} << at;
    kinds |= next;
    kind = next;
  }
  levels.inObject = Bytes::prefixXor(changes) ^ (Mask{0} - first);
  // The bytes after the bracket that closes the outermost container, where no
  // separator may stand, taken to the block's end: any bracket after that one
  // makes the document invalid anyway (a close matches nothing, an open comes
  // after a value with no separator or with one at the top).
  if ((kinds & Nesting::top) != 0) {
    int reached = nesting.depth;
    for (Mask rest = brackets; rest != 0; rest &= rest - 1) {
      const int at = std::countr_zero(rest);
      reached += 2 * static_cast<int>((opens >> at) & 1) - 1;
      if (reached == 0) {
        levels.atTop = ~bitsBelow(at + 1);
        break;
      }
    }
  }
  nesting.depth = depth;
  return mismatched == 0;
}

// The bytes that follow an odd run of backslashes, which are escaped; a run may
// go on from the block before (`carry` says the first byte is escaped) and into
// the next. Each run is found with one addition: its start's bit carried
// through it lands just past its end, and whether the run started on an even or
// an odd place and ended past one of either tells its length's parity.
Mask escapedBytes(Mask backslashes, Mask& carry) {
  constexpr Mask evenPlaces = 0x5555'5555'5555'5555;
  const Mask starts = backslashes & ~(backslashes << 1);
  const Mask evenStartPlaces = evenPlaces ^ carry;
  const Mask evenStarts = starts & evenStartPlaces;
  const Mask oddStarts = starts & ~evenStartPlaces;
  const Mask pastEvenStarts = (backslashes + evenStarts) & ~backslashes;
  Mask pastOddStarts;
  const bool runsOn = __builtin_add_overflow(backslashes, oddStarts, &pastOddStarts);
  pastOddStarts = (pastOddStarts | carry) & ~backslashes;
  carry = runsOn;
  return (pastEvenStarts & ~evenPlaces) | (pastOddStarts & evenPlaces);
}

// Checks what follows each backslash: one of the short escapes, or "u" and
// four hex digits, which may reach into the next block.
template <typename Bytes>
Mask escapeErrors(Carries& carries, const Bytes& bytes, Mask escaped) {
  const Mask unicodeEscapes = escaped & bytes.anyOf("u");
  Mask hexPlaces = 0;
  for (int places = 1; places <= 4; ++places) hexPlaces |= shiftedIn(unicodeEscapes, carries.unicodeEscapes, places);
  carries.unicodeEscapes = unicodeEscapes;
  const Mask hexDigits = bytes.within('0', '9') | bytes.within('a', 'f') | bytes.within('A', 'F');
  return (escaped & ~bytes.anyOf("\"\\/bfnrtu")) | (hexPlaces & ~hexDigits);
}

// Checks the numbers of a block: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
Mask numberErrors(Carries& carries, const ByteClasses& c, Mask number, Mask numberStarts) {
  const Mask digits = c.digit & number;
  // Where every number is whole digits and none goes on from the block before
  // past its sign, dot or exponent mark, only leading zeros can be wrong: the
  // usual block of a document of counts and indexes.
  if (number == digits && !carries.numberMarkOpen) {
    const Mask leadingZeros = c.zero & numberStarts;
    const Mask errors = shiftedIn(leadingZeros, carries.leadingZeros, 1) & digits;
    carries.digits = digits;
    carries.leadingZeros = leadingZeros;
    return errors;
  }
  const Mask minus = c.minus & number;
  const Mask plus = c.plus & number;
  const Mask dots = c.dot & number;
  const Mask exponents = c.exponent & number;
  Mask errors = numberStarts & ~(digits | minus);
  errors |= number & ~(digits | minus | plus | dots | exponents);
  const Mask afterDigit = shiftedIn(digits, carries.digits, 1);
  const Mask afterExponent = shiftedIn(exponents, carries.exponents, 1);
  const Mask leadingMinus = minus & numberStarts;
  const Mask afterLeadingMinus = shiftedIn(leadingMinus, carries.leadingMinus, 1);
  const Mask exponentSigns = (minus | plus) & afterExponent;
  errors |= (minus & ~(numberStarts | afterExponent)) | (plus & ~afterExponent);
  errors |= afterLeadingMinus & ~digits;
  errors |= (dots & ~afterDigit) | (shiftedIn(dots, carries.dots, 1) & ~digits);
  errors |= (exponents & ~afterDigit) | (afterExponent & ~(digits | minus | plus));
  errors |= shiftedIn(exponentSigns, carries.exponentSigns, 1) & ~digits;
  const Mask leadingZeros = c.zero & number & (numberStarts | afterLeadingMinus);
  errors |= shiftedIn(leadingZeros, carries.leadingZeros, 1) & digits;
  // At most one fraction and one exponent, in that order: the next dot or
  // exponent mark after a dot is no dot, and after an exponent mark there is none.
  const Mask plain = number & ~(dots | exponents);
  errors |= firstPast(shiftedIn(dots, carries.dots, 1), plain, carries.pastDot) & dots;
  errors |= firstPast(afterExponent, plain, carries.pastExponent) & (dots | exponents);
  carries.digits = digits;
  carries.dots = dots;
  carries.exponents = exponents;
  carries.leadingMinus = leadingMinus;
  carries.exponentSigns = exponentSigns;
  carries.leadingZeros = leadingZeros;
  carries.numberMarkOpen = ((dots | exponents | leadingMinus | exponentSigns) >> (blockSize - 1)) != 0 ||
                           carries.pastDot || carries.pastExponent;
  return errors;
}

// Checks one block, given its unescaped quotes and the errors found in its
// escapes; false when it shows the document invalid.
template <typename Bytes>
bool scanBlock(State& state, const Bytes& bytes, Mask quotes, Mask errors) {
  Carries& carries = state.carries;
  const ByteClasses c = classesOf(bytes);

  // Strings.
  const Mask inString = Bytes::prefixXor(quotes) ^ carries.inString;
  carries.inString = Mask{0} - (inString >> (blockSize - 1));
  const Mask stringStarts = quotes & inString;
  const Mask stringEnds = quotes & ~inString;
  errors |= c.control & inString;

  // What stands outside strings: blanks, brackets, separators and scalars (the
  // bytes of numbers and literals, and any byte JSON has no place for).
  const Mask outside = ~inString;
  const Mask blanks = c.blank & outside;
  const Mask opens = c.open & outside;
  const Mask closes = c.close & outside;
  const Mask commas = c.comma & outside;
  const Mask colons = c.colon & outside;
  const Mask scalars = outside & ~(c.quote | c.blank | c.open | c.close | c.comma | c.colon);
  const Mask scalarStarts = scalars & ~shiftedIn(scalars, carries.scalars, 1);

  // Literals: a run that starts with t, f or n holds exactly true, false or null.
  Mask trueStarts = 0, falseStarts = 0, nullStarts = 0, literals = 0;
  if (((scalarStarts & c.literalStart) | ((carries.trueStarts | carries.falseStarts | carries.nullStarts) >> 59)) !=
      0) {
    const LiteralLetters letters = lettersOf(bytes);
    trueStarts = scalarStarts & letters.t;
    falseStarts = scalarStarts & letters.f;
    nullStarts = scalarStarts & letters.n;
    const auto spelled = [&](Mask starts, Mask before, std::initializer_list<Mask> rest) {
      Mask covered = starts;
      int places = 1;
      for (const Mask letter : rest) {
        const Mask at = shiftedIn(starts, before, places++);
        errors |= at & ~letter;
        covered |= at;
      }
      errors |= shiftedIn(starts, before, places) & scalars;  // the literal ends there
      return covered;
    };
    literals = spelled(trueStarts, carries.trueStarts, {letters.r, letters.u, letters.e}) |
               spelled(falseStarts, carries.falseStarts, {letters.a, letters.l, letters.s, letters.e}) |
               spelled(nullStarts, carries.nullStarts, {letters.u, letters.l, letters.l});
  }

  // Numbers: every other run.
  const Mask number = scalars & ~literals;
  errors |= numberErrors(carries, c, number, scalarStarts & number);

  // Nesting: the brackets must match, and tell which container each byte is in.
  Levels levels;
  if (!followBrackets<Bytes>(state.nesting, opens, closes, c.curly & outside, levels)) return false;

  // Tokens in order: after a value (a string, a scalar, a closed container)
  // comes a separator or a closing bracket; after an opening bracket, a
  // separator or the document's start, a value (or, after an opening bracket,
  // its closing one). No separator stands outside every container, and no colon
  // outside an object. In an object a key, a string, comes after the opening
  // brace and after each comma, and a colon after each key and nowhere else.
  const Mask separators = commas | colons;
  const Mask afterValue =
      shiftedIn(stringEnds | closes, carries.valueEnds, 1) | (~scalars & shiftedIn(scalars, carries.scalars, 1));
  const Mask nextAfterValue = firstPast(afterValue, blanks, carries.pastValue);
  const Mask nextAfterOpen = firstPast(shiftedIn(opens, carries.opens, 1), blanks, carries.pastOpen);
  const Mask tokens = opens | closes | separators | stringStarts | scalarStarts;
  const Mask valueExpected = tokens & ~nextAfterValue;
  errors |= nextAfterValue & ~(separators | closes);
  errors |= valueExpected & (separators | (closes & ~nextAfterOpen));
  errors |= (separators & levels.atTop) | (colons & ~levels.inObject);
  const Mask keyOpeners = (opens & c.curly) | (commas & levels.inObject);
  const Mask nextAfterKeyOpener =
      firstPast(shiftedIn(keyOpeners, carries.keyOpeners, 1), blanks, carries.pastKeyOpener);
  errors |= nextAfterKeyOpener & ~(stringStarts | closes);
  const Mask keyEnds = firstPast(nextAfterKeyOpener & stringStarts, inString, carries.pastKeyText);
  const Mask nextAfterKey = firstPast(shiftedIn(keyEnds, carries.keyEnds, 1), blanks, carries.pastKey);
  errors |= (nextAfterKey & ~colons) | (colons & ~nextAfterKey);

  carries.scalars = scalars;
  carries.valueEnds = stringEnds | closes;
  carries.opens = opens;
  carries.keyOpeners = keyOpeners;
  carries.keyEnds = keyEnds;
  carries.trueStarts = trueStarts;
  carries.falseStarts = falseStarts;
  carries.nullStarts = nullStarts;
  return errors == 0;
}

template <typename Bytes>
bool scanBlocks(State& state, const Byte* blocks, std::size_t count) {
  Carries& carries = state.carries;
  for (std::size_t i = 0; i < count; ++i, blocks += blockSize) {
    const Bytes bytes(blocks);
    const Mask backslashes = bytes.anyOf("\\");
    Mask escaped = 0;
    Mask errors = 0;
    if ((backslashes | carries.escapedFirst | carries.unicodeEscapes) != 0) {
      escaped = escapedBytes(backslashes, carries.escapedFirst);
      errors = escapeErrors(carries, bytes, escaped);
    }
    const Mask quotes = bytes.anyOf("\"") & ~escaped;
    // A block wholly inside a string (it begins in one and no quote ends it)
    // needs nothing more than its control bytes looked at: long text is passed
    // over at the speed of a few comparisons.
    if (carries.inString != 0 && quotes == 0) {
      if ((errors | bytes.below(0x20)) != 0) return false;
      continue;
    }
    if (!scanBlock(state, bytes, quotes, errors)) return false;
  }
  return true;
}

// Each scanner is one function holding the whole loop (`flatten` takes every
// call inline), compiled for its instruction set.
[[gnu::flatten]] bool scanPortable(State& state, const Byte* blocks, std::size_t count) {
  return scanBlocks<json::PortableBytes>(state, blocks, count);
}

#if defined(__x86_64__)
[[gnu::flatten]] bool scanSse2(State& state, const Byte* blocks, std::size_t count) {
  return scanBlocks<json::Sse2Bytes>(state, blocks, count);
}

[[gnu::flatten, gnu::target("avx2,bmi,bmi2,lzcnt,pclmul")]] bool scanAvx2(State& state, const Byte* blocks,
                                                                          std::size_t count) {
  return scanBlocks<json::Avx2Bytes>(state, blocks, count);
}

[[gnu::flatten, gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,lzcnt,pclmul")]] bool scanAvx512(State& state,
                                                                                             const Byte* blocks,
                                                                                             std::size_t count) {
  return scanBlocks<json::Avx512Bytes>(state, blocks, count);
}

// GCC's and clang's answers include whether the OS saves the vector registers.
bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("pclmul");
}

bool cpuHasAvx512() { return cpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }
#endif

using Scan = bool (*)(State&, const Byte*, std::size_t);

Scan scannerFor(JsonScanner scanner) {
#if defined(__x86_64__)
  static const bool avx2 = cpuHasAvx2();
  static const bool avx512 = cpuHasAvx512();
  if (scanner == JsonScanner::fastest) {
    scanner = avx512 ? JsonScanner::avx512 : avx2 ? JsonScanner::avx2 : JsonScanner::sse2;
  }
  if (scanner == JsonScanner::avx512 && avx512) return scanAvx512;
  if (scanner == JsonScanner::avx2 && avx2) return scanAvx2;
  if (scanner == JsonScanner::sse2) return scanSse2;
#else
  (void)scanner;
#endif
  return scanPortable;
}

}  // namespace

bool jsonScannerAvailable(JsonScanner scanner) {
  return scanner == JsonScanner::fastest || scanner == JsonScanner::portable || scannerFor(scanner) != scanPortable;
}

JsonCheck::JsonCheck(JsonScanner scanner) : state_(std::make_unique<State>()) { state_->scan = scannerFor(scanner); }

JsonCheck::~JsonCheck() = default;

bool JsonCheck::feed(std::string_view piece) {
  State& state = *state_;
  if (state.failed) return false;
  const Byte* bytes = reinterpret_cast<const Byte*>(piece.data());
  std::size_t size = piece.size();
  if (state.pendingSize > 0) {
    const std::size_t taken = std::min<std::size_t>(size, blockSize - state.pendingSize);
    std::memcpy(state.pending + state.pendingSize, bytes, taken);
    state.pendingSize += static_cast<int>(taken);
    bytes += taken;
    size -= taken;
    if (state.pendingSize < blockSize) return true;
    state.pendingSize = 0;
    if (!state.scan(state, state.pending, 1)) return !(state.failed = true);
  }
  const std::size_t whole = size / blockSize;
  if (!state.scan(state, bytes, whole)) return !(state.failed = true);
  state.pendingSize = static_cast<int>(size % blockSize);
  std::memcpy(state.pending, bytes + whole * blockSize, static_cast<std::size_t>(state.pendingSize));
  return true;
}

bool JsonCheck::finish() {
  State& state = *state_;
  if (state.failed) return false;
  // Blanks after the end settle what the last bytes left open: a literal or a
  // number still expecting a byte, a value's end not yet followed by anything.
  std::memset(state.pending + state.pendingSize, ' ', blockSize - state.pendingSize);
  Byte blanks[blockSize];
  std::memset(blanks, ' ', blockSize);
  state.failed = !state.scan(state, state.pending, 1) || !state.scan(state, blanks, 1);
  // What is left must be one whole value: nothing open, and the last byte
  // that is not blank a value's end.
  return !state.failed && state.nesting.depth == 0 && state.carries.inString == 0 && state.carries.pastValue;
}

bool validJson(std::string_view bytes) {
  JsonCheck check;
  check.feed(bytes);
  return check.finish();
}

}  // namespace vorbelune
