// What the launcher answers to requests that other web pages make the browser
// send, and the headers that keep its replies from being framed or sniffed;
// against run() over real loopback connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/in_process_run.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::InProcessRun;

class OtherSitesTest : public ::testing::Test {
 protected:
  OtherSitesTest() : run(100ms, 60s), token(run.token()) {}
  ~OtherSitesTest() override { EXPECT_TRUE(run.quit()); }

  testing::Response send(const std::string& method, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("X-Zarn-Token", token);
    return testing::request(run.port(), method, target, headers, method == "POST" ? "{}" : "");
  }

  InProcessRun run;
  const std::string token;
};

struct RouteCase {
  const char* method;
  const char* target;
  int status;
  bool page = false;
};

constexpr RouteCase routes[] = {
    {"GET", "/", 200, true},      {"GET", "/index.html", 200, true},
    {"GET", "/api/hello", 200},   {"GET", "/api/ping", 200},
    {"GET", "/api/data", 200},    {"POST", "/api/data", 200},
    {"GET", "/missing", 404},     {"GET", "/a//b", 301},
    {"DELETE", "/api/data", 405},
};

TEST_F(OtherSitesTest, EveryReplyRefusesSniffingAndOnlyThePageRefusesFraming) {
  for (const RouteCase& route : routes) {
    const testing::Response reply = send(route.method, route.target);
    const bool page = route.page;
    EXPECT_EQ(reply.status, route.status) << route.target;
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << route.target;
    EXPECT_EQ(reply.header("content-security-policy"), page ? "frame-ancestors 'none'" : "") << route.target;
    EXPECT_EQ(reply.header("x-frame-options"), page ? "DENY" : "") << route.target;
    EXPECT_EQ(reply.header("referrer-policy"), page ? "no-referrer" : "") << route.target;
  }
  // A refusal before any route carries it too.
  EXPECT_EQ(testing::request(run.port(), "GET", "/", {{"Host", "evil.example"}}).header("x-content-type-options"),
            "nosniff");
}

// The launcher's own window opens the game with "none"; the page's own calls
// are "same-origin". What another site, even another port of 127.0.0.1 (the
// same site), makes the browser send is refused on every route, before
// anything happens.
TEST_F(OtherSitesTest, RequestsFromOtherSitesAreRefusedOnEveryRoute) {
  struct SiteCase {
    const char* value;
    bool served;
  } sites[] = {{"none", true}, {"same-origin", true}, {nullptr, true}, {"cross-site", false}, {"same-site", false}};
  for (const SiteCase& site : sites) {
    for (const RouteCase& route : routes) {
      std::vector<std::pair<std::string, std::string>> headers;
      if (site.value != nullptr) headers.emplace_back("Sec-Fetch-Site", site.value);
      const testing::Response reply = send(route.method, route.target, headers);
      const std::string context = std::string(site.value ? site.value : "(none)") + " " + route.target;
      if (site.served) {
        EXPECT_EQ(reply.status, route.status) << context;
      } else {
        EXPECT_EQ(reply.status, 403) << context;
        EXPECT_EQ(reply.body, "forbidden\n") << context;
      }
    }
  }
  // A refused quit quits nothing, and a refused save saves nothing.
  EXPECT_EQ(send("POST", "/api/data", {}).status, 200);
  EXPECT_EQ(testing::request(run.port(), "POST", "/api/data",
                             {{"X-Zarn-Token", token}, {"Sec-Fetch-Site", "cross-site"}}, "{\"stale\":1}")
                .status,
            403);
  EXPECT_EQ(send("GET", "/api/data").body, "{}");
  EXPECT_EQ(
      testing::request(run.port(), "POST", "/api/quit", {{"X-Zarn-Token", token}, {"Sec-Fetch-Site", "cross-site"}})
          .status,
      403);
  EXPECT_EQ(send("GET", "/api/ping").body, "ok");
}

}  // namespace
}  // namespace vorbelune
