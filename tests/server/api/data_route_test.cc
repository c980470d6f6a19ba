#include <gtest/gtest.h>

#include "server/api/routes.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::exists;
using test::makeFolder;
using test::readFile;
using test::TempFolder;
using test::writeFile;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";

Request requestFor(std::string method, std::optional<std::string_view> tokenHeader) {
  std::vector<Request::Header> headers = {{"Host", "127.0.0.1:47322"}};
  if (tokenHeader) headers.push_back({"X-Zarn-Token", std::string(*tokenHeader)});
  return Request(std::move(method), "/api/data", 11, std::move(headers));
}

class DataRouteTest : public ::testing::Test {
 protected:
  TempFolder root;
  server record = test::recordFor(systemPlatform(), root / "Data", std::string(token));
  std::string saveFile;

  void SetUp() override {
    makeFolder(record.dataDir);
    saveFile = joinPath({record.dataDir, "vorbelune.json"});
  }

  Planner planner() {
    return [this](Request& request) { return dataPlan(record, request); };
  }

  // The cycle of the HTTP server: the plan from the header, the body as it
  // takes it, the answer.
  Reply send(Request request, std::string_view body = "") { return answerWhole(planner(), request, body); }

  Reply send(std::string method, std::string body = "") { return send(requestFor(std::move(method), token), body); }
};

void expectErrorReply(const Reply& reply, int status, std::string_view message) {
  EXPECT_EQ(reply.status(), status);
  EXPECT_EQ(reply.body(), std::string(message) + "\n");
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(DataRouteTest, WithoutTheTokenNothingHappens) {
  writeFile(saveFile, "[1]");
  for (const std::optional<std::string_view> wrong :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>("0123456789ABCDEF0123456789ABCDEF"),
        std::optional<std::string_view>(token.substr(1))}) {
    record.last = 0;
    expectErrorReply(send(requestFor("POST", wrong), "[2]"), 403, "forbidden");
    EXPECT_EQ(record.last, 0);
  }
  EXPECT_EQ(readFile(saveFile), "[1]");
}

TEST_F(DataRouteTest, OtherMethodsAreRefusedButCountAsActivity) {
  for (const char* method : {"PUT", "HEAD", "OPTIONS", "get", "post"}) {
    record.last = 0;
    expectErrorReply(send(method, "[1]"), 405, "method");
    EXPECT_GT(record.last, 0) << method;
  }
  EXPECT_FALSE(exists(saveFile));
}

TEST_F(DataRouteTest, LoadGivesTheSavedBytesOrAnEmptyObject) {
  const auto expectLoad = [&](std::string_view body) {
    record.last = 0;
    const Reply reply = send("GET");
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.body(), body);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_GT(record.last, 0);
  };
  expectLoad("{}");  // nothing saved yet
  writeFile(saveFile, "{\"damaged\":");
  expectLoad("{}");
  EXPECT_EQ(readFile(saveFile), "{\"damaged\":");  // left for the next save to replace
  writeFile(saveFile, " {\"b\": 1,\n \"a\": [2]} ");
  expectLoad(" {\"b\": 1,\n \"a\": [2]} ");
}

TEST_F(DataRouteTest, SavesAreCheckedStoredAndLoadedBackUnchanged) {
  const struct {
    std::string body;
    bool accepted;
  } cases[] = {
      {" {\"b\": 1, \"a\": [true]}\r\n", true},
      {"42", true},
      {"\"just text\"", true},
      {"null", true},
      {"", false},
      {"{} x", false},
      {"{\"a\":1,}", false},
  };
  for (const auto& c : cases) {
    writeFile(saveFile, "\"previous\"");
    record.last = 0;
    const Reply reply = send("POST", c.body);
    EXPECT_GT(record.last, 0);
    if (c.accepted) {
      EXPECT_EQ(reply.status(), 200) << c.body;
      EXPECT_EQ(reply.body(), "ok");
      EXPECT_TRUE(reply.header("Content-Type").empty());
      EXPECT_EQ(send("GET").body(), c.body);
    } else {
      expectErrorReply(reply, 400, "bad data");
      EXPECT_EQ(readFile(saveFile), "\"previous\"") << c.body;
    }
  }
}

TEST_F(DataRouteTest, TwentyMebibytesAreTheMost) {
  const std::size_t limit = 20'971'520;
  const std::string largest = "\"" + std::string(limit - 2, 'a') + "\"";
  EXPECT_EQ(send("POST", largest).body(), "ok");
  EXPECT_EQ(readFile(saveFile), largest);

  const std::string tooLarge = "[" + std::string(limit - 1, ' ') + "]";
  expectErrorReply(send("POST", tooLarge), 400, "bad data");
  EXPECT_EQ(readFile(saveFile), largest);
}

// The server reads a body only for a plan that takes one: a request without
// the token takes none, and is answered before any byte of it arrives.
TEST_F(DataRouteTest, OnlyASaveWithTheTokenTakesABody) {
  const struct {
    const char* method;
    bool withToken;
    std::size_t bodyLimit;
  } cases[] = {
      {"POST", true, 20'971'520}, {"POST", false, 0}, {"GET", true, 0}, {"PUT", true, 0}, {"GET", false, 0},
  };
  for (const auto& c : cases) {
    Request request = requestFor(c.method, c.withToken ? std::optional<std::string_view>(token) : std::nullopt);
    record.last = 0;
    const RequestPlan plan = dataPlan(record, request);
    EXPECT_EQ(plan.bodyLimit, c.bodyLimit) << c.method << " " << c.withToken;
    EXPECT_EQ(plan.trusted, c.withToken) << c.method << ": only the page's requests keep their connection at the bound";
    EXPECT_EQ(record.last > 0, c.withToken) << c.method << ": the mark comes with the plan, before the body";
  }
}

// A body that the server could not read whole (cut off, malformed, refused
// by the check as it came) reaches the answer as not taken.
TEST_F(DataRouteTest, ABodyNotTakenIsBadData) {
  Request request = requestFor("POST", token);
  const RequestPlan plan = dataPlan(record, request);
  ASSERT_TRUE(plan.bodyCheck("[1"));
  request.setBody("", false);
  Reply reply;
  plan.answer(reply, request);
  expectErrorReply(reply, 400, "bad data");
  EXPECT_FALSE(exists(saveFile));
}

TEST_F(DataRouteTest, AStoreFailureIsAServerErrorWithItsText) {
  writeFile(root / "file", "x");
  record.dataDir = root / "file/Data";
  const Reply reply = send("POST", "[1]");
  EXPECT_EQ(reply.status(), 500);
  const std::string temporary = joinPath({record.dataDir, "vorbelune.json.tmp"});
  EXPECT_TRUE(reply.body().starts_with("open " + temporary + ": ")) << reply.body();
  EXPECT_TRUE(reply.body().ends_with("\n"));
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(send("GET").body(), "{}");
}

}  // namespace
}  // namespace vorbelune
