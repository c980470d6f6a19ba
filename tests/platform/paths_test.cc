#include <gtest/gtest.h>

#include "platform/paths.h"

namespace vorbelune {
namespace {

struct PathCase {
  PathStyle style;
  const char* input;
  const char* expected;
};

TEST(PathsTest, CleanFollowsTheLexicalRules) {
  const PathCase cases[] = {
      {PathStyle::posix, "", "."},
      {PathStyle::posix, "/", "/"},
      {PathStyle::posix, "a//b/./c/", "a/b/c"},
      {PathStyle::posix, "/a/../../b", "/b"},
      {PathStyle::posix, "../a/..", ".."},
      {PathStyle::posix, "a/b/../..", "."},
      {PathStyle::windows, "C:\\", "C:\\"},
      {PathStyle::windows, "C:/Games//Vorbelune/", "C:\\Games\\Vorbelune"},
      {PathStyle::windows, "C:\\a\\..\\..\\b", "C:\\b"},
      {PathStyle::windows, "\\\\host\\share\\x\\.\\y", "\\\\host\\share\\x\\y"},
      {PathStyle::windows, "C:", "C:."},
      {PathStyle::windows, "a\\..\\c:x", ".\\c:x"},
      {PathStyle::windows, "a/../z:/", ".\\z:"},
      {PathStyle::windows, ".\\c:", ".\\c:"},
      {PathStyle::posix, "a/../c:x", "c:x"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(cleanPath(c.style, c.input), c.expected) << c.input;
    // A clean path stays as it is.
    EXPECT_EQ(cleanPath(c.style, c.expected), c.expected) << c.expected;
  }
}

TEST(PathsTest, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath(PathStyle::posix, {"/games/", "Data"}), "/games/Data");
  EXPECT_EQ(joinPath(PathStyle::posix, {"", "a", "", "b/"}), "a/b");
  EXPECT_EQ(joinPath(PathStyle::posix, {"", ""}), "");
  EXPECT_EQ(joinPath(PathStyle::windows, {"C:\\Users\\Home User\\AppData\\Local", "Vorbelune", "Navigateur"}),
            "C:\\Users\\Home User\\AppData\\Local\\Vorbelune\\Navigateur");
  EXPECT_EQ(joinPath(PathStyle::windows, {"C:\\", "Vorbelune.html"}), "C:\\Vorbelune.html");
}

TEST(PathsTest, DirectoryOfKeepsRootsAndGivesDotForBareNames) {
  const PathCase cases[] = {
      {PathStyle::posix, "Vorbelune", "."},
      {PathStyle::posix, "/Vorbelune", "/"},
      {PathStyle::posix, "/opt/games//vorbelune", "/opt/games"},
      {PathStyle::windows, "Vorbelune.exe", "."},
      {PathStyle::windows, "C:\\Vorbelune.exe", "C:\\"},
      {PathStyle::windows, "C:\\Program Files\\Vorbelune\\Vorbelune.exe", "C:\\Program Files\\Vorbelune"},
      {PathStyle::windows, "\\\\host\\share\\Vorbelune.exe", "\\\\host\\share\\"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(directoryOf(c.style, c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace vorbelune
