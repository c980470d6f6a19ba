// The page route: the token and the save written into the page, and what a
// save may hold that must not change the page around it.
#include <gtest/gtest.h>

#include "server/api/routes.h"
#include "support/faulty_platform.h"
#include "support/json_value.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::makeFolder;
using test::readFile;
using test::TempFolder;
using test::writeFile;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
const std::string tokenScript = "<script>window.ZARN_TOKEN=\"" + std::string(token) + "\";</script>";
const std::string saveOpening = "<script type=\"application/json\" id=\"zarn-data\">";

class PageRouteTest : public ::testing::Test {
 protected:
  TempFolder root;
  test::FaultyPlatform platform;
  server record = test::recordFor(platform, root / "Data", std::string(token));
  std::string saveFile = joinPath({record.dataDir, "vorbelune.json"});

  void SetUp() override {
    platform.clientOwnerIs = SocketOwner::us;
    record.appDir = root.path();
    makeFolder(record.dataDir);
  }

  Reply load(const std::string& page) {
    writeFile(root / "Vorbelune.html", page);
    Request request("GET", "/", 11, {{"Host", "127.0.0.1:47322"}});
    Reply reply;
    pageRoute(record, reply, request);
    return reply;
  }

  // The text the launcher put into the save's element, or nothing when the
  // page has no such element.
  std::optional<std::string> inlinedSave(const std::string& page) {
    const std::string body = load(page).body();
    const std::size_t start = body.find(saveOpening);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t text = start + saveOpening.size();
    return body.substr(text, body.find("</script>", text) - text);
  }
};

// Each document as the page receives it: the same JSON value, and not one
// character in it that the HTML parser would read as anything but text.
TEST_F(PageRouteTest, TheSaveGoesInEscapedAndParsesToTheSameValue) {
  const struct {
    const char* name;
    std::string document;
    std::string inlined;
  } cases[] = {
      {"kept byte for byte", " {\"b\": 1,\n \"a\": [2, \"x\"]}\r\n", " {\"b\": 1,\n \"a\": [2, \"x\"]}\r\n"},
      {"an element's end and a comment", R"({"note":"</script><script>alert(1)</script><!--","x":"-->"})",
       R"({"note":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\u003c!--","x":"--\u003e"})"},
      {"the placeholders themselves", R"(["<!--ZARN_TOKEN-->","<!--ZARN_DATA-->"])",
       R"(["\u003c!--ZARN_TOKEN--\u003e","\u003c!--ZARN_DATA--\u003e"])"},
      {"an ampersand and an escaped backslash before a <", R"({"a":"&amp; \\<"})", R"({"a":"\u0026amp; \\\u003c"})"},
      {"line and paragraph separators",
       "[\"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xe2\x80\xa6\"]",
       "[\"a\\u2028b\\u2029c\xe2\x80\xa6\"]"},
  };
  for (const auto& c : cases) {
    writeFile(saveFile, c.document);
    const std::optional<std::string> inlined = inlinedSave("<head><!--ZARN_TOKEN--><!--ZARN_DATA--></head>");
    ASSERT_TRUE(inlined) << c.name;
    EXPECT_EQ(*inlined, c.inlined) << c.name;
    EXPECT_EQ(inlined->find_first_of("<>&"), std::string::npos) << c.name;
    const auto original = testing::parseJson(c.document);
    ASSERT_TRUE(original) << c.name;
    EXPECT_EQ(testing::parseJson(*inlined), original) << c.name;
    EXPECT_EQ(readFile(saveFile), c.document) << c.name;
  }
}

TEST_F(PageRouteTest, TheWholePageWithItsTokenAndSave) {
  writeFile(saveFile, "[1]");
  const Reply reply = load("<!doctype html><head><!--ZARN_TOKEN-->\n<!--ZARN_DATA--><!--ZARN_DATA--></head>x");
  EXPECT_EQ(reply.status(), 200);
  EXPECT_EQ(reply.body(),
            "<!doctype html><head>" + tokenScript + "\n" + saveOpening + "[1]</script><!--ZARN_DATA--></head>x")
      << "only the first placeholder is replaced";
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store") << "a reload must never show an older save";
}

// A load would answer "{}" for these; the page gets the same.
TEST_F(PageRouteTest, NoSaveOrADamagedOneIsAnEmptyObject) {
  const std::string page = "<head><!--ZARN_DATA--></head>";
  EXPECT_EQ(inlinedSave(page), "{}") << "no save yet";
  for (const char* damaged : {"{\"damaged\":", "", "[1] [2]"}) {
    writeFile(saveFile, damaged);
    EXPECT_EQ(inlinedSave(page), "{}") << damaged;
    EXPECT_EQ(readFile(saveFile), damaged) << "left for the next save to replace";
  }
  platform.failReadsOf = "vorbelune.json";
  writeFile(saveFile, "[1]");
  EXPECT_EQ(inlinedSave(page), "{}") << "unreadable";
}

// A save over the limit stays out of the page, which loads it itself.
TEST_F(PageRouteTest, ASaveOverOneMebibyteIsLeftOut) {
  const std::string largest = "\"" + std::string(maxInlinedSaveBytes - 2, 'a') + "\"";
  writeFile(saveFile, largest);
  EXPECT_EQ(inlinedSave("<!--ZARN_DATA-->"), largest);
  writeFile(saveFile, "[" + std::string(maxInlinedSaveBytes - 1, ' ') + "]");
  EXPECT_EQ(load("<head><!--ZARN_TOKEN--><!--ZARN_DATA--></head>").body(), "<head>" + tokenScript + "</head>");
  // Not even read: every page load would otherwise read and check a large
  // save only to leave it out. A read would fail here, and give "{}".
  platform.failReadsOf = "vorbelune.json";
  EXPECT_EQ(load("<head><!--ZARN_TOKEN--><!--ZARN_DATA--></head>").body(), "<head>" + tokenScript + "</head>");
}

TEST_F(PageRouteTest, APageWithoutThePlaceholderIsServedAsItWas) {
  writeFile(saveFile, "[1]");
  for (const std::string& page :
       {std::string("<head><!--ZARN_TOKEN--></head>"), std::string("<!-- ZARN_DATA --><!--zarn_data--><!--ZARN_DATA"),
        std::string("\xff\0<p>", 5)}) {
    std::string expected = page;
    if (const std::size_t at = expected.find("<!--ZARN_TOKEN-->"); at != std::string::npos) {
      expected.replace(at, 17, tokenScript);
    }
    EXPECT_EQ(load(page).body(), expected);
  }
}

// The save is the player's: a client that is not of the player's own account,
// or one the system can't tell, gets neither it nor the token.
TEST_F(PageRouteTest, OnlyThePlayersOwnProcessesGetTheSave) {
  writeFile(saveFile, "[\"secret\"]");
  for (const SocketOwner owner : {SocketOwner::someoneElse, SocketOwner::unanswered}) {
    platform.clientOwnerIs = owner;
    const Reply reply = load("<!--ZARN_TOKEN--><!--ZARN_DATA-->");
    EXPECT_EQ(reply.status(), 403);
    EXPECT_EQ(reply.body(), "forbidden\n");
  }
}

}  // namespace
}  // namespace vorbelune
