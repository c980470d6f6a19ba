#include "server/storage/json_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/reference_json.h"

namespace vorbelune {
namespace {

using namespace std::string_literals;

struct JsonCase {
  std::string document;
  bool valid;
};

constexpr JsonScanner scanners[] = {JsonScanner::avx512, JsonScanner::avx2, JsonScanner::sse2, JsonScanner::portable};

bool checkedBy(JsonScanner scanner, std::string_view document) {
  JsonCheck check(scanner);
  check.feed(document);
  return check.finish();
}

bool checkedByteByByte(std::string_view document) {
  JsonCheck check;
  for (const char c : document) check.feed(std::string_view(&c, 1));
  return check.finish();
}

// Every case is also checked inside long runs of blanks, so that it meets the
// edges of the 64-byte blocks the check reads, by every scanner this CPU has,
// and fed a byte at a time. The reference check that the differential tests
// compare against must give the same verdicts.
void expectVerdicts(const std::vector<JsonCase>& cases) {
  const std::string blanks(40, ' ');
  for (const JsonCase& c : cases) {
    EXPECT_EQ(validJson(c.document), c.valid) << "document: " << testing::PrintToString(c.document);
    EXPECT_EQ(test::referenceValidJson(c.document), c.valid) << "reference on: " << testing::PrintToString(c.document);
    EXPECT_EQ(validJson(blanks + c.document + blanks), c.valid && !c.document.empty())
        << "padded document: " << testing::PrintToString(c.document);
    for (std::size_t shift = 1; shift < 64; shift += 9) {
      EXPECT_EQ(validJson(std::string(shift, '\n') + c.document), c.valid && !c.document.empty())
          << "after " << shift << " blanks: " << testing::PrintToString(c.document);
    }
    for (const JsonScanner scanner : scanners) {
      if (!jsonScannerAvailable(scanner)) continue;
      EXPECT_EQ(checkedBy(scanner, blanks + c.document), c.valid && !c.document.empty())
          << "scanner " << static_cast<int>(scanner) << " on: " << testing::PrintToString(c.document);
    }
    EXPECT_EQ(checkedByteByByte(c.document), c.valid) << "byte by byte: " << testing::PrintToString(c.document);
  }
}

TEST(ValidJsonTest, AnyValueStandsAtTheTopWithOnlyBlanksAround) {
  expectVerdicts({
      {"{}", true},
      {"[]", true},
      {"\"\"", true},
      {"0", true},
      {"true", true},
      {"false", true},
      {"null", true},
      {" \t\r\n[1] \t\r\n", true},
      {"{ \"k\" : [ 1 , 2 ] }", true},
      {"", false},
      {" \t\r\n", false},
      {"\xEF\xBB\xBF{}", false},
      {"{}\0"s, false},
      {"\0{}"s, false},
      {"{} {}", false},
      {"1 2", false},
      {"[1],", false},
      {"\v1", false},
      {"\f1", false},
      {"1\xA0", false},
  });
}

TEST(ValidJsonTest, LiteralsAreLowerCaseAndWhole) {
  expectVerdicts({
      {"True", false},
      {"NULL", false},
      {"fALSE", false},
      {"tru", false},
      {"nul", false},
      {"truex", false},
      {"[true,false,null]", true},
      {"[nulll]", false},
      {"[t]", false},
  });
}

TEST(ValidJsonTest, NumbersFollowTheGrammar) {
  expectVerdicts({
      {"-0", true},
      {"123", true},
      {"0.5", true},
      {"-0.0", true},
      {"1e5", true},
      {"1E5", true},
      {"1e+5", true},
      {"1e-5", true},
      {"-1.5E-10", true},
      {"123456789012345678901234567890", true},
      {"[1,-2,3.25,4e2]", true},
      {"{\"n\":-0.125e+3}", true},
      {"+1", false},
      {"01", false},
      {"-01", false},
      {"00", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"-.5", false},
      {"1e", false},
      {"1e+", false},
      {"1.e5", false},
      {"0x10", false},
      {"NaN", false},
      {"Infinity", false},
      {"-Infinity", false},
      {"1.5.3", false},
      {"--1", false},
      {"1e5.5", false},
      {"[01]", false},
      {"[1.]", false},
      {"[-]", false},
      {"1E", false},
  });
}

TEST(ValidJsonTest, StringsTakeTheShortEscapesAndFourHexDigits) {
  expectVerdicts({
      {R"("\"\\\/\b\f\n\r\t")", true},
      {R"("\u00e9\uABCD\uabcd\u0000")", true},
      {R"("\ud800")", true},       // a lone surrogate is accepted
      {"\"\xff\xfe\xc3\"", true},  // so is text that is not UTF-8
      {"\"caf\xc3\xa9 \x7f\"", true},
      {"\"abc", false},
      {"\"", false},
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {R"("\U0041")", false},
      {R"("\)", false},
      {"\"a\x01z\"", false},
      {"\"\t\"", false},
      {"\"\n\"", false},
      {"\"\x1f\"", false},
      {"'a'", false},
      {"\"\\\"", false},
  });
}

TEST(ValidJsonTest, ContainersHoldValuesAndKeyedMembers) {
  expectVerdicts({
      {R"({"a":1,"a":2})", true},  // repeated keys are accepted
      {R"([1,[2,{"b":[]}],"x",{}])", true},
      {R"({"":{"":[[]]}})", true},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {"[,1]", false},
      {"{,}", false},
      {"[1 2]", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {"{1:2}", false},
      {"{a:1}", false},
      {R"({"a":1 "b":2})", false},
      {R"({"a"})", false},
      {"[", false},
      {"]", false},
      {"{", false},
      {"}", false},
      {"[}", false},
      {"{]", false},
      {"[1,2", false},
      {R"({"a":1)", false},
      {"/* c */1", false},
      {"1 // c", false},
      {"[1]]", false},
      {R"({"a":[}])", false},
  });
}

// Long strings and numbers are scanned many bytes at a time: a special byte at
// any offset, on either side of a block's edge, must be seen, and bytes that
// only differ from a special one by their high bit must not be taken for it.
TEST(ValidJsonTest, SpecialBytesAreFoundAtEveryOffsetOfLongRuns) {
  for (std::size_t at = 0; at < 140; ++at) {
    const std::string before(at, 'a');
    const std::string after(140 - at, 'z');
    const auto text = [&](std::string_view middle) {
      std::string quoted = "\"";
      quoted.append(before).append(middle).append(after).append("\"");
      return quoted;
    };
    EXPECT_TRUE(validJson(text(""))) << at;
    EXPECT_TRUE(validJson(text("\\n"))) << at;
    EXPECT_TRUE(validJson(text("\\u0041"))) << at;
    EXPECT_TRUE(validJson(text("\xA2\xDC\x9F\x80\xFF"))) << at;
    EXPECT_FALSE(validJson(text("\x1f"))) << at;
    EXPECT_FALSE(validJson(text("\\q"))) << at;
    EXPECT_FALSE(validJson(text("\"x"))) << at;
    // Backslashes escape each other in pairs: after five the quote is escaped,
    // after four it ends the string.
    EXPECT_TRUE(validJson(text("\\\\\\\\\\\""))) << at;
    EXPECT_FALSE(validJson(text("\\\\\\\\\""))) << at;
    EXPECT_FALSE(validJson(text("\\u12\""))) << at;

    const std::string digits = "1" + std::string(at, '5');
    EXPECT_TRUE(validJson(digits)) << at;
    EXPECT_TRUE(validJson("[-" + digits + "." + digits + "e-" + digits + "]")) << at;
    EXPECT_FALSE(validJson(digits + "x")) << at;
    EXPECT_FALSE(validJson("[" + digits + "\xB5]")) << at;
    EXPECT_FALSE(validJson("[" + digits + ".\xB5]")) << at;
  }
}

// Blocks that begin inside a container follow their brackets on a shorter path
// than those at the top: a container closed, and what may follow the outermost
// one's end, must come out the same at every offset from a block's start.
TEST(ValidJsonTest, ContainersClosedInALaterBlockMatchAtEveryOffset) {
  const std::string history = R"([[12,0,1]],[[3,2,2]],{"k":[1,{"b":[]}],"n":{}},[[195,1,0]])";
  const std::vector<std::pair<std::string, bool>> ends = {
      {"1]", true},
      {"1]]", false},
      {"1],2", false},
      {"1],[2]", false},
      {"1]],[[2]", false},
      {"1] ]", false},
      {"1]:", false},
      {"1],", false},
      {"1] [", false},
      {"1}", false},
      {"1,]", false},
      {history + "]", true},
      {history + "}]", false},
      {history + "]]", false},
      {history + "],", false},
      {"[" + history + "]]", true},
      {"{" + history + "}]", false},
      {R"({"a":[1,2]}])", true},
      {R"({"a":[1,2],"b"}])", false},
      {R"([1,"b":2]])", false},
      {"1" + std::string(70, ']'), false},
      {"1" + std::string(70, ']') + std::string(69, '['), false},
  };

  for (std::size_t at = 0; at < 140; ++at) {
    const std::string opened = "[" + std::string(at, ' ');
    for (const auto& [end, valid] : ends) {
      EXPECT_EQ(validJson(opened + end), valid) << at << " " << end;
      EXPECT_EQ(validJson("{\"k\":" + opened + end + "}"), valid) << at << " " << end;
    }
  }
}

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(std::size_t depth) {
  std::string document;
  for (std::size_t i = 0; i < depth; ++i) document += "{\"k\":";
  return document + "0" + std::string(depth, '}');
}

TEST(ValidJsonTest, NestingStopsAtTenThousandLevels) {
  for (const auto& nested : {nestedArrays, nestedObjects}) {
    EXPECT_TRUE(validJson(nested(1)));
    EXPECT_TRUE(validJson(nested(maxJsonDepth)));
    EXPECT_FALSE(validJson(nested(maxJsonDepth + 1)));
    EXPECT_TRUE(test::referenceValidJson(nested(maxJsonDepth)));
    EXPECT_FALSE(test::referenceValidJson(nested(maxJsonDepth + 1)));
  }
  // The bits of nesting levels beyond the first machine words must come back
  // right when they close: an array in an object in an array... at depth.
  std::string alternating;
  for (int i = 0; i < maxJsonDepth / 2; ++i) alternating += "[{\"k\":";
  alternating += "1";
  for (int i = 0; i < maxJsonDepth / 2; ++i) alternating += "}]";
  EXPECT_TRUE(validJson(alternating));
  EXPECT_FALSE(validJson(alternating.substr(0, alternating.size() - 2) + "]}"));
}

TEST(ValidJsonTest, AMillionOpenBracketsAreRefusedWithoutRecursion) {
  EXPECT_FALSE(validJson(std::string(1'000'000, '[')));
  EXPECT_FALSE(validJson(nestedArrays(1'000'000)));
}

}  // namespace
}  // namespace vorbelune
