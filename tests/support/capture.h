// Runs one step (or a whole sequence) in-process the way a program would,
// capturing what it printed and the exit status a stop would give.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime.h"
#include "test_files.h"

namespace vt {

struct Run {
  int status = 0;
  std::string out;
  std::vector<std::string> lines() const { return e2e::lines_of(out); }
};

inline std::function<void()>& body() {
  static std::function<void()> f;
  return f;
}

inline Run run(std::function<void()> f) {
  std::ostringstream os;
  rt::set_out(&os);
  body() = std::move(f);
  Run r;
  r.status = rt::run_main([] { body()(); });
  rt::set_out(nullptr);
  r.out = os.str();
  return r;
}

}  // namespace vt
