// Other local processes as adversaries, against the real program: no token
// but for the slow uploads, connections by the hundred, each attack sized to
// just past the bound it tries. While it holds, the page and a ping must still
// be answered, the program must hold at most 16 threads and stay under its
// memory bound; once the attackers leave, its memory must go back to the
// system and it must still be running.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/launcher.h"
#include "support/raw_socket.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::RawSocket;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;
constexpr int kMostThreads = 16;
constexpr std::size_t kMostResident = 160 * kMiB;
constexpr std::size_t kMostResidentSlowUploads = 64 * kMiB;
constexpr std::size_t kResidentWhenIdle = 16 * kMiB;
// How long each attack is held, and how long the memory may take to go back.
constexpr auto kHold = 3s;
constexpr auto kSettle = 10s;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory and reserved address space are no measure of
// the server's own: the memory bounds, and the case that caps address space,
// are left to the plain build.
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes the scanning of megabytes of request many times
// slower, so that a ping waits past its 5 s behind the attack on this build
// only; the plain and AddressSanitizer builds hold those cases.
constexpr bool kParsingFast = false;
#else
constexpr bool kParsingFast = true;
#endif

struct Attack {
  const char* name;
  testing::Confinement confinement;
  int connections;
  // What each connection sends first, given the port and the token.
  std::function<std::string(int port, const std::string& token)> opening;
  bool neverReads = false;     // a small receive buffer, never read
  bool bytePerSecond = false;  // then one more byte a second, for ever
  std::size_t mostResident = kMostResident;
  bool parsesMegabytes = false;  // the server must scan megabytes of it to answer
};

// gtest names each case by it, and prints it so.
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

std::string host(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::string repeated(const std::string& unit, std::size_t times) {
  std::string result;
  result.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) result += unit;
  return result;
}

const Attack kAttacks[] = {
    // Refused by the host gate before the body, which never comes.
    {"UnsentBodiesAfterARefusal",
     {.descriptors = 256},
     300,
     [](int, const std::string&) {
       return std::string("GET / HTTP/1.1\r\nHost: elsewhere.example\r\nContent-Length: 1\r\n\r\n");
     }},
    {"PipelinedPagesNeverRead",
     {.descriptors = 256},
     300,
     [](int port, const std::string&) { return repeated("GET / HTTP/1.1\r\n" + host(port) + "\r\n", 200); },
     /*neverReads=*/true},
    // Each just under the header limit, never finished: 195 MB in all.
    {"LargeUnfinishedHeaders",
     {},
     200,
     [](int port, const std::string&) {
       return "GET / HTTP/1.1\r\n" + host(port) + "X-Fill: " + std::string(975'000, 'f');
     }},
    // As many again as the address space holds: allocations must fail, and
    // fail for one connection only.
    {"LargeUnfinishedHeadersPastTheAddressSpace",
     {.addressSpace = 700 * kMiB},
     700,
     [](int port, const std::string&) {
       return "GET / HTTP/1.1\r\n" + host(port) + "X-Fill: " + std::string(975'000, 'f');
     }},
    // A redirect that would repeat a megabyte of path in its header and body.
    {"LongRedirectsNeverRead",
     {},
     60,
     [](int port, const std::string&) {
       return "GET //" + std::string(1'000'000, '&') + " HTTP/1.1\r\n" + host(port) + "\r\n";
     },
     /*neverReads=*/true,
     /*bytePerSecond=*/false,
     kMostResident,
     /*parsesMegabytes=*/true},
    // Within the header's bytes, but 200,000 fields each.
    {"HeadersOfTwoHundredThousandFields",
     {},
     20,
     [](int port, const std::string&) {
       return "GET /api/hello HTTP/1.1\r\n" + host(port) + repeated("a:b\r\n", 200'000) + "\r\n";
     },
     /*neverReads=*/false,
     /*bytePerSecond=*/false,
     kMostResident,
     /*parsesMegabytes=*/true},
    // With the token: uploads that declare 20 MiB and send a byte a second.
    {"SlowUploadsWithTheToken",
     {},
     100,
     [](int port, const std::string& token) {
       return "POST /api/data HTTP/1.1\r\n" + host(port) + "X-Zarn-Token: " + token +
              "\r\nContent-Length: " + std::to_string(20 * kMiB) + "\r\n\r\n";
     },
     /*neverReads=*/false,
     /*bytePerSecond=*/true,
     kMostResidentSlowUploads},
};

// Sends what `socket` takes of `bytes` from `*sent` on, without waiting; a
// socket closed on us counts as done.
void sendSome(RawSocket& socket, const std::string& bytes, std::size_t* sent) {
  if (!socket.connected() || *sent == bytes.size()) return;
  const ssize_t wrote = ::send(socket.fd(), bytes.data() + *sent, bytes.size() - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (wrote > 0) *sent += static_cast<std::size_t>(wrote);
  if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) *sent = bytes.size();
}

// Feeds `bytes` to every socket, a little to each in turn, until all have
// taken it or `wait` has passed: a server that stops reading one holds up no
// other. `sent` holds how much of it each has taken already.
void feedAll(std::vector<RawSocket>& sockets, const std::string& bytes, std::vector<std::size_t> sent,
             std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  for (bool pending = true; pending && Clock::now() < until;) {
    std::vector<pollfd> writable;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      sendSome(sockets[i], bytes, &sent[i]);
      if (sockets[i].connected() && sent[i] < bytes.size()) writable.push_back({sockets[i].fd(), POLLOUT, 0});
    }
    pending = !writable.empty();
    if (pending) ::poll(writable.data(), writable.size(), 50);
  }
}

class AttackTest : public ::testing::TestWithParam<Attack> {};

TEST_P(AttackTest, ThePageIsServedAndTheBoundsHold) {
  const Attack& attack = GetParam();
  if (!kMemoryMeasured && attack.confinement.addressSpace > 0) GTEST_SKIP() << "the sanitizers reserve more";
  if (!kParsingFast && attack.parsesMegabytes) GTEST_SKIP() << "ThreadSanitizer scans megabytes too slowly";
  testing::LauncherRun run;
  run.start(attack.confinement);
  const int port = run.port();
  ASSERT_NE(port, 0);
  std::smatch found;
  const std::string page = testing::request(port, "GET", "/").body;
  ASSERT_TRUE(std::regex_search(page, found, std::regex("ZARN_TOKEN=\"([0-9a-f]{32})\"")));
  const std::string token = found[1];

  // Each attacker sends as soon as it is connected, as a real one would: the
  // server finds a request on it, not a silent connection it may close.
  const std::string opening = attack.opening(port, token);
  std::vector<RawSocket> attackers;
  std::vector<std::size_t> sent(attack.connections, 0);
  for (int i = 0; i < attack.connections; ++i) {
    sendSome(attackers.emplace_back(port, attack.neverReads ? 4096 : 0), opening, &sent[i]);
  }
  feedAll(attackers, opening, sent, 10s);

  int peak_threads = 0;
  std::size_t peak_resident = 0;
  int requests = 0;
  // Each request that went wrong, as what it got and when, so that a failure
  // says which way the program let its client down.
  std::vector<std::string> missed;
  const auto hold_start = Clock::now();
  const auto tried = [&](const char* what, bool answered, const testing::Response& got, Clock::time_point sent) {
    ++requests;
    if (answered) return;
    const auto since = [&](Clock::time_point at) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - hold_start).count());
    };
    missed.push_back(std::string(what) + " sent at " + since(sent) + " ms got status " + std::to_string(got.status) +
                     " with " + std::to_string(got.body.size()) + " body bytes at " + since(Clock::now()) + " ms");
  };
  for (auto next_byte = hold_start; Clock::now() < hold_start + kHold;) {
    if (attack.bytePerSecond && Clock::now() >= next_byte) {
      feedAll(attackers, " ", std::vector<std::size_t>(attackers.size(), 0), 100ms);
      next_byte += 1s;
    }
    auto sent = Clock::now();
    const auto page_reply = testing::request(port, "GET", "/");
    tried("page", page_reply.status == 200 && page_reply.body.find(token) != std::string::npos, page_reply, sent);
    sent = Clock::now();
    const auto ping_reply = testing::request(port, "GET", "/api/ping", {{"X-Zarn-Token", token}});
    tried("ping", ping_reply.body == "ok", ping_reply, sent);
    peak_threads = std::max(peak_threads, run.threads());
    peak_resident = std::max(peak_resident, run.residentBytes());
    std::this_thread::sleep_for(100ms);
  }
  attackers.clear();

  std::string report;
  for (const std::string& line : missed) report += "  " + line + "\n";
  EXPECT_TRUE(missed.empty()) << missed.size() << " of " << requests
                              << " requests not answered within 5 s while attacked:\n"
                              << report << "the program's standard error:\n"
                              << run.standardError();
  EXPECT_LE(peak_threads, kMostThreads);
  if (kMemoryMeasured) {
    EXPECT_LT(peak_resident, attack.mostResident) << peak_resident / kMiB << " MiB";
    const auto settle_until = Clock::now() + kSettle;
    while (run.residentBytes() >= kResidentWhenIdle && Clock::now() < settle_until) std::this_thread::sleep_for(100ms);
    EXPECT_LT(run.residentBytes(), kResidentWhenIdle) << "still " << run.residentBytes() / kMiB << " MiB after";
  }
  ASSERT_FALSE(run.waitExit(0ms)) << "ended with status " << run.waitExit(0ms).value_or(-1) << ": "
                                  << run.standardError();
  EXPECT_EQ(testing::request(port, "GET", "/api/ping", {{"X-Zarn-Token", token}}).body, "ok");
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttackTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorbelune
