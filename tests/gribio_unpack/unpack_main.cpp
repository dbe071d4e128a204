// The unpacker computes in the run's flush-to-zero mode, as the programs do.
#include <gtest/gtest.h>

#include "runtime.h"

int main(int argc, char** argv) {
  rt::startup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
