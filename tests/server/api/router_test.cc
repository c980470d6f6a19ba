// The host gate, the router, the identity route and the conventions of the API
// routes, driven through the request handler without sockets.
#include <gtest/gtest.h>

#include "server/api/routes.h"
#include "server/api/server.h"

namespace vorbelune {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : record{.platform = systemPlatform(),
               .appDir = "/nonexistent",
               .dataDir = "/nonexistent/Data",
               .token = "0123456789abcdef0123456789abcdef",
               .port = 47322} {}

  Reply send(const std::string& method, const std::string& target, std::string host = "127.0.0.1:47322",
             std::vector<Request::Header> headers = {}, unsigned version = 11) {
    headers.push_back({"Host", std::move(host)});
    Request request(method, target, version, std::move(headers));
    return answerWhole(record.handler(), request);
  }

  server record;
};

TEST_F(RouterTest, GatePassesOnlyTheLoopbackAddressAndPortListenedOn) {
  for (const char* host : {"127.0.0.1:47322", "localhost:47322"}) {
    EXPECT_EQ(send("GET", "/api/hello", host).status(), 200) << host;
  }
  for (const char* host : {"127.0.0.1", "localhost", "127.0.0.1:47323", "LOCALHOST:47322", "localhost.:47322",
                           "[::1]:47322", "127.0.0.1:047322", ""}) {
    const Reply reply = send("GET", "/api//data", host);
    EXPECT_EQ(reply.status(), 403) << host;
    EXPECT_EQ(reply.body(), "forbidden\n") << host;
  }
  // An absolute-form target names the host itself.
  EXPECT_EQ(send("GET", "http://127.0.0.1:47322/api/hello", "evil.example").status(), 200);
  EXPECT_EQ(send("GET", "http://evil.example/api/hello", "127.0.0.1:47322").status(), 403);
}

TEST_F(RouterTest, IdentityRouteAnswersTheLowerCasedNameToAnyMethod) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    const Reply reply = send(method, "/api/hello");
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.body(), "vorbelune");
  }
}

TEST_F(RouterTest, RedirectsUncleanPathsWithoutRunningARoute) {
  record.last = 7;
  struct Case {
    const char* method;
    const char* target;
    const char* location;
  } cases[] = {
      {"GET", "/api//data", "/api/data"},
      {"GET", "/x/../api/ping?a=1", "/api/ping?a=1"},
      {"GET", "/./index.html", "/index.html"},
      {"POST", "/a/./b/", "/a/b/"},
      {"GET", "/../", "/"},
  };
  for (const Case& c : cases) {
    const Reply reply = send(c.method, c.target);
    EXPECT_EQ(reply.status(), 301) << c.target;
    EXPECT_EQ(reply.header("Location"), c.location) << c.target;
  }
  const Reply get = send("GET", "/a//<b>");
  EXPECT_EQ(get.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.body(), "<a href=\"/a/&lt;b&gt;\">Moved Permanently</a>.\n\n");
  EXPECT_EQ(send("HEAD", "//x").header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(send("HEAD", "//x").body(), "");
  EXPECT_EQ(send("POST", "//x").header("Content-Type"), "");
  EXPECT_EQ(send("POST", "//x").body(), "");
  EXPECT_EQ(record.last, 7);
}

TEST_F(RouterTest, StarTargetGetsAnEmpty400) {
  const Reply eleven = send("GET", "*");
  EXPECT_EQ(eleven.status(), 400);
  EXPECT_EQ(eleven.body(), "");
  EXPECT_EQ(eleven.header("Connection"), "close");
  EXPECT_EQ(send("GET", "*", "127.0.0.1:47322", {}, 10).header("Connection"), "");
}

TEST_F(RouterTest, MatchesDecodedSegmentsExactlyAndSendsTheRestToThePage) {
  for (const char* target : {"/api/data/", "/API/data", "/api/x", "/api", "/api/hello/x", "/api%2Fhello"}) {
    const Reply reply = send("GET", target);
    EXPECT_EQ(reply.status(), 404) << target;
    EXPECT_EQ(reply.body(), "404 page not found\n") << target;
  }
  // "/api/%70ing" is the ping route: it asks for the token.
  EXPECT_EQ(send("GET", "/api/%70ing").body(), "forbidden\n");
}

TEST_F(RouterTest, TokenCheckIsExactAndFirstHeaderDecides) {
  record.last = 5;
  const std::string& token = record.token;
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // One byte off at either end: every byte counts, not only the first ones.
  std::string first_off = token;
  first_off.front() = first_off.front() == '0' ? '1' : '0';
  std::string last_off = token;
  last_off.back() = last_off.back() == '0' ? '1' : '0';
  EXPECT_EQ(send("GET", "/api/ping", "127.0.0.1:47322", {{"x-zarn-token", token}}).body(), "ok");
  EXPECT_GT(record.last, 5);
  record.last = 5;
  const std::vector<std::vector<Request::Header>> refused = {
      {},
      {{"X-Zarn-Token", upper}},
      {{"X-Zarn-Token", token + "0"}},
      {{"X-Zarn-Token", token.substr(0, token.size() - 1)}},
      {{"X-Zarn-Token", first_off}},
      {{"X-Zarn-Token", last_off}},
      {{"X-Zarn-Token", "wrong"}, {"X-Zarn-Token", token}},
  };
  for (const auto& headers : refused) {
    const Reply reply = send("GET", "/api/ping", "127.0.0.1:47322", headers);
    EXPECT_EQ(reply.status(), 403);
    EXPECT_EQ(reply.body(), "forbidden\n");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(record.last, 5);
}

TEST_F(RouterTest, QuitRefusesOtherMethodsAndBadTokensAlike) {
  record.last = 5;
  for (const char* method : {"GET", "post", "PUT"}) {
    EXPECT_EQ(send(method, "/api/quit", "127.0.0.1:47322", {{"X-Zarn-Token", record.token}}).status(), 403) << method;
  }
  EXPECT_EQ(send("POST", "/api/quit", "127.0.0.1:47322", {{"X-Zarn-Token", "nope"}}).body(), "forbidden\n");
  EXPECT_EQ(record.last, 5);
}

TEST(ErrorReplyTest, ReplacesTypeDropsLengthKeepsOtherHeaders) {
  Reply reply;
  reply.setHeader("Content-Length", "99");
  reply.setHeader("Content-Type", "text/html");
  reply.setHeader("Cache-Control", "no-store");
  errorReply(reply, 500, "Vorbelune.html introuvable");
  EXPECT_EQ(reply.status(), 500);
  EXPECT_EQ(reply.header("Content-Length"), "");
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.body(), "Vorbelune.html introuvable\n");
}

}  // namespace
}  // namespace vorbelune
