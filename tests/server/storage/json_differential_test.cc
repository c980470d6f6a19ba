// The JSON check against the reference in tests/support, on documents made to
// sit on the grammar's edges: valid ones generated from the grammar, and the
// same ones broken by a few byte edits. The two must agree on every one, the
// check given the document whole and in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/storage/json_check.h"
#include "support/reference_json.h"

namespace vorbelune {
namespace {

using test::referenceValidJson;
using namespace std::string_view_literals;

class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint64_t seed) : random_(seed) {}

  // A valid document: one value with blanks around it.
  std::string document() { return blanks() + value(0) + blanks(); }

  // `document` with up to three byte edits, often none.
  std::string broken(std::string document) {
    static constexpr std::string_view kAlphabet =
        "{}[]\":,.-+eE0123456789\\/ \t\r\nubfnrtxaAlsTN\x00\x01\x1f\x7f\x80\xbf\xc3\xff"sv;
    const int edits = pick(0, 3);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = document.empty() ? 0 : static_cast<std::size_t>(pick(0, int(document.size()) - 1));
      const char byte = kAlphabet[static_cast<std::size_t>(pick(0, int(kAlphabet.size()) - 1))];
      switch (pick(0, 4)) {
        case 0:
          if (!document.empty()) document.erase(at, 1);
          break;
        case 1: document.insert(at, 1, byte); break;
        case 2:
          if (!document.empty()) document[at] = byte;
          break;
        case 3: document.resize(at); break;
        case 4: document.insert(at, document.substr(at, static_cast<std::size_t>(pick(1, 8)))); break;
      }
    }
    return document;
  }

  // Arrays and objects nested about `depth` deep, around the nesting limit.
  std::string nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      const bool array = pick(0, 1) == 0;
      open += array ? "[" : "{\"k\":";
      close += array ? ']' : '}';
    }
    return open + value(kMaxDepth) + std::string(close.rbegin(), close.rend());
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  static constexpr int kMaxDepth = 5;

  std::string blanks() {
    static constexpr std::string_view kBlanks = " \t\r\n";
    std::string run;
    for (int n = pick(0, 3) == 0 ? pick(1, 20) : 0; n > 0; --n) run += kBlanks[static_cast<std::size_t>(pick(0, 3))];
    return run;
  }

  std::string value(int depth) {
    switch (pick(0, depth >= kMaxDepth ? 5 : 7)) {
      case 0: return "true";
      case 1: return "false";
      case 2: return "null";
      case 3:
      case 4: return number();
      case 5: return string();
      case 6: return array(depth + 1);
      default: return object(depth + 1);
    }
  }

  std::string digits(int low, int high) {
    std::string run;
    for (int n = pick(low, high); n > 0; --n) run += static_cast<char>('0' + pick(0, 9));
    return run;
  }

  // Long runs as often as short ones: the check scans them many bytes at a time.
  std::string number() {
    std::string text = pick(0, 2) == 0 ? "-" : "";
    text += pick(0, 3) == 0 ? "0" : static_cast<char>('1' + pick(0, 8)) + digits(0, pick(0, 1) ? 3 : 30);
    if (pick(0, 2) == 0) text += "." + digits(1, pick(0, 1) ? 3 : 30);
    if (pick(0, 2) == 0) {
      text += pick(0, 1) ? "e" : "E";
      text += std::string(pick(0, 2) == 0 ? "" : pick(0, 1) ? "+" : "-");
      text += digits(1, 4);
    }
    return text;
  }

  std::string string() {
    static constexpr std::string_view kEscapes = "\"\\/bfnrt";
    static constexpr std::string_view kHex = "0123456789abcdefABCDEF";
    std::string text = "\"";
    for (int n = pick(0, 1) ? pick(0, 6) : pick(0, 80); n > 0; --n) {
      switch (pick(0, 5)) {
        case 0: text += std::string("\\") + kEscapes[static_cast<std::size_t>(pick(0, 7))]; break;
        case 1:
          text += "\\u";
          for (int i = 0; i < 4; ++i) text += kHex[static_cast<std::size_t>(pick(0, 21))];
          break;
        case 2: text += static_cast<char>(pick(0x80, 0xFF)); break;  // bytes, not necessarily UTF-8
        default: {
          char c = static_cast<char>(pick(0x20, 0x7E));
          text += (c == '"' || c == '\\') ? 'q' : c;
        }
      }
    }
    return text + "\"";
  }

  std::string array(int depth) {
    std::string text = "[" + blanks();
    for (int n = pick(0, 4), i = 0; i < n; ++i) text += (i ? "," : "") + blanks() + value(depth) + blanks();
    return text + "]";
  }

  std::string object(int depth) {
    std::string text = "{" + blanks();
    for (int n = pick(0, 4), i = 0; i < n; ++i) {
      text += (i ? "," : "") + blanks() + string() + blanks() + ":" + blanks() + value(depth) + blanks();
    }
    return text + "}";
  }

  std::mt19937_64 random_;
};

struct Tally {
  int valid = 0;
  int invalid = 0;
  int disagreements = 0;
};

// The document fed in pieces of a size picked from its length, by a scanner
// picked the same way, so that every scanner this CPU has and many cuts meet
// every kind of document.
bool checkedInPieces(const std::string& document) {
  constexpr JsonScanner scanners[] = {JsonScanner::avx512, JsonScanner::avx2, JsonScanner::sse2, JsonScanner::portable};
  JsonCheck check(scanners[document.size() % 4]);
  const std::size_t size = 1 + document.size() % 67;
  for (std::size_t at = 0; at < document.size(); at += size) check.feed(std::string_view(document).substr(at, size));
  return check.finish();
}

void compare(const std::string& document, Tally* tally) {
  const bool reference = referenceValidJson(document);
  (reference ? tally->valid : tally->invalid)++;
  if (validJson(document) != reference && ++tally->disagreements <= 10) {
    ADD_FAILURE() << "validJson says " << !reference << ", the reference " << reference << " for "
                  << ::testing::PrintToString(document);
  }
  if (checkedInPieces(document) != reference && ++tally->disagreements <= 10) {
    ADD_FAILURE() << "fed in pieces of " << 1 + document.size() % 67 << ", the check says " << !reference
                  << ", the reference " << reference << " for " << ::testing::PrintToString(document);
  }
}

TEST(JsonDifferentialTest, AgreesWithTheReferenceOnGeneratedDocuments) {
  DocumentMaker maker(20'240'601);
  Tally tally;
  for (int i = 0; i < 60'000; ++i) {
    std::string document = maker.document();
    compare(document, &tally);
    compare(maker.broken(std::move(document)), &tally);
  }
  EXPECT_EQ(tally.disagreements, 0);
  // Both verdicts must be common, or the comparison says little.
  EXPECT_GT(tally.valid, 40'000);
  EXPECT_GT(tally.invalid, 30'000);
}

TEST(JsonDifferentialTest, AgreesWithTheReferenceAroundTheNestingLimit) {
  DocumentMaker maker(7);
  Tally tally;
  for (int depth = maxJsonDepth - 8; depth <= maxJsonDepth + 3; ++depth) {
    for (int i = 0; i < 4; ++i) {
      std::string document = maker.nested(depth);
      compare(document, &tally);
      compare(maker.broken(std::move(document)), &tally);
    }
  }
  EXPECT_EQ(tally.disagreements, 0);
  EXPECT_GT(tally.valid, 10);
  EXPECT_GT(tally.invalid, 10);
}

}  // namespace
}  // namespace vorbelune
