// Another account of the machine against the real program: a squatter on the
// fixed port that claims to be a launcher, and a process that asks for the page
// and its token. Tests run as root, so a child process can become another user.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/launcher.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::LauncherRun;

constexpr int fixedPort = 47322;
constexpr uid_t nobody = 65534;

// A child process running `work` as `uid` (unchanged when it is ours), which
// hands back what `work` returns through a pipe.
class ChildAs {
 public:
  ChildAs(uid_t uid, const std::function<std::string(int ready)>& work) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
      const std::string result = work(fds[1]);
      if (::write(fds[1], result.data(), result.size()) < 0) ::_exit(4);
      ::_exit(0);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~ChildAs() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  // Everything the child wrote until it ended; its own waits are bounded.
  std::string output() {
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out_, buffer, sizeof buffer)) > 0;) result.append(buffer, got);
    return result;
  }
  // One byte the child writes once it is ready.
  bool ready() {
    char byte = 0;
    return ::read(out_, &byte, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Listens on the fixed port and answers every request as a launcher would
// answer "/api/hello", until killed.
std::string squat(int ready) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(fixedPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    ::_exit(5);
  }
  if (::write(ready, "r", 1) != 1) ::_exit(4);
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    char request[4096];
    if (::read(client, request, sizeof request) > 0) {
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvorbelune";
      // A prober that left gets nothing; the next one is served all the same.
      [[maybe_unused]] const ssize_t sent = ::write(client, reply.data(), reply.size());
    }
    ::close(client);
  }
}

// One whose owner the system can't be asked about (netlink refused, as in a
// sandbox) is not handed over to either, ours though it is.
TEST(OtherUsersTest, OnlyASquatterOfOurOwnUserIsHandedOver) {
  struct Case {
    uid_t uid;
    bool withoutNetlink;
    bool handedOver;
  } cases[] = {{nobody, false, false}, {::geteuid(), false, true}, {::geteuid(), true, false}};
  for (const Case& c : cases) {
    ChildAs squatter(c.uid, squat);
    ASSERT_TRUE(squatter.ready()) << c.uid << " " << c.withoutNetlink;
    LauncherRun run;
    run.start(testing::Confinement{.withoutNetlink = c.withoutNetlink});
    if (c.handedOver) {
      EXPECT_EQ(run.waitExit(3s), 0) << c.uid << " " << c.withoutNetlink;
      EXPECT_EQ(run.openedUrl(), "http://127.0.0.1:47322/");
    } else {
      const int port = run.port();
      EXPECT_NE(port, 0);
      EXPECT_NE(port, fixedPort);
      EXPECT_FALSE(run.waitExit(0ms)) << "serves on a port of its own";
      // Without netlink no client can be named either: the page goes to no one.
      const auto page = testing::request(port, "GET", "/");
      EXPECT_EQ(page.status, c.withoutNetlink ? 403 : 200);
      EXPECT_EQ(page.body.find("window.ZARN_TOKEN=") != std::string::npos, !c.withoutNetlink);
      EXPECT_EQ(testing::request(port, "GET", "/api/hello").body, "vorbelune");
    }
  }
}

// One GET of `target` on the fixed port by a process running as `uid`.
testing::Response getAs(uid_t uid, const char* target) {
  ChildAs client(uid, [&](int) {
    return testing::rawExchange(
        fixedPort, std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:47322\r\nConnection: close\r\n\r\n");
  });
  return testing::parseResponse(client.output());
}

struct PageCase {
  uid_t uid;
  const char* target;
  int status;
  bool token;
};

void expectPages(const std::vector<PageCase>& cases) {
  for (const PageCase& c : cases) {
    const testing::Response reply = getAs(c.uid, c.target);
    EXPECT_EQ(reply.status, c.status) << c.uid << " " << c.target;
    EXPECT_EQ(reply.body.find("ZARN_TOKEN=") != std::string::npos, c.token) << c.uid << " " << c.target;
    if (c.status == 403) {
      EXPECT_TRUE(reply.body == "forbidden\n") << c.uid << " " << c.target;  // not the whole page on failure
    }
  }
}

// The page carries the token: another account gets a refusal and nothing else,
// though "/api/hello" still tells it that a launcher is there.
TEST(OtherUsersTest, ThePageGoesToOurOwnUserOnly) {
  LauncherRun run;
  run.start();
  ASSERT_EQ(run.openedUrl(), "http://127.0.0.1:47322/");
  expectPages({
      {nobody, "/", 403, false},
      {nobody, "/index.html", 403, false},
      {nobody, "/api/hello", 200, false},
      {::geteuid(), "/", 200, true},
      {::geteuid(), "/index.html", 200, true},
  });
}

// Where the system can't be asked whose a client is (netlink sockets refused,
// as in a sandbox), no one is known to be ours: the page and its token go to
// no one, our own user included, and "/api/hello" still answers.
TEST(OtherUsersTest, ThePageGoesToNoOneWhenTheSystemCannotNameTheClient) {
  LauncherRun run;
  run.start(testing::Confinement{.withoutNetlink = true});
  ASSERT_EQ(run.openedUrl(), "http://127.0.0.1:47322/");
  expectPages({
      {nobody, "/", 403, false},
      {::geteuid(), "/", 403, false},
      {::geteuid(), "/index.html", 403, false},
      {nobody, "/api/hello", 200, false},
  });
  EXPECT_FALSE(run.waitExit(0ms)) << "still serving";
}

}  // namespace
}  // namespace vorbelune
