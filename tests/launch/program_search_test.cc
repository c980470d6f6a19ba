#include <gtest/gtest.h>

#include <map>

#include "launch/program_search.h"

namespace vorbelune {
namespace {

using Strings = std::vector<std::string>;

TEST(ProgramSearchTest, PathSplitsAtUnquotedSemicolonsAndDropsQuotesAndEmpties) {
  const struct {
    const char* path;
    Strings entries;
  } cases[] = {
      {"", {}},
      {"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
      {";;C:\\a;;", {"C:\\a"}},
      {"\"C:\\semi;colon\";C:\\b", {"C:\\semi;colon", "C:\\b"}},
      {"C:\\\"Program Files\"\\x", {"C:\\Program Files\\x"}},
      {"\"\";C:\\a", {"C:\\a"}},
      {"\"unclosed;C:\\a", {"unclosed;C:\\a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitPathList(c.path), c.entries) << c.path;
  }
}

TEST(ProgramSearchTest, PathextIsLowerCasedDottedAndDefaulted) {
  const struct {
    const char* pathext;
    Strings extensions;
  } cases[] = {
      {"", {".com", ".exe", ".bat", ".cmd"}},
      {".COM;.EXE", {".com", ".exe"}},
      {"exe;;.Cmd;", {".exe", ".cmd"}},
      {";", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(executableExtensions(c.pathext), c.extensions) << c.pathext;
  }
}

TEST(ProgramSearchTest, OnlyDriveRootedAndUncPathsAreAbsolute) {
  EXPECT_TRUE(isAbsoluteWindowsPath("C:\\Windows"));
  EXPECT_TRUE(isAbsoluteWindowsPath("c:/Windows"));
  EXPECT_TRUE(isAbsoluteWindowsPath("\\\\host\\share"));
  EXPECT_FALSE(isAbsoluteWindowsPath("\\Windows"));
  EXPECT_FALSE(isAbsoluteWindowsPath("C:Windows"));
  EXPECT_FALSE(isAbsoluteWindowsPath("bin"));
  EXPECT_FALSE(isAbsoluteWindowsPath(""));
}

// Files by path, each with the identity of the file it names: two paths with the
// same identity are the same file.
class FakeFiles final : public ProgramFiles {
 public:
  explicit FakeFiles(std::map<std::string, int> files) : files_(std::move(files)) {}
  bool isFile(const std::string& path) override {
    asked_.push_back(path);
    return files_.contains(path);
  }
  bool sameFile(const std::string& first, const std::string& second) override {
    return files_.contains(first) && files_.contains(second) && files_.at(first) == files_.at(second);
  }
  const Strings& asked() const { return asked_; }

 private:
  std::map<std::string, int> files_;
  Strings asked_;
};

constexpr const char* notFound = "exec: \"rundll32.exe\": executable file not found in %PATH%";
// What findProgram gave: the program, or its error's text.
struct Lookup {
  std::string program;
  std::string error;
};

Lookup lookUp(const std::string& name, const SearchVariables& variables, ProgramFiles& files) {
  Lookup found;
  if (MaybeError error = findProgram(name, variables, files, &found.program)) found.error = error->text;
  return found;
}

constexpr const char* relative = "exec: \"rundll32.exe\": cannot run executable found relative to current directory";

TEST(ProgramSearchTest, FindsOnlyWhatMayBeStarted) {
  const struct {
    const char* what;
    bool noCurrentDirectory;
    const char* path;
    std::map<std::string, int> files;  // relative names lie in the current directory
    Lookup expected;
  } cases[] = {
      {"first absolute folder that has it",
       false,
       "C:\\empty;C:\\Windows\\System32;C:\\other",
       {{"C:\\Windows\\System32\\rundll32.exe", 1}, {"C:\\other\\rundll32.exe", 2}},
       {"C:\\Windows\\System32\\rundll32.exe", ""}},
      {"folder written with a trailing separator",
       false,
       "C:\\Windows\\System32\\",
       {{"C:\\Windows\\System32\\rundll32.exe", 1}},
       {"C:\\Windows\\System32\\rundll32.exe", ""}},
      {"nowhere", false, "C:\\empty", {}, {"", notFound}},
      {"no PATH at all", false, "", {}, {"", notFound}},
      {"only in the current directory", false, "C:\\empty", {{"rundll32.exe", 1}}, {"", relative}},
      {"current directory holds another file",
       false,
       "C:\\Windows",
       {{"rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
       {"", relative}},
      {"current directory is the PATH folder",
       false,
       "C:\\Windows",
       {{"rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 1}},
       {"C:\\Windows\\rundll32.exe", ""}},
      {"current directory not searched",
       true,
       "C:\\Windows",
       {{"rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
       {"C:\\Windows\\rundll32.exe", ""}},
      {"relative PATH folder only", true, "bin", {{"bin\\rundll32.exe", 1}}, {"", relative}},
      {"relative PATH folder, then another file",
       true,
       "bin;C:\\Windows",
       {{"bin\\rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
       {"", relative}},
      {"relative PATH folder, then the same file",
       true,
       "bin;C:\\Windows",
       {{"bin\\rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 1}},
       {"C:\\Windows\\rundll32.exe", ""}},
      {"PATHEXT variant when the bare name is missing",
       false,
       "C:\\Windows",
       {{"C:\\Windows\\rundll32.exe.exe", 1}},
       {"C:\\Windows\\rundll32.exe.exe", ""}},
  };
  for (const auto& c : cases) {
    FakeFiles files(c.files);
    const Lookup found =
        lookUp("rundll32.exe", {.noCurrentDirectory = c.noCurrentDirectory, .path = c.path, .pathext = ""}, files);
    EXPECT_EQ(found.program, c.expected.program) << c.what;
    EXPECT_EQ(found.error, c.expected.error) << c.what;
  }
}

TEST(ProgramSearchTest, TriesTheNameAsItIsThenEachExtensionInEachFolder) {
  FakeFiles files({});
  lookUp("tool", {.noCurrentDirectory = false, .path = "C:\\a;C:\\b", .pathext = ".EXE;cmd"}, files);
  EXPECT_EQ(files.asked(), (Strings{"tool", "tool.exe", "tool.cmd", "C:\\a\\tool", "C:\\a\\tool.exe", "C:\\a\\tool.cmd",
                                    "C:\\b\\tool", "C:\\b\\tool.exe", "C:\\b\\tool.cmd"}));
}

TEST(ProgramSearchTest, ANameWithAFolderIsUsedAsNamed) {
  for (const char* name : {"C:\\Edge\\msedge.exe", "Edge\\msedge.exe", "Edge/msedge.exe", "C:msedge.exe"}) {
    FakeFiles files({});
    const Lookup found = lookUp(name, {.noCurrentDirectory = false, .path = "C:\\Windows", .pathext = ""}, files);
    EXPECT_EQ(found.program, name);
    EXPECT_EQ(found.error, "");
    EXPECT_TRUE(files.asked().empty()) << name;
  }
}

}  // namespace
}  // namespace vorbelune
