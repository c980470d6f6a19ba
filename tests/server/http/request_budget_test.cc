// The server's one budget of buffered request bytes: each use may spend only so
// far, so that bodies leave room for headers and large headers leave room for
// the small ones every request starts with.
#include <gtest/gtest.h>

#include "server/http/request_budget.h"

namespace vorbelune {
namespace {

using Use = RequestBudget::Use;

TEST(RequestBudgetTest, EachUseSpendsOnlyUpToItsCeiling) {
  RequestBudget budget(100, 30, 10);  // bodies up to 70, large headers up to 90, small ones to 100
  EXPECT_TRUE(budget.take(70, Use::body));
  EXPECT_FALSE(budget.take(1, Use::body)) << "bodies left no room for headers";
  EXPECT_TRUE(budget.take(20, Use::largeHeader));
  EXPECT_FALSE(budget.take(1, Use::largeHeader)) << "large headers left no room for small ones";
  EXPECT_TRUE(budget.take(10, Use::smallHeader));
  EXPECT_FALSE(budget.take(1, Use::smallHeader)) << "spent past the total";
  EXPECT_EQ(budget.held(), 100u);
  budget.give(30);
  EXPECT_FALSE(budget.take(1, Use::body)) << "still 70 held: the bodies' ceiling";
  EXPECT_TRUE(budget.take(20, Use::largeHeader));
}

TEST(RequestBudgetTest, ARefusedTakeChangesNothing) {
  RequestBudget budget(100, 0, 0);
  EXPECT_FALSE(budget.take(101, Use::body));
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_TRUE(budget.take(100, Use::body));
  EXPECT_EQ(budget.takePeak(), 100u);
  budget.give(100);
  EXPECT_EQ(budget.takePeak(), 100u) << "the peak since the last look";
  EXPECT_EQ(budget.takePeak(), 0u);
}

// A connection's share follows what it holds: rises are taken, falls given
// back, and its end gives back the rest.
TEST(RequestBudgetTest, AShareHoldsWhatItsConnectionHolds) {
  RequestBudget budget(100, 40, 0);
  {
    BudgetShare share(budget);
    EXPECT_TRUE(share.holdExactly(50, Use::body));
    EXPECT_FALSE(share.holdExactly(61, Use::body));
    EXPECT_EQ(share.held(), 50u);
    EXPECT_EQ(budget.held(), 50u);
    EXPECT_TRUE(share.holdExactly(20, Use::body));
    EXPECT_EQ(budget.held(), 20u);
    EXPECT_TRUE(share.holdExactly(90, Use::smallHeader));
  }
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace vorbelune
