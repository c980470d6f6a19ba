// A connection's share of the server's budget for buffered request bytes:
// what its buffer, its request's copy of the header and its body hold, raised
// before a read and lowered after, and the wait of a read the budget holds back.
#include "server/http/connection.h"

#include "server/http/connection_parts.h"

namespace vorbelune {
using namespace connection_parts;

namespace {

// A read held back by the budget tries again this often, and gives up after
// the longest wait.
constexpr auto budgetRetry = std::chrono::milliseconds(50);
constexpr auto longestBudgetWait = std::chrono::seconds(30);

}  // namespace

void Connection::whenBudgetAllows(Then then) {
  if (parkedSince_ == Clock::time_point{}) parkedSince_ = Clock::now();
  if (Clock::now() - parkedSince_ > longestBudgetWait) return end();
  retry_.expires_after(budgetRetry);
  retry_.async_wait(guarded([this, then = std::move(then)](beast::error_code ec) {
    inputTaken_ = false;
    if (!ec) then();
  }));
}

bool Connection::holdFor(std::size_t bufferCapacity, std::size_t bodyCapacity, Use use) {
  const std::size_t request = exchange_ ? exchange_->requestBytes : 0;
  if (!share_.holdExactly(bufferCapacity + request + bodyCapacity, use)) return false;
  if (exchange_) exchange_->bodyCapacity = bodyCapacity;
  parkedSince_ = {};
  return true;
}

void Connection::settleShare() {
  const std::size_t body = exchange_ ? exchange_->bodyCapacity : 0;
  const std::size_t request = exchange_ ? exchange_->requestBytes : 0;
  share_.holdExactly(buffer_.capacity() + request + body, Use::smallHeader);  // a fall, always allowed
}

}  // namespace vorbelune
