// The real program, end to end over loopback: start-up, the page, quit, the
// hand-over to a running launcher and the fallback port. Every run here tries
// the fixed port, so these tests run one at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "server/http/http_server.h"
#include "server/storage/json_check.h"
#include "support/http_client.h"
#include "support/launcher.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::LauncherRun;
namespace fs = std::filesystem;

// The expected URLs and the Host header below spell this number out, so they have to change with
// it.
constexpr int kFixedPort = 47322;

std::string tokenIn(const std::string& page) {
  std::smatch match;
  // The raw string needs the re delimiter because the pattern itself contains )" and would
  // otherwise end there. A page without a well-formed token gives "", which the callers' size
  // checks catch.
  if (!std::regex_search(page, match, std::regex(R"re(window\.ZARN_TOKEN="([0-9a-f]{32})")re"))) return "";
  return match[1];
}

TEST(LauncherTest, MissingPageIsReportedAndEndsWithStatusOne) {
  LauncherRun run(/*withPage=*/false);
  run.start();
  // Waiting for the exit first means that the error text is complete, and that a Data folder or an
  // opened browser would already show below.
  EXPECT_EQ(run.waitExit(5s), 1);
  EXPECT_EQ(run.standardError(), "The game file is missing:\n" + (run.dir() / "Vorbelune.html").string() +
                                     "\n\nPlease reinstall Vorbelune.\n");
  EXPECT_FALSE(fs::exists(run.dir() / "Data"));
  EXPECT_FALSE(run.openedUrl(0ms));
}

TEST(LauncherTest, ServesThePageWithItsTokenThenQuitsWithStatusZero) {
  LauncherRun run;
  run.start();
  // This has to be an ASSERT: on a fallback port, the requests below would go to whatever else
  // holds the fixed one.
  ASSERT_EQ(run.openedUrl(), "http://127.0.0.1:47322/");
  const auto page = testing::request(kFixedPort, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("cache-control"), "no-store");
  const std::string token = tokenIn(page.body);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(page.body.find("<script>window.ZARN_TOKEN=\"" + token + "\";</script>"), std::string::npos);
  EXPECT_EQ(page.body.find("<!--ZARN_TOKEN-->"), std::string::npos);
  // Equal bodies also mean equal tokens, so both paths and a POST with a query serve the page of
  // the same run.
  EXPECT_EQ(testing::request(kFixedPort, "GET", "/index.html").body, page.body);
  EXPECT_EQ(testing::request(kFixedPort, "POST", "/?level=3").body, page.body);
  EXPECT_TRUE(fs::is_directory(run.dir() / "Data"));

  // The ping after this has to follow at once, since the server goes on serving only briefly after
  // its answer.
  const auto bye = testing::request(kFixedPort, "POST", "/api/quit", {{"X-Zarn-Token", token}});
  EXPECT_EQ(bye.status, 200);
  EXPECT_EQ(bye.body, "bye");
  // For a moment after "bye" everything is still served.
  EXPECT_EQ(testing::request(kFixedPort, "GET", "/api/ping", {{"X-Zarn-Token", token}}).body, "ok");
  EXPECT_EQ(run.waitExit(2s), 0);
  // Status 0 is no HTTP status: nothing answers on the port any more.
  EXPECT_EQ(testing::request(kFixedPort, "GET", "/api/hello").status, 0);
}

// Run from a terminal the launcher says where the game is, how it opened and how
// it ends, and a second start says that it handed over; the token never shows.
TEST(LauncherTest, FromATerminalItSaysWhereTheGameIsAndThatASecondStartHandedOver) {
  LauncherRun first;
  first.startOnTerminal();
  ASSERT_EQ(first.openedUrl(), "http://127.0.0.1:47322/");
  const std::string opened = "Vorbelune is at http://127.0.0.1:47322/: " + (first.dir() / "browser.sh").string() +
                             ", from $BROWSER, started on it.\n"
                             "Quit from the game (its Quit button) to end Vorbelune; it also ends after three "
                             "minutes without the game.\n";
  EXPECT_EQ(first.standardOutput(2), opened);
  const std::string token = tokenIn(testing::request(kFixedPort, "GET", "/").body);
  // Without this check an empty token would reach the search at the end, and find("") matches at
  // position 0 in any text.
  ASSERT_EQ(token.size(), 32u);

  LauncherRun second;
  second.startOnTerminal();
  EXPECT_EQ(second.waitExit(8s), 0);
  // The address is the first launcher's, but the browser script is the second's own: the new start
  // opens the running game itself and then ends.
  EXPECT_EQ(second.standardOutput(2),
            "Vorbelune is at http://127.0.0.1:47322/: " + (second.dir() / "browser.sh").string() +
                ", from $BROWSER, started on it.\nVorbelune was already running: the game opens there, and this "
                "start ends.\n");

  EXPECT_EQ(testing::request(kFixedPort, "POST", "/api/quit", {{"X-Zarn-Token", token}}).body, "bye");
  EXPECT_EQ(first.waitExit(2s), 0);
  // Three lines are expected, two from the start and one for the end; asking for four leaves room
  // for an unwanted extra one to show.
  EXPECT_EQ(first.standardOutput(4, 500ms), opened + "Vorbelune ended: the game asked it to quit.\n");
  EXPECT_EQ(first.standardOutput().find(token), std::string::npos);
}

TEST(LauncherTest, WithoutATerminalItPrintsNothing) {
  LauncherRun run;
  run.start();
  ASSERT_TRUE(run.openedUrl());
  const std::string token = tokenIn(testing::request(run.port(), "GET", "/").body);
  EXPECT_EQ(testing::request(run.port(), "POST", "/api/quit", {{"X-Zarn-Token", token}}).body, "bye");
  // The output is compared only after the exit, so that it also covers whatever the launcher might
  // print while closing.
  EXPECT_EQ(run.waitExit(2s), 0);
  EXPECT_EQ(run.standardOutput(), "");
  EXPECT_EQ(run.standardError(), "");
}

TEST(LauncherTest, ASecondStartOpensTheRunningGameAndCreatesNothing) {
  LauncherRun first;
  first.start();
  ASSERT_EQ(first.openedUrl(), "http://127.0.0.1:47322/");

  LauncherRun second;
  second.start();
  EXPECT_EQ(second.waitExit(3s), 0);
  EXPECT_EQ(second.openedUrl(), "http://127.0.0.1:47322/");
  // Each run has its own folder, so a missing Data here shows that the second start handed over
  // before setting up any storage.
  EXPECT_FALSE(fs::exists(second.dir() / "Data"));
  EXPECT_FALSE(first.waitExit(0ms)) << "the first launcher keeps running";
}

TEST(LauncherTest, FixedPortHeldByAnotherProgramMeansAFreePort) {
  std::unique_ptr<Listener> listener;
  // The port has to be taken before the launcher starts, or the launcher would get it.
  ASSERT_FALSE(Listener::open(kFixedPort, &listener));
  HttpServer stranger(std::move(listener), [](Request&) {
    // The answer differs from the launcher's own in the capital V alone, so the probe must tell
    // the two apart by exact bytes.
    return RequestPlan::answering([](Reply& reply, Request&) { reply.write("Vorbelune"); });
  });
  // serve() occupies its thread until close(), so it runs beside the test; closing has to come
  // before the join, which would otherwise wait for ever.
  std::thread serving([&] { stranger.serve(); });

  LauncherRun run;
  run.start();
  const int port = run.port();
  EXPECT_NE(port, 0);
  EXPECT_NE(port, kFixedPort);
  EXPECT_EQ(testing::request(port, "GET", "/api/hello").body, "vorbelune");
  // Only the port actually listened on passes the gate.
  EXPECT_EQ(testing::request(port, "GET", "/api/hello", {{"Host", "127.0.0.1:47322"}}).status, 403);
  stranger.close();
  serving.join();
}

TEST(LauncherTest, PageIsReadAfreshAndOnlyItsFirstPlaceholderReplaced) {
  LauncherRun run;
  const std::string odd_bytes("\xff\xfe<!--ZARN_TOKEN--> \x80 <!--ZARN_TOKEN--> <!-- ZARN_TOKEN --> <!--zarn_token-->",
                              72);
  // The page is replaced before the start. Its bytes \xff, \xfe and \x80 are not valid UTF-8, so
  // any decoding on the way would change them.
  testing::writeFile(run.dir() / "Vorbelune.html", odd_bytes);
  run.start();
  const int port = run.port();
  const auto page = testing::request(port, "GET", "/");
  const std::string token = tokenIn(page.body);
  ASSERT_EQ(token.size(), 32u);
  std::string expected = odd_bytes;
  // The first placeholder starts at byte 2, after \xff\xfe, and is 17 bytes long. The rest must
  // come back byte for byte, a second identical placeholder included.
  expected.replace(2, 17, "<script>window.ZARN_TOKEN=\"" + token + "\";</script>");
  EXPECT_EQ(page.body, expected);

  // A page kept in memory would still be served after this. A missing file costs just that request
  // a 500, and the launcher goes on.
  fs::remove(run.dir() / "Vorbelune.html");
  const auto gone = testing::request(port, "GET", "/");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "Vorbelune.html introuvable\n");
  // An empty file is not a missing one: it gives 200 with an empty body and the usual content
  // type.
  testing::writeFile(run.dir() / "Vorbelune.html", "");
  const auto empty = testing::request(port, "GET", "/index.html");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.header("content-type"), "text/html; charset=utf-8");
  // Page paths match exactly: a shorter extension, capitals or a trailing slash each lead to 404.
  for (const char* path : {"/index.htm", "/INDEX.HTML", "/index.html/", "/game"}) {
    EXPECT_EQ(testing::request(port, "GET", path).body, "404 page not found\n") << path;
  }
}

TEST(LauncherTest, EachRunHasItsOwnToken) {
  std::string tokens[2];
  for (std::string& token : tokens) {
    LauncherRun run;
    run.start();
    const int port = run.port();
    token = tokenIn(testing::request(port, "GET", "/").body);
    EXPECT_EQ(tokenIn(testing::request(port, "GET", "/").body), token) << "one token per run";
    testing::request(port, "POST", "/api/quit", {{"X-Zarn-Token", token}});
    // The first run must have ended before the next begins, so that the second start serves a page
    // itself and does not hand over.
    EXPECT_EQ(run.waitExit(2s), 0);
  }
  // This also fails if neither page carried a token, since both strings would then be empty.
  EXPECT_NE(tokens[0], tokens[1]);
}

// CPU seconds the process has used so far.
double cpuSeconds(pid_t pid) {
  const std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  // The second field is the program name in parentheses, which may itself hold spaces or a ')'.
  // Reading therefore starts after the last ')' and the space behind it, at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  }
  // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Out of descriptors, the launcher neither falls over nor spins: clients wait in
// the queue and are served once descriptors are free again.
TEST(LauncherTest, RunningOutOfDescriptorsOnlyDelaysNewConnections) {
  LauncherRun run;
  run.start(/*descriptorLimit=*/48);
  const int port = run.port();
  ASSERT_NE(port, 0);
  namespace asio = boost::asio;
  asio::io_context io;
  // Declared after io, so the sockets are destroyed before the context they belong to.
  std::vector<asio::ip::tcp::socket> held;
  // Forty open connections under a limit of 48 leave eight descriptors for everything else the
  // launcher holds. Connecting succeeds even when the launcher cannot accept, because the kernel
  // completes the handshake and queues the connection.
  for (int i = 0; i < 40; ++i) {
    held.emplace_back(io).connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  std::this_thread::sleep_for(300ms);
  const double before = cpuSeconds(run.pid());
  std::this_thread::sleep_for(1s);
  // A loop retrying accept without a pause would use about a full CPU second in this one-second
  // window.
  EXPECT_LT(cpuSeconds(run.pid()) - before, 0.3) << "the accept loop spins";
  EXPECT_FALSE(run.waitExit(0ms)) << "the launcher fell over";
  // Clearing closes all the held sockets, which lets the launcher free its ends; the new request
  // is then answered without a restart.
  held.clear();
  EXPECT_EQ(testing::request(port, "GET", "/api/hello").body, "vorbelune");
}

// Requests in quick succession keep an event loop awake between them for a
// moment; once they stop, every loop sleeps again.
TEST(LauncherTest, LoopsSleepAgainAfterABurstOfRequests) {
  LauncherRun run;
  run.start();
  const int port = run.port();
  ASSERT_NE(port, 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(testing::request(port, "GET", "/api/hello").body, "vorbelune");
  // This pause lets the loops settle, so that the measured second holds only what they use once
  // the burst is over.
  std::this_thread::sleep_for(100ms);
  const double before = cpuSeconds(run.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpuSeconds(run.pid()) - before, 0.1) << "a loop goes on spinning";
}

// The real idle figures take three minutes, so this one runs only on request:
// launcher_tests --gtest_also_run_disabled_tests --gtest_filter='*RealIdle*'
TEST(LauncherTest, DISABLED_RealIdleFiguresEndASilentLauncherBetween180And190Seconds) {
  LauncherRun run;
  const auto start = std::chrono::steady_clock::now();
  run.start();
  ASSERT_NE(run.port(), 0);
  // The wait is longer than the upper bound, so a launcher that ends late still gets its time
  // measured.
  EXPECT_EQ(run.waitExit(200s), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(took, 180s);
  EXPECT_LT(took, 191s);
}

// Killed at any moment while saving, the launcher leaves either the previous
// document or the new one, whole, never a missing, cut-off or mixed save file.
TEST(LauncherTest, AKillDuringSavesNeverLeavesABrokenSaveFile) {
  // The fixed seed gives the same sequence of delays on every run, though where each kill lands in
  // a save still varies with the machine.
  std::mt19937 random(20261220);
  for (int round = 0; round < 150; ++round) {
    LauncherRun run;
    run.start();
    const int port = run.port();
    ASSERT_NE(port, 0);
    const std::string token = tokenIn(testing::request(port, "GET", "/").body);
    const auto document = [](int n) {
      // The number sets both the label and the length: document(2) has 65536 + 74 = 65610 x's.
      // Bytes of two saves mixed together thus cannot pass for either one.
      return "{\"round\":" + std::to_string(n) + ",\"pad\":\"" + std::string(64 * 1024 + n * 37, 'x') + "\"}";
    };
    // One save is confirmed before any kill, so a previous document exists in each round and a
    // missing file is always a failure.
    ASSERT_EQ(testing::request(port, "POST", "/api/data", {{"X-Zarn-Token", token}}, document(0)).body, "ok");

    std::atomic<bool> stop{false};
    std::thread saver([&] {
      // Replies are ignored because requests fail once the launcher is dead; the bound ends the
      // loop even if stop were never set.
      for (int n = 1; !stop && n < 1000; ++n) {
        testing::request(port, "POST", "/api/data", {{"X-Zarn-Token", token}}, document(n));
      }
    });
    // The delay is 0 to 29,999 microseconds, to spread the kills over different stages of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    // The kill comes before stop is set, so the saver is still sending when it strikes. The join
    // has to precede the ASSERTs: they return on failure, and destroying an unjoined thread ends
    // the whole test program.
    run.killNow();
    stop = true;
    saver.join();

    const std::string saved = testing::readFile(run.dir() / "Data" / "vorbelune.json");
    ASSERT_TRUE(validJson(saved)) << "round " << round << ": " << saved.size() << " bytes";
    ASSERT_TRUE(saved.starts_with("{\"round\":")) << "round " << round;
    // The prefix {"round": is 9 characters long, and stoi stops at the comma after the number. The
    // document is then rebuilt from that number and compared whole, whichever save it turns out to
    // be.
    const int n = std::stoi(saved.substr(9));
    ASSERT_EQ(saved, document(n)) << "round " << round;
  }
}

}  // namespace
}  // namespace vorbelune
