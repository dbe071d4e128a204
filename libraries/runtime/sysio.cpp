// The real system calls behind rt::sys::calls().
#include "sysio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace rt::sys {

namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

Calls real() {
  return Calls{real_open, ::writev, ::fsync, ::close, ::linkat, ::link, ::rename, ::unlink};
}

Calls table = real();

}  // namespace

Calls& calls() { return table; }
void reset() { table = real(); }

}  // namespace rt::sys
