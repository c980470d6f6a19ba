// The draining and closing phases: input the connection reads only to drop,
// the rest of a body no plan took (to keep the connection) and whatever comes
// after the last reply (so that closing does not reset it), each bounded in
// time and bytes.
#include "server/http/connection.h"

#include <array>

#include "server/http/connection_parts.h"

namespace vorbelune {
using namespace connection_parts;

namespace {

// A drain must see bytes this often and be over within its whole time, as
// nginx's lingering_timeout and lingering_time bound its own.
constexpr auto drainQuiet = std::chrono::seconds(2);
constexpr auto drainTime = std::chrono::seconds(30);
// How long, and how much, a closing connection reads and drops: enough for a
// client to finish an upload the reply refused and read that reply.
constexpr auto lingerTime = std::chrono::milliseconds(500);
constexpr std::size_t lingerLimit = 16u << 20;

// What a closing connection reads into and drops; one per loop thread, as
// nothing read there is ever looked at.
char* dropRoom() {
  thread_local std::array<char, 16 * 1024> room;
  return room.data();
}
constexpr std::size_t dropRoomSize = 16 * 1024;

}  // namespace

// Reads and drops the rest of a body, up to `limit` bytes of it and within
// the drain's time; `then` learns whether it came whole.
void Connection::drain(std::size_t limit, std::function<void(bool)> then) {
  Parser& parser = exchange_->parser;
  if (const auto length = parser.content_length(); length && *length > limit) return then(false);
  enter(Phase::draining);
  auto& body = parser.get().body();
  body.kept = false;
  body.bytes.release();
  body.size = 0;
  exchange_->bodyCapacity = 0;
  settleShare();
  parser.body_limit(limit);
  exchange_->drainStart = Clock::now();
  setTimer(exchange_->drainStart + drainQuiet);
  dropBody(std::move(then));
}

void Connection::dropBody(std::function<void(bool)> then) {
  Parser& parser = exchange_->parser;
  if (parseBuffered() == Parsed::broken) return then(false);
  if (parser.is_done()) {
    cancelTimer();
    return then(true);
  }
  beast::error_code ec;
  const std::size_t want = std::min(std::max<std::size_t>(socket_.available(ec), firstReadSize), headerReadSize);
  if (!holdFor(capacityAfterPrepare(buffer_, want), 0, Use::smallHeader)) return then(false);
  const std::size_t got = socket_.read_some(buffer_.prepare(want), ec);
  buffer_.commit(got);
  if (ec == asio::error::would_block) {
    return whenReadable([this, then = std::move(then)] { dropBody(then); });
  }
  if (ec) return then(false);
  setTimer(std::min(Clock::now() + drainQuiet, exchange_->drainStart + drainTime));
  dropBody(std::move(then));
}

// Ends a connection after its last reply. Closing a socket with unread input
// makes the system send a reset, which can destroy the reply before the client
// reads it; so the rest of the input is read and dropped for a short while first.
void Connection::finish() {
  enter(Phase::closing);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  setTimer(Clock::now() + lingerTime);
  exchange_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  settleShare();
  dropInput();
}

void Connection::dropInput() {
  for (;;) {
    beast::error_code ec;
    const std::size_t got = socket_.read_some(asio::buffer(dropRoom(), dropRoomSize), ec);
    if (ec == asio::error::would_block) break;
    dropped_ += got;
    if (ec || dropped_ > lingerLimit) return end();
  }
  whenReadable([this] { dropInput(); });
}

}  // namespace vorbelune
