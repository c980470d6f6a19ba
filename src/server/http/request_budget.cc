/*
 * Keeps one atomic count of the bytes held for all uses together and checks it against a ceiling
 * that depends on the use asking; a share passes on only the difference between its old and new
 * size.
 */
#include "server/http/request_budget.h"

namespace vorbelune {

RequestBudget::RequestBudget(std::size_t total, std::size_t headerRoom, std::size_t smallHeaderRoom)
    : total_(total), headerRoom_(headerRoom), smallHeaderRoom_(smallHeaderRoom) {}

std::size_t RequestBudget::ceiling(Use use) const {
  switch (use) {
    case Use::smallHeader: return total_;
    case Use::largeHeader: return total_ - smallHeaderRoom_;
    case Use::body: return total_ - headerRoom_;
  }
  return 0;
}

bool RequestBudget::take(std::size_t bytes, Use use) {
  const std::size_t limit = ceiling(use);
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    // Comparing with limit - bytes can't wrap, as bytes is known to fit by then. With a limit of
    // 100 and 90 held, 10 more pass and 11 are refused. A failed exchange reloads held, so this
    // check runs again.
    if (bytes > limit || held > limit - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  // Racing takes may each miss the other's rise: the peak is a hint for
  // handing memory back, not a bound.
  if (held + bytes > peak_.load(std::memory_order_relaxed)) peak_.store(held + bytes, std::memory_order_relaxed);
  return true;
}

void RequestBudget::give(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

bool BudgetShare::holdExactly(std::size_t bytes, RequestBudget::Use use) {
  if (bytes > held_) {
    // Growing from 4 to 10 bytes takes 6; a refusal returns before held_ changes, so the
    // destructor still gives back exactly what was taken.
    if (!budget_.take(bytes - held_, use)) return false;
  } else {
    budget_.give(held_ - bytes);
  }
  held_ = bytes;
  return true;
}

}  // namespace vorbelune
