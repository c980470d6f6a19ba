// A plain loopback TCP connection for tests that behave unlike a polite client:
// send part of a request, stop reading, drop the connection. Every call is
// bounded by a deadline. POSIX only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorbelune::testing {

class RawSocket {
 public:
  // Connects to 127.0.0.1:`port`; connected() tells whether it worked. A
  // `receiveBuffer` (bytes) keeps the system from taking in much of a reply
  // this side does not read.
  explicit RawSocket(int port, int receiveBuffer = 0);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends all of `bytes` within `wait`; false when the peer refused them (reset,
  // closed) or the time ran out. `error()` then holds errno (ETIMEDOUT for time).
  bool sendAll(std::string_view bytes, std::chrono::milliseconds wait);

  // Reads until the peer closes, `enough` returns true for what has arrived, or
  // `wait` has passed. `ended()` tells whether the peer closed cleanly (EOF), and
  // `error()` holds errno after a reset.
  template <class Enough>
  std::string readUntil(std::chrono::milliseconds wait, Enough enough);
  std::string readToEnd(std::chrono::milliseconds wait) {
    return readUntil(wait, [](const std::string&) { return false; });
  }

  // Stops sending (a half close); reading goes on.
  void shutdownSend();
  // Closes with a reset instead of the orderly close.
  void closeWithReset();
  void close();

  bool ended() const { return ended_; }
  int error() const { return error_; }

 private:
  // One read of what is there within `wait`: bytes appended, false when nothing
  // more will come (EOF, error, time out).
  bool readSome(std::chrono::steady_clock::time_point until, std::string* into);

  int fd_ = -1;
  bool ended_ = false;
  int error_ = 0;
};

template <class Enough>
std::string RawSocket::readUntil(std::chrono::milliseconds wait, Enough enough) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::string received;
  while (!enough(received) && readSome(until, &received)) {
  }
  return received;
}

// The number of threads of this process, from /proc/self/task.
int threadCount();

// Raises this process's soft limit on open descriptors to its hard limit.
void raiseDescriptorLimit();

}  // namespace vorbelune::testing
