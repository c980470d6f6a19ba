// A connection's life: made for its socket, started, moved from phase to
// phase with the deadline each sets, and ended; between requests it starts
// its cycle again. The steps of each phase are in the files beside this one.
#include "server/http/connection.h"

#include <limits>

#include "server/http/connection_parts.h"
#include "server/http/request_checks.h"

namespace vorbelune {
using namespace connection_parts;

namespace {

Endpoint endpointOf(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  return Endpoint{address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                                  : address.to_v6().to_bytes(),
                  endpoint.port()};
}

}  // namespace

ServerState::ServerState(Planner p, std::size_t loopCount, std::size_t workerCount)
    : planner(std::move(p)),
      workers(std::make_shared<Workers>(workerCount)),
      // 64 MiB of request bytes at most, whatever peers send; bodies leave
      // 16 MiB of it to headers, and large headers 4 MiB to the small ones
      // every request starts with, such as the page's own.
      budget(64u << 20, 16u << 20, 4u << 20) {
  for (std::size_t i = 0; i < loopCount; ++i) loops.push_back(std::make_unique<EventLoop>());
}

Connection::Connection(EventLoop& loop, ServerState& state, tcp::socket socket)
    : loop_(loop),
      state_(state),
      socket_(std::move(socket)),
      timer_(loop.io()),
      retry_(loop.io()),
      share_(state.budget),
      buffer_(headerLimit + headerReadSize),
      chunkHeaderCheck_([](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
        if (chunkExtensionsTooLong(extensions)) ec = http::error::bad_chunk_extension;
      }) {}

Connection::Exchange::Exchange() = default;

void Connection::start() {
  guarded([this] {
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    socket_.set_option(tcp::no_delay(true), ignored);
    peer_ = endpointOf(socket_.remote_endpoint(ignored));
    local_ = endpointOf(socket_.local_endpoint(ignored));
    newExchange();
    enter(Phase::header);
    setTimer(Clock::now() + headerDeadline);
    exchange_->deadlineSet = true;
    readHeader();
  })();
}

void Connection::end() {
  if (ended_) return;
  const auto keep = shared_from_this();  // the loop's reference goes below
  ended_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  cancelTimer();
  retry_.cancel();
  share_.holdExactly(0, Use::smallHeader);
  loop_.forget(*this);
  --state_.open;
}

void Connection::newExchange() {
  exchange_.emplace();
  Parser& parser = exchange_->parser;
  parser.header_limit(headerLimit);
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // set by the plan
  parser.on_chunk_header(chunkHeaderCheck_);
}

// A connection may be ended to make room while it waits on its client, and
// while it serves a request that is not trusted: a client without the token
// holds no connection that the page may need.
void Connection::enter(Phase phase) {
  inputTaken_ = false;
  loop_.markBusy(*this);
  const bool waitsOnClient =
      phase == Phase::waiting || phase == Phase::header || phase == Phase::draining || phase == Phase::closing;
  const bool servesTrusted = exchange_ && exchange_->request && exchange_->plan.trusted;
  if (waitsOnClient || !servesTrusted) loop_.markEvictable(*this);
}

void Connection::setTimer(Clock::time_point at) {
  const unsigned generation = ++timerGeneration_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
    if (!ec && generation == self->timerGeneration_) self->end();
  });
}

void Connection::cancelTimer() {
  ++timerGeneration_;
  timer_.cancel();
}

void Connection::whenReadable(Then then) {
  socket_.async_wait(tcp::socket::wait_read, guarded([this, then = std::move(then)](beast::error_code ec) {
                       if (ec) return end();
                       inputTaken_ = false;
                       then();
                     }));
}

void Connection::nextRequest() {
  newExchange();
  if (buffer_.capacity() > headerReadSize) buffer_.shrink_to_fit();
  settleShare();
  // The next request is looked for once the loop has served what else was
  // ready. Under load its client has often sent it by then, and the read takes
  // it at once instead of finding nothing before the loop waits for the
  // socket: a system call less per request. A request already buffered goes
  // through the queue all the same, so that a client sending many requests at
  // once can't deepen the stack.
  asio::post(loop_.io(), guarded([this] { waitForRequest(); }));
}

}  // namespace vorbelune
