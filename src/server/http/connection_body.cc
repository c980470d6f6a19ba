// The body phase: the body a plan takes, read whole on the loop within the
// plan's limit, grown with what arrives and fed to the plan's check piece by
// piece; a body no plan takes is left to be dropped after the reply.
#include "server/http/connection.h"

#include <boost/beast/http/error.hpp>

#include "server/http/connection_parts.h"
#include "server/http/request_checks.h"

namespace vorbelune {
using namespace connection_parts;

namespace {

// The most one read takes in for a body; each read takes only what has
// arrived, so a slow body's reads stay small.
constexpr std::size_t bodyReadSize = 1 << 20;
// A body no plan took is read and dropped up to this much to keep the
// connection; beyond it the connection closes after the reply.
constexpr std::size_t drainLimit = 256 * 1024;

}  // namespace

// The body is read only for a plan that takes one, and only when its
// declared length is within the plan's limit; any other answer goes out
// without it.
void Connection::readBody() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  if (parser.is_done()) return answer();
  const auto length = parser.content_length();
  if (exchange.plan.bodyLimit == 0) {
    exchange.refused = true;
    exchange.drainable = drainLimit;
    exchange.request->setBody(GrowingBytes(), false);
    return answer();
  }
  if (length && *length > exchange.plan.bodyLimit) {
    exchange.refused = true;  // the rest of a longer body is not read
    exchange.request->setBody(GrowingBytes(), false);
    return answer();
  }
  auto& body = parser.get().body();
  body.most = length ? static_cast<std::size_t>(*length) : exchange.plan.bodyLimit + 1;
  parser.body_limit(exchange.plan.bodyLimit);
  enter(Phase::body);
  if (exchange.expectsContinue) {
    exchange.continueSent = true;
    return sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this] {
      enter(Phase::body);
      receiveBody();
    });
  }
  receiveBody();
}

// Shows the plan's check what has arrived since it last looked. Once it
// refuses, nothing more of the body is kept. False when the reading stops
// there: a body of known length is answered at once and its rest dropped
// after the reply, where a chunked one is read on to its end (or past the
// limit), which alone tells what its reply is to say of the connection.
bool Connection::checkArrived() {
  Exchange& exchange = *exchange_;
  auto& body = exchange.parser.get().body();
  if (!exchange.plan.bodyCheck || !body.kept || body.size == exchange.checked) return true;
  const bool taken = exchange.plan.bodyCheck(body.since(exchange.checked));
  exchange.checked = body.size;
  if (taken) return true;
  exchange.refused = true;
  body.kept = false;
  body.bytes.release();
  body.size = 0;
  exchange.bodyCapacity = 0;
  settleShare();
  if (exchange.parser.chunked()) return true;
  exchange.drainable = static_cast<std::size_t>(*exchange.parser.content_length());
  return false;
}

// Parses what is buffered of the body; false on a body that is malformed,
// over its limit or framed by over-long lines.
Connection::Parsed Connection::parseBuffered() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  while (buffer_.size() > 0 && !parser.is_done()) {
    auto& body = parser.get().body();
    if (body.kept && !holdFor(buffer_.capacity(), body.capacityFor(buffer_.size()), Use::body)) {
      return Parsed::starved;
    }
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser.put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      return Parsed::broken;  // a trailer field longer than the field store holds
    }
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      const std::string_view pending = textOf(buffer_);
      if (chunkFramingTooLong(pending, headerLimit) || unbalancedChunkQuote(pending)) return Parsed::broken;
      break;
    }
    if (ec) return Parsed::broken;
    if (used == 0) break;
  }
  return Parsed::on;
}

// Reads the body the plan takes until it is whole, in reads sized to what has
// arrived: a body of known length straight into its place, a chunked one
// through the buffer. When the budget is spent the reading stops until there
// is room again (the client's sending then waits in its own buffers).
void Connection::receiveBody() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  const Parsed parsed = parseBuffered();
  if (parsed == Parsed::broken) return bodyRead(false);
  if (!checkArrived()) return bodyRead(false);
  if (parser.is_done()) return bodyRead(true);
  if (parsed == Parsed::starved) return whenBudgetAllows([this] { receiveBody(); });
  // Sized to what has arrived; after a read that took all the socket had,
  // the next waits for more at once, in room for a trickle.
  const bool drained = std::exchange(inputTaken_, false);
  auto& body = parser.get().body();
  beast::error_code ec;
  const std::size_t ready = drained ? 0 : socket_.available(ec);
  const std::size_t size = ready > 0 ? std::min(ready, bodyReadSize) : firstReadSize;
  std::function<void(const beast::error_code&, std::size_t, bool)> taken;
  asio::mutable_buffer into;
  if (!parser.chunked() && body.kept) {
    const auto left = *parser.content_length_remaining();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    if (!holdFor(buffer_.capacity(), body.capacityFor(want), Use::body)) {
      return whenBudgetAllows([this] { receiveBody(); });
    }
    char* room = body.room(want);
    into = asio::buffer(room, want);
    taken = [this, room](const beast::error_code& readError, std::size_t n, bool tookAll) {
      beast::error_code error = readError;
      if (!error) exchange_->parser.put(asio::const_buffer(room, n), error);
      bodyBytesRead(error, n, tookAll);
    };
  } else {
    if (!holdFor(capacityAfterPrepare(buffer_, size), exchange.bodyCapacity, Use::body)) {
      return whenBudgetAllows([this] { receiveBody(); });
    }
    into = buffer_.prepare(size);
    taken = [this](const beast::error_code& error, std::size_t n, bool tookAll) {
      buffer_.commit(n);
      bodyBytesRead(error, n, tookAll);
    };
  }
  if (ready > 0) {
    const std::size_t n = socket_.read_some(into, ec);
    if (ec != asio::error::would_block) return taken(ec, n, n >= ready);
  }
  socket_.async_read_some(into, guarded([taken, want = into.size()](beast::error_code error, std::size_t n) {
                            taken(error, n, n < want);
                          }));
}

void Connection::bodyBytesRead(const beast::error_code& ec, std::size_t n, bool tookAll) {
  if (ec) return bodyRead(false);  // the body ended early, or was malformed
  inputTaken_ = tookAll;
  if (n < trickleRead) loop_.trickled();
  receiveBody();
}

void Connection::bodyRead(bool whole) {
  Exchange& exchange = *exchange_;
  auto& body = exchange.parser.get().body();
  // A body refused early is dropped after the reply; any other that could
  // not be read whole leaves the connection unusable.
  if (!whole && !(exchange.refused && exchange.drainable > 0)) exchange.broken = true;
  const bool taken = whole && !exchange.refused;
  if (taken) body.bytes.resize(body.size);
  exchange.request->setBody(taken ? std::move(body.bytes) : GrowingBytes(), taken);
  body.bytes.release();
  body.size = 0;
  answer();
}

}  // namespace vorbelune
