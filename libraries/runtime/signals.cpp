// Signals that end a run early, and the named temporary files they remove.
// The handler may only use async-signal-safe calls, so the names live in
// fixed static slots, each published by its flag after the name is complete.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "cleanup.h"
#include "runtime.h"

namespace rt::detail {

namespace {

constexpr int kSlots = 64;
constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};

char slot_name[kSlots][PATH_MAX];
volatile sig_atomic_t slot_used[kSlots];
volatile sig_atomic_t past_commit = 0;

extern "C" void end_on_signal(int sig) {
  if (past_commit) return;
  for (int k = 0; k < kSlots; ++k)
    if (slot_used[k]) ::unlink(slot_name[k]);
  ::_exit(128 + sig);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEnding) sigaddset(&set, s);
  return set;
}

}  // namespace

void install_signal_handlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction act {};
  act.sa_handler = end_on_signal;
  act.sa_mask = ending_set();  // one cleanup at a time
  act.sa_flags = SA_RESTART;
  for (int s : kEnding) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &act, nullptr);
  }
}

int remember_temporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    if (slot_used[k]) continue;
    std::memcpy(slot_name[k], name.c_str(), name.size() + 1);
    slot_used[k] = 1;
    return k;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < kSlots) slot_used[slot] = 0;
}

HeldSignals::HeldSignals() {
  const sigset_t set = ending_set();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

bool HeldSignals::arrived() const {
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  // One that the run was started with blocked never reaches the handler.
  for (int s : kEnding)
    if (sigismember(&pending, s) == 1 && sigismember(&before_, s) != 1) return true;
  return false;
}

void HeldSignals::release() {
  if (!held_) return;
  held_ = false;
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void committed() { past_commit = 1; }

void new_run() { past_commit = 0; }

}  // namespace rt::detail
