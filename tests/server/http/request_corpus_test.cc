// A strict HTTP/1.1 parser's own request cases, replayed against the server:
// each case's bytes on one connection must come out as the same messages the
// strict parser sees, no more and no fewer. The cases live outside the
// project (../shared/data/http-requests/cases.json, see its "source"), with
// Host headers and targets already rewritten for this server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "support/http_client.h"
#include "support/json_value.h"
#include "support/launcher.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::JsonValue;

// The statuses of the replies in `received`, interim 100s left out.
std::vector<int> statusesIn(std::string_view received) {
  std::vector<int> statuses;
  while (received.starts_with("HTTP/1.1 ")) {
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end == std::string_view::npos) break;
    const auto head = testing::parseResponse(received.substr(0, head_end + 4));
    const std::string length = head.header("content-length");
    received.remove_prefix(head_end + 4 + (length.empty() ? 0 : std::stoul(length)));
    if (head.status != 100) statuses.push_back(head.status);
  }
  return statuses;
}

// Where the server's own table of replies decides otherwise than the strict
// parser, on the same message: the statuses it gives.
const std::map<std::string, std::vector<int>> kOwnAnswers = {
    // Versions other than HTTP/1.x are refused as a malformed request line.
    {"sample/no-http-version", {400}},
    {"method/source-request-with-ice", {400}},
    {"method/options-request-with-rtsp", {400}},
    {"method/announce-request-with-rtsp", {400}},
    // Any coding but a single "chunked" gets 501.
    {"transfer-encoding/post-with-chunked-as-last-transfer-encoding", {501}},
    {"transfer-encoding/post-with-chunked-as-last-transfer-encoding-multiple-headers", {501}},
    // A target may hold any byte above 0x7F (the router refuses what it
    // doesn't know); the strict parser wants UTF-8 escaped.
    {"uri/disallow-utf-8-in-uri-path-in-strict-mode", {200}},
};

// The probe with a Host header where the case has one added, else the case as it is.
const JsonValue& probeOf(const JsonValue& corpusCase) {
  for (const JsonValue& probe : corpusCase["probes"].array) {
    if (probe["optional"].string == "add-host") return probe;
  }
  return corpusCase["probes"].array.front();
}

TEST(RequestCorpusTest, EveryCaseComesOutAsTheStrictParsersMessages) {
  const std::filesystem::path folder = std::filesystem::path(VORBELUNE_SHARED_DATA_DIR) / "http-requests";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no " << folder.string();
  const auto corpus = testing::parseJson(testing::readFile(folder / "cases.json"));
  ASSERT_TRUE(corpus) << "cases.json is not JSON";

  // Served means a whole message, body included: the route reads it first.
  testing::TestServer server(
      [](Reply& reply, Request& request) {
        reply.sendStatus(request.bodyTaken() ? 200 : 400);
        reply.write("ok");
      },
      1 << 20);
  int replayed = 0;
  for (const JsonValue& corpusCase : (*corpus)["cases"].array) {
    if (!corpusCase["skip"].isNull()) continue;  // the case says why the outcome is the server's choice
    const std::string& name = corpusCase["name"].string;
    const JsonValue& strict = corpusCase["strict"];
    const auto complete = static_cast<std::size_t>(strict["complete"].number);
    const std::string& ending = strict["terminal"]["kind"].string;

    testing::RawSocket client(server.port());
    ASSERT_TRUE(client.connected());
    client.sendAll(testing::latin1Bytes(probeOf(corpusCase)["raw"].string), 2s);
    client.shutdownSend();
    const std::vector<int> statuses = statusesIn(client.readToEnd(3s));
    ++replayed;

    if (const auto own = kOwnAnswers.find(name); own != kOwnAnswers.end()) {
      EXPECT_EQ(statuses, own->second) << name;
      EXPECT_TRUE(client.ended()) << name;
      continue;
    }
    // The strict parser's messages, each served.
    ASSERT_GE(statuses.size(), complete) << name;
    for (std::size_t i = 0; i < complete; ++i) EXPECT_EQ(statuses[i], 200) << name << ", message " << i + 1;
    const std::vector<int> after(statuses.begin() + static_cast<std::ptrdiff_t>(complete), statuses.end());
    if (ending == "end") {
      EXPECT_TRUE(after.empty()) << name;
    } else if (ending == "error") {
      // Where the strict parser stops with an error, the server refuses (or,
      // after a message that closes, ignores what follows) and closes.
      EXPECT_LE(after.size(), 1u) << name;
      for (int status : after) EXPECT_GE(status, 400) << name;
    } else {
      // Incomplete, or handed over to another protocol: nothing more served.
      for (int status : after) EXPECT_NE(status, 200) << name;
    }
    EXPECT_TRUE(client.ended()) << name;
  }
  EXPECT_GT(replayed, 150);
}

}  // namespace
}  // namespace vorbelune
