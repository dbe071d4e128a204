// The retrieval unpacks under flush-to-zero, as every program runs.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime.h"

int main(int argc, char** argv) {
  rt::startup();
  // the file layer's lines on every opening are not what these tests look at
  static std::ostringstream progress;
  rt::set_out(&progress);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
