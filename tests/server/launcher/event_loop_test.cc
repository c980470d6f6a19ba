// What serving on event loops promises: idle connections hold no thread, and
// closing the server from another thread races nothing, not even header
// deadlines and closing lingers firing at that moment (ThreadSanitizer runs
// these too).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/in_process_run.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::hasWholeReply;
using testing::RawSocket;
using Clock = std::chrono::steady_clock;

TEST(EventLoopTest, ThousandsOfIdleConnectionsHoldNoThread) {
  testing::raiseDescriptorLimit();
  testing::InProcessRun run(100ms, 60s);
  const std::string request = "GET /api/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(run.port()) + "\r\n\r\n";
  const int threads_before = testing::threadCount();
  constexpr int kIdle = 3000;
  std::vector<RawSocket> idle;
  idle.reserve(kIdle);
  for (int i = 0; i < kIdle; ++i) {
    RawSocket& socket = idle.emplace_back(run.port());
    ASSERT_TRUE(socket.sendAll(request, 1s)) << i;
    ASSERT_EQ(testing::parseResponse(socket.readUntil(2s, hasWholeReply)).body, "vorbelune") << i;
  }
  // A few threads may come and go (a worker, the sanitizers' own); a thread
  // per connection would be thousands.
  EXPECT_LT(testing::threadCount(), threads_before + 10);
  for (int i = 0; i < kIdle; i += 97) {
    ASSERT_TRUE(idle[i].sendAll(request, 1s));
    EXPECT_EQ(testing::parseResponse(idle[i].readUntil(2s, hasWholeReply)).body, "vorbelune") << i;
  }
  idle.clear();
  EXPECT_TRUE(run.quit());
}

// Clients that keep the server's timers busy: connections that send nothing
// (their header deadline fires) and refused requests (their linger runs),
// opened until `stop`.
void keepTimersBusy(int port, const std::atomic<bool>& stop) {
  std::vector<RawSocket> open;
  for (int i = 0; !stop; ++i) {
    RawSocket& socket = open.emplace_back(port);
    if (i % 2 == 0) socket.sendAll("GET / HTTP/1.1\r\n\r\n", 100ms);  // 400, then the linger
    std::this_thread::sleep_for(10ms);
  }
}

// Closes the server while `busy` clients run; serving must end at once.
void closeWhileBusy(std::chrono::milliseconds busy) {
  testing::TestServer server([](Reply& reply, Request&) { reply.write("ok"); });
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) clients.emplace_back(keepTimersBusy, server.port(), std::cref(stop));
  std::this_thread::sleep_for(busy);
  const auto start = Clock::now();
  server.http().close();
  server.join();
  EXPECT_LT(Clock::now() - start, 1s);
  stop = true;
  for (std::thread& client : clients) client.join();
}

TEST(EventLoopTest, ClosingWhileLingersRunRacesNothing) {
  std::mt19937 random(12);
  for (int round = 0; round < 20; ++round) closeWhileBusy(std::chrono::milliseconds(50 + random() % 500));
}

// The header deadline is ten seconds: after that long the silent clients'
// deadlines fire every few milliseconds, and the close comes among them.
TEST(EventLoopTest, ClosingWhileHeaderDeadlinesFireRacesNothing) { closeWhileBusy(10'300ms); }

}  // namespace
}  // namespace vorbelune
