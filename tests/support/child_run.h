// Runs a built program as a child process the way a batch job does: in a
// given working directory, standard input from a text, standard output and
// standard error captured, no descriptor of the test process inherited (so
// the descriptors the program opens and prints are those of a fresh process).
#pragma once

#include <string>

namespace e2e {

struct Child {
  int status = -1;  // exit status, -1 when the child did not exit normally
  long peak_kb = 0;  // the child's peak resident memory (getrusage), KiB
  std::string out, err;
};

// Where the child's standard output goes: a file (captured in Child::out), or
// a pipe whose reader has already gone, so that every write fails (EPIPE).
enum class Stdout { captured, broken_pipe };

// memory_limit > 0: the child's address space is limited to that many bytes.
Child run(const std::string& exe, const std::string& dir, const std::string& input,
          unsigned long long memory_limit = 0, Stdout stdout_to = Stdout::captured);

}  // namespace e2e
