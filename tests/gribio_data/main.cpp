// The data step computes under flush-to-zero, as every program runs.
#include <gtest/gtest.h>

#include "runtime.h"

int main(int argc, char** argv) {
  rt::startup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
