// The row reversal and the wrap-around column on small grids, where every
// value can be named.
#include "global_grid.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(FlipRows, ReversesTheRowsOfEveryPlaneSeparately) {
  // 3 columns, 2 rows, 2 planes: value = 100 * plane + 10 * row + column.
  std::vector<float> a = {111, 112, 113, 121, 122, 123, 211, 212, 213, 221, 222, 223};
  std::vector<float> work(6, -1.0f);
  oprisk::flip_rows(a, 3, 2, work);
  EXPECT_EQ(a, (std::vector<float>{121, 122, 123, 111, 112, 113, 221, 222, 223, 211, 212, 213}));
}

TEST(FlipRows, OddRowCountKeepsTheMiddleRowAndTwiceIsIdentity) {
  std::vector<float> a = {1, 2, 3, 4, 5, 6};  // 2 columns, 3 rows
  const std::vector<float> orig = a;
  std::vector<float> work(6);
  oprisk::flip_rows(a, 2, 3, work);
  EXPECT_EQ(a, (std::vector<float>{5, 6, 3, 4, 1, 2}));
  oprisk::flip_rows(a, 2, 3, work);
  EXPECT_EQ(a, orig);
}

TEST(CyclicColumn, AppendsColumnOneToEveryRowOfEveryPlane) {
  // 3 columns, 2 rows, 2 planes.
  const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(oprisk::with_cyclic_column(a, 3),
            (std::vector<float>{1, 2, 3, 1, 4, 5, 6, 4, 7, 8, 9, 7, 10, 11, 12, 10}));
}

TEST(CyclicColumn, SingleColumnGridDoublesIt) {
  EXPECT_EQ(oprisk::with_cyclic_column(std::vector<float>{7, 8}, 1),
            (std::vector<float>{7, 7, 8, 8}));
}

}  // namespace
