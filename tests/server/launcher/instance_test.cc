// The probe that tells a running launcher of this build from anything else on the
// fixed port, and the idle shutdown, with the core run in this process.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <future>

#include "server/launcher/instance_probe.h"
#include "server/launcher/run.h"
#include "support/faulty_platform.h"
#include "support/http_client.h"
#include "support/in_process_run.h"
#include "support/launcher.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// A status of 500 with the right body still counts, while a capital letter, a trailing newline or
// 56 extra bytes after the right nine do not: the whole body decides, not its beginning.
TEST(InstanceProbeTest, ComparesTheFirstBytesOfTheAnswerWhateverTheStatus) {
  struct Case {
    int status;
    std::string body;
    bool expected;
  } cases[] = {
      {200, "vorbelune", true},
      {500, "vorbelune", true},
      {200, "Vorbelune", false},
      {200, "vorbelune\n", false},
      {200, "vorbelune" + std::string(56, 'x'), false},
      {200, "", false},
  };
  for (const Case& c : cases) {
    TestServer peer([&c](Reply& reply, Request&) {
      reply.sendStatus(c.status);
      reply.write(c.body);
    });
    EXPECT_EQ(existingInstance(systemPlatform(), peer.port()), c.expected) << c.status << " " << c.body;
  }
}

// Only /api/hello redirects here. A probe that stopped at the 302 would see no name in the answer;
// the relative Location leads back to this same peer, where any other path answers it.
TEST(InstanceProbeTest, FollowsLoopbackRedirects) {
  TestServer peer([](Reply& reply, Request& request) {
    if (request.path() == "/api/hello") {
      reply.setHeader("Location", "/elsewhere");
      reply.sendStatus(302);
      return;
    }
    reply.write("vorbelune");
  });
  EXPECT_TRUE(existingInstance(systemPlatform(), peer.port()));
}

// Each path, /again included, redirects to /again, so the chain has no end and the probe can
// return only by giving up.
TEST(InstanceProbeTest, GivesUpAfterTenRequests) {
  TestServer peer([](Reply& reply, Request&) {
    reply.setHeader("Location", "/again");
    reply.sendStatus(301);
  });
  EXPECT_FALSE(existingInstance(systemPlatform(), peer.port()));
}

TEST(InstanceProbeTest, AGuestThatNeverAnswersCostsTheTimeoutAndNoMore) {
  std::unique_ptr<Listener> silent;  // listens, never accepts: connections wait in the queue
  // Port 0 lets the system pick a free port.
  ASSERT_FALSE(Listener::open(0, &silent));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(existingInstance(systemPlatform(), silent->port()));
  const auto took = std::chrono::steady_clock::now() - start;
  // The kernel completes the connection by itself, so the time goes into waiting for a reply. The
  // bounds allow 100 ms either side of 1.5 s.
  EXPECT_GE(took, 1400ms);
  EXPECT_LE(took, 1600ms);
}

TEST(InstanceProbeTest, RefusedAndInvalidPortsAreFalseAtOnce) {
  std::int64_t closed_port;
  {
    // The listener goes away at the end of this block, which leaves a real port number that
    // refuses connections.
    std::unique_ptr<Listener> listener;
    ASSERT_FALSE(Listener::open(0, &listener));
    closed_port = listener->port();
  }
  // The type is 64 bits wide so that bad values arrive whole: cut to 16 bits, 70000 would become
  // the valid port 4464.
  for (std::int64_t port : {closed_port, std::int64_t{0}, std::int64_t{-1}, std::int64_t{70000}}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(existingInstance(systemPlatform(), port)) << port;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << port;
  }
}

using testing::InProcessRun;

std::string tokenOf(int port) {
  const std::string page = testing::request(port, "GET", "/").body;
  const std::size_t at = page.find("ZARN_TOKEN=\"");
  // The 12 skips ZARN_TOKEN=" itself, and the token is the 32 characters after it.
  return at == std::string::npos ? "" : page.substr(at + 12, 32);
}

TEST(IdleShutdownTest, EndsAfterTheLimitWithoutActivity) {
  // The clock starts before the run does, so start-up can only lengthen the measured time and
  // never breaks the lower bound.
  const auto start = std::chrono::steady_clock::now();
  InProcessRun run(50ms, 300ms);
  EXPECT_TRUE(run.ended(2s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LE(took, 1s);
  EXPECT_EQ(run.end(), RunEnd::silent);
}

TEST(IdleShutdownTest, ActivityKeepsItRunningAndNonMarkingRoutesDoNot) {
  InProcessRun run(50ms, 400ms);
  const std::string token = run.token();
  // Ten pings 100 ms apart cover a second, over twice the 400 ms limit, so the run survives only
  // if they count as activity.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(testing::request(run.port(), "GET", "/api/ping", {{"X-Zarn-Token", token}}).body, "ok");
  }
  EXPECT_FALSE(run.ended(0ms));
  // Neither the identity route nor refused pings count as activity.
  for (int i = 0; i < 8; ++i) {
    // Eight rounds last 800 ms, twice the limit, so the run may end midway; the replies are
    // therefore not checked.
    std::this_thread::sleep_for(100ms);
    testing::request(run.port(), "GET", "/api/hello");
    testing::request(run.port(), "GET", "/api/ping", {{"X-Zarn-Token", "wrong"}});
  }
  EXPECT_TRUE(run.ended(1s));
}

// A quit waits for the save in progress, so the file is whole before the server
// closes, and saves that come after the quit never start.
TEST(QuitTest, WaitsForTheSaveInProgressThenCloses) {
  test::FaultyPlatform slow_disk;
  slow_disk.slowSyncs = 800ms;
  // The idle limit of 180 s is far beyond this test, so only the quit can end the run.
  InProcessRun run(10s, 180s, slow_disk);
  const std::string token = tokenOf(run.port());
  const std::string document = "{\"moves\":[1,2,3]}";
  const auto start = std::chrono::steady_clock::now();
  // The request blocks until its reply, so it needs its own thread; launch::async makes it start
  // now and not at wait().
  auto saving = std::async(std::launch::async, [&] {
    return testing::request(run.port(), "POST", "/api/data", {{"X-Zarn-Token", token}}, document);
  });
  std::this_thread::sleep_for(100ms);  // the save now holds the lock, flushing
  EXPECT_EQ(testing::request(run.port(), "POST", "/api/quit", {{"X-Zarn-Token", token}}).body, "bye");
  EXPECT_TRUE(run.ended(3s));
  EXPECT_EQ(run.end(), RunEnd::quit);
  // The quit is sent after about 100 ms, so an end before 800 ms would mean that it did not wait
  // for the flush.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_EQ(testing::readFile(run.dir() / "Data" / "vorbelune.json"), document);
  saving.wait();
  // After the quit took the lock nothing is saved any more.
  EXPECT_EQ(testing::request(run.port(), "POST", "/api/data", {{"X-Zarn-Token", token}}, "{}").status, 0);
}

}  // namespace
}  // namespace vorbelune
