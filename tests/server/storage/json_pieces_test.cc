// The check fed a document in pieces, as a body arrives: wherever the pieces
// are cut, the verdict is the whole document's, and it is there when the last
// byte is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/storage/json_check.h"
#include "support/reference_json.h"

namespace vorbelune {
namespace {

// Documents whose strings, escapes, numbers and literals cross the 64-byte
// blocks the check reads at many places, valid and not.
std::vector<std::string> documents() {
  const std::string longText(70, 'x');
  return {
      R"({"format":2,"settings":{"lang":"fr","counters":true,"size":14},"givens":")" + longText +
          R"(","history":[[[12,0,1]],[[13,1,2],[14,0,2]]],"daily":null,"rate":-12.5e-3,"best":false})",
      R"(["\u00e9\\\"\n)" + longText + R"(\ud834\udd1e",0,-0.0,1E+2,[],{},[[{"a":[true]}]],"\\"])",
      "[" + std::string(100, '7') + "." + std::string(90, '1') + "e-" + std::string(80, '3') + "]",
      R"({"a":[1,2,{"b":"c"}],"d":{"e":[]}} )",
      R"({"a":[1,2,{"b":"c"}],"d":{"e":[]}} x)",
      R"([tru,"e"])",
      R"([true,fals,null])",
      R"({"a":1,"b"})",
      R"(["\u12x4"])",
      "[" + std::string(100, '7') + "." + std::string(90, '1') + ".5]",
      R"(["a\)" + longText + "\"]",
      "\"" + longText + longText + "\\",
      "[1,2,3" + std::string(120, ' '),
  };
}

bool wholeVerdict(const std::string& document) {
  JsonCheck check;
  check.feed(document);
  return check.finish();
}

TEST(JsonPiecesTest, TwoPiecesCutAnywhereGiveTheWholeDocumentsVerdict) {
  for (const std::string& document : documents()) {
    const bool whole = wholeVerdict(document);
    for (std::size_t cut = 0; cut <= document.size(); ++cut) {
      JsonCheck check;
      check.feed(std::string_view(document).substr(0, cut));
      check.feed(std::string_view(document).substr(cut));
      EXPECT_EQ(check.finish(), whole) << "cut at " << cut << " of " << document;
    }
  }
}

TEST(JsonPiecesTest, ManySmallPiecesOfEverySizeGiveTheWholeDocumentsVerdict) {
  int valid = 0;
  for (const std::string& document : documents()) {
    const bool whole = wholeVerdict(document);
    EXPECT_EQ(whole, test::referenceValidJson(document)) << document;
    valid += whole;
    for (std::size_t size = 1; size <= 130; ++size) {
      for (std::size_t start = 0; start < std::min<std::size_t>(size, 7); ++start) {
        JsonCheck check;
        check.feed(std::string_view(document).substr(0, start));
        for (std::size_t at = start; at < document.size(); at += size) {
          check.feed(std::string_view(document).substr(at, size));
        }
        EXPECT_EQ(check.finish(), whole) << "pieces of " << size << " after " << start << " of " << document;
      }
    }
  }
  EXPECT_EQ(valid, 4);  // the first four are valid, the rest not
}

// A 1 MiB save whose verdict hangs on its last byte: every piece before it is
// taken, and that byte alone decides.
TEST(JsonPiecesTest, ADocumentThatTurnsInvalidInItsLastByteIsRefusedWhenItArrives) {
  std::string body = "{\"games\":[";
  for (int i = 0; body.size() < 1'048'576; ++i) body += "{\"id\":" + std::to_string(i) + ",\"cells\":\"0120120\"},";
  body += "0]";
  for (const auto& [last, valid] : std::vector<std::pair<char, bool>>{
           {'}', true}, {']', false}, {',', false}, {'"', false}, {'x', false}, {' ', false}}) {
    JsonCheck check;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
      ASSERT_TRUE(check.feed(std::string_view(body).substr(at, 4096))) << at;
    }
    check.feed(std::string_view(&last, 1));
    EXPECT_EQ(check.finish(), valid) << "ending " << last;
  }
}

// A piece that already shows the document invalid is refused at once, and
// so is everything after it, whatever it holds.
TEST(JsonPiecesTest, APieceThatCanBeginNoDocumentIsRefusedAtOnce) {
  JsonCheck check;
  EXPECT_TRUE(check.feed("{\"a\":"));
  EXPECT_FALSE(check.feed("[1,,2]" + std::string(100, ' ')));
  EXPECT_FALSE(check.feed("}"));
  EXPECT_FALSE(check.finish());

  JsonCheck fresh;
  EXPECT_TRUE(fresh.feed(""));
  EXPECT_FALSE(fresh.finish());  // nothing at all is no document
}

}  // namespace
}  // namespace vorbelune
