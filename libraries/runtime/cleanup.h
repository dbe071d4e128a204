// What a signal that ends the run must clean up, and the one moment (the
// renames of the commit) when no signal may end it. Internal to the run-time
// layer.
//
// SIGTERM, SIGINT and SIGHUP remove every named temporary output file and end
// the process with status 128 + the signal (a signal that the process was
// started with ignored, as under nohup, stays ignored). SIGPIPE and SIGXFSZ
// are ignored, so that a closed pipe or a file-size limit makes the write
// fail and the run ends as any output failure.
#pragma once

#include <csignal>
#include <string>

namespace rt::detail {

void install_signal_handlers();

// Standard input, output or error closed at the start: held so that they
// fail as closed streams do and no output file can take their descriptors.
void hold_closed_standard_descriptors();

// A named temporary file that a signal must remove; returns its slot for
// forget_temporary. An unnamed temporary (O_TMPFILE) needs no slot.
int remember_temporary(const std::string& name);
void forget_temporary(int slot);

// SIGTERM, SIGINT and SIGHUP held for a short critical step (creating and
// remembering a temporary, the renames of the commit). arrived() tells
// whether one came before the hold; release() lets a held signal end the run
// now (its handler does not return) unless committed() was called first, in
// which case it is harmless: the run has ended in all but its exit.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  bool arrived() const;
  void release();

 private:
  sigset_t before_;
  bool held_ = true;
};
void committed();
void new_run();  // run_main: a fresh run has committed nothing

}  // namespace rt::detail
