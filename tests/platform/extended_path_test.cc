#include "platform/extended_path.h"

#include <gtest/gtest.h>

namespace vorbelune {
namespace {

TEST(ExtendedPathTest, AbsolutePathsGetThePrefixAndAreCleanedFirst) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\Games\\Vorbelune\\Data", "\\\\?\\C:\\Games\\Vorbelune\\Data"},
      {"c:/Games//Vorbelune/./Data/", "\\\\?\\c:\\Games\\Vorbelune\\Data"},
      {"C:\\Games\\x\\..\\Data", "\\\\?\\C:\\Games\\Data"},
      {"C:\\", "\\\\?\\C:\\"},
      {"\\\\host\\share\\Games\\Data", "\\\\?\\UNC\\host\\share\\Games\\Data"},
      {"//host/share/a/../b", "\\\\?\\UNC\\host\\share\\b"},
      // Already extended, or a device: the system must see them as they are.
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\UNC\\host\\share", "\\\\?\\UNC\\host\\share"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extendedLengthPath(c.path), std::optional<std::string>(c.expected)) << c.path;
  }
}

TEST(ExtendedPathTest, RelativePathsAreLeftToTheSystem) {
  for (const char* path : {"Data", ".\\Data", "..\\x", "C:Data", "\\Games\\Data", "", "C:"}) {
    EXPECT_EQ(extendedLengthPath(path), std::nullopt) << path;
  }
}

TEST(ExtendedPathTest, LongPathsKeepEveryElement) {
  std::string path = "C:";
  std::string expected = "\\\\?\\C:";
  for (int i = 0; i < 40; ++i) {
    path += "\\folder-with-a-long-name-" + std::to_string(i);
    expected += "\\folder-with-a-long-name-" + std::to_string(i);
  }
  ASSERT_GT(path.size(), 1000u);
  EXPECT_EQ(extendedLengthPath(path), expected);
}

}  // namespace
}  // namespace vorbelune
