// Every test begins as a process does, with the one index cache belonging to
// no unit. The cache outlives a test: left on a unit number that a later test
// (or the same test run again) opens anew, its first search with skip count 0
// would go on with the records of the file indexed before, not its own.
#include <gtest/gtest.h>

#include "search_fixture.h"

namespace {

class FreshIndexCache : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // A search on unit 0 takes the cache; no file is ever open there, so it
    // holds no record.
    searchfix::Get none(0);
    none.get(0, -1);
  }
};

// Registered before main runs; the framework owns the listener.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshIndexCache);
  return true;
}();

}  // namespace
