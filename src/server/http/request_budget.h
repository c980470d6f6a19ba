// The one budget of request bytes that the server's connections may hold in
// memory at once, headers and bodies together: what peers send can't grow the
// process past it, however many connections they open. Three uses draw on it,
// each allowed only so far, so that what one can take leaves room for the
// others: bodies leave room for headers, large headers leave room for the
// small ones every request begins with.
#pragma once

#include <atomic>
#include <cstddef>

namespace vorbelune {

class RequestBudget {
 public:
  enum class Use {
    smallHeader,  // a request's first bytes: a browser's whole header fits
    largeHeader,  // a header grown past that
    body,
  };

  // `total` bytes; bodies may take all but `headerRoom`, large headers all but
  // `smallHeaderRoom`.
  RequestBudget(std::size_t total, std::size_t headerRoom, std::size_t smallHeaderRoom);

  // Takes `bytes` for `use`; false, and nothing taken, when that would spend
  // more than the use may. From any thread.
  bool take(std::size_t bytes, Use use);
  void give(std::size_t bytes);
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  // The most held at once since the last call.
  std::size_t takePeak() { return peak_.exchange(held(), std::memory_order_relaxed); }

 private:
  std::size_t ceiling(Use use) const;

  const std::size_t total_;
  const std::size_t headerRoom_;
  const std::size_t smallHeaderRoom_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_{0};
};

// What one connection holds of the budget, kept equal to what it has
// allocated for requests: charged before a buffer grows, given back as it
// shrinks or the connection ends.
class BudgetShare {
 public:
  explicit BudgetShare(RequestBudget& budget) : budget_(budget) {}
  ~BudgetShare() { budget_.give(held_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  // Brings the share from what it holds to `bytes`: a rise is taken for `use`
  // (false, and nothing changed, when the budget refuses it), a fall given back.
  bool holdExactly(std::size_t bytes, RequestBudget::Use use);
  std::size_t held() const { return held_; }

 private:
  RequestBudget& budget_;
  std::size_t held_ = 0;
};

}  // namespace vorbelune
