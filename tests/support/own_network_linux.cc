// Puts the test program in a network namespace of its own, with only its
// loopback, before any test runs, where the system lets it (as root).
//
// The launcher tests expect the real launcher to get its fixed port. Any other
// test that runs meanwhile, or ran within the last minute, may hold that port
// by chance: a client socket's local port is picked from a range that
// includes it, and a closed one waits out its TIME_WAIT there. In a namespace
// of their own nothing else can. Where the namespace can't be made, they share
// the machine's, as the tests of other programs do. The floods of the hostile
// tests are kept in theirs for the same reason the other way round: the ports
// their closed connections hold are then no other test's.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP;
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = errno;
  ::close(fd);
  if (!up) throw std::runtime_error(std::string("bringing lo up: ") + std::strerror(error));
}

class OwnNetwork : public testing::Environment {
 public:
  void SetUp() override {
    if (::unshare(CLONE_NEWNET) != 0) return;  // not allowed here: the shared namespace it is
    bringLoopbackUp();
  }
};

const testing::Environment* const ownNetwork = testing::AddGlobalTestEnvironment(new OwnNetwork);

}  // namespace
