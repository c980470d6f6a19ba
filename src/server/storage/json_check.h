// The JSON validity check applied to every save document the page sends and to
// every document read back from disk.
//
// What counts as valid: exactly one JSON value by RFC 8259, any kind of value at
// the top, only space, tab, CR and LF around it, and arrays and objects nested at
// most `maxJsonDepth` deep. Strings are taken as bytes: text that is not
// well-formed UTF-8 and lone escaped surrogates are accepted.
#pragma once

#include <memory>
#include <string_view>

namespace vorbelune {

inline constexpr int maxJsonDepth = 10'000;

// How the check reads the bytes: the widest vector unit the CPU has (looked up
// when the program runs, so that one x86-64 build gains on every machine), or
// one of them by name, for the tests that hold each against the others.
enum class JsonScanner { fastest, avx512, avx2, sse2, portable };

bool jsonScannerAvailable(JsonScanner scanner);

// The check of one document whose bytes come in pieces, in order, as a body
// arrives from a socket: each piece is checked when it is fed, so the verdict
// is ready the moment the last piece is in. `validJson` is this with one piece.
class JsonCheck {
 public:
  // A scanner this CPU lacks gives the portable one.
  explicit JsonCheck(JsonScanner scanner = JsonScanner::fastest);
  ~JsonCheck();
  JsonCheck(const JsonCheck&) = delete;
  JsonCheck& operator=(const JsonCheck&) = delete;

  // Takes the next bytes of the document. False as soon as the bytes so far
  // can begin no valid document; later pieces are then ignored.
  bool feed(std::string_view piece);

  // True when the bytes fed make exactly one valid document. The check is over
  // after it.
  bool finish();

  struct State;  // json_check.cc

 private:
  std::unique_ptr<State> state_;
};

bool validJson(std::string_view bytes);

}  // namespace vorbelune
