// The public JSONTestSuite, read from the shared data folder beside the
// checkout: every y_ file accepted, every n_ file refused, and each i_ file
// (where parsers may differ) as our rules decide, pinned below. Each verdict
// holds for the whole document, for the document fed a few bytes at a time,
// and for the reference check.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/storage/json_check.h"
#include "support/reference_json.h"

namespace vorbelune {
namespace {

// Strings are taken as bytes, so no encoding question refuses one; numbers
// are checked against the grammar, never converted, so none is too large; only
// what stands outside strings (a byte order mark, the zero bytes of UTF-16)
// refuses a document.
const std::map<std::string, bool> implementationDefined = {
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", true},
    {"i_number_neg_int_huge_exp.json", true},
    {"i_number_pos_double_huge_exp.json", true},
    {"i_number_real_neg_overflow.json", true},
    {"i_number_real_pos_overflow.json", true},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", true},
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", true},
    {"i_string_UTF8_surrogate_U+D800.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_invalid_utf-8.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_iso_latin_1.json", true},
    {"i_string_lone_second_surrogate.json", true},
    {"i_string_lone_utf8_continuation_byte.json", true},
    {"i_string_not_in_unicode_range.json", true},
    {"i_string_overlong_sequence_2_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes_null.json", true},
    {"i_string_truncated-utf-8.json", true},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", true},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

bool checkedInPiecesOf(std::size_t size, std::string_view document) {
  JsonCheck check;
  for (std::size_t at = 0; at < document.size(); at += size) check.feed(document.substr(at, size));
  return check.finish();
}

TEST(JsonTestSuiteTest, AcceptsTheYesFilesRefusesTheNoFilesAndDecidesTheOthersAsPinned) {
  Platform& platform = systemPlatform();
  const std::string folder = VORBELUNE_JSON_TEST_SUITE;
  std::vector<std::string> names;
  // A checkout with nothing beside it has no suite: that is a skip, not a fault.
  PathKind kind;
  const MaybeError found = platform.pathKind(folder, &kind);
  if (found && found->kind == Error::Kind::notFound) GTEST_SKIP() << "no JSONTestSuite at " << folder;
  const MaybeError listing = platform.listDirectory(folder, &names);
  ASSERT_FALSE(listing) << "the suite belongs in " << folder << ": " << listing->text;
  std::sort(names.begin(), names.end());

  std::map<char, int> counts;
  std::vector<std::string> pinnedSeen;
  for (const std::string& name : names) {
    if (!name.ends_with(".json") || name.size() < 3 || name[1] != '_') continue;
    bool expected;
    if (name[0] == 'y' || name[0] == 'n') {
      expected = name[0] == 'y';
    } else {
      const auto pinned = implementationDefined.find(name);
      ASSERT_NE(pinned, implementationDefined.end()) << name << " has no verdict pinned";
      expected = pinned->second;
      pinnedSeen.push_back(name);
    }
    ++counts[name[0]];
    std::string document;
    const MaybeError error = platform.readFile(joinPath({folder, name}), &document);
    ASSERT_FALSE(error) << error->text;
    EXPECT_EQ(validJson(document), expected) << name;
    EXPECT_EQ(checkedInPiecesOf(3, document), expected) << name << ", three bytes at a time";
    EXPECT_EQ(test::referenceValidJson(document), expected) << name << ", reference";
  }
  // The whole suite was there, not some of it.
  EXPECT_EQ(pinnedSeen.size(), implementationDefined.size());
  EXPECT_GE(counts['y'], 95);
  EXPECT_GE(counts['n'], 188);
}

}  // namespace
}  // namespace vorbelune
