// The system calls through which the run-time layer writes, names and
// removes its output files. Every call goes through one table so that tests
// can make a chosen call fail (a full disk, a failing fsync or rename) without
// a special file system; the program itself never changes the table.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

namespace rt::sys {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*writev)(int fd, const struct iovec* iov, int count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*linkat)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags);
  int (*link)(const char* oldpath, const char* newpath);
  int (*rename)(const char* oldpath, const char* newpath);
  int (*unlink)(const char* path);
};

// The table in use; reset() puts the real calls back.
Calls& calls();
void reset();

}  // namespace rt::sys
