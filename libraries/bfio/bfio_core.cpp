// The core of byte-addressed file access: one call that opens a name, reads
// or writes a run of bytes at an offset (or at the current position), and
// closes, under the BFIO_* mode bits; bfnio counts in elements.
//
// Opening never creates a file that is only read: BFIO_OPENRO opens an
// existing file without write permission (never a directory); the write
// modes create a missing file with permission bits 0666 (less the umask).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "bfio.h"
#include "bfio_state.h"
#include "runtime.h"

// The name as the open uses it: its leading run of bytes other than blanks
// and control characters (a blank-padded field gives the path alone). Bytes
// 128 to 255 belong to the name, so UTF-8 paths open the file they name.
std::string bfio_state::open_name(std::string_view name) {
  std::string copy;
  copy.reserve(name.size() + 1);
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u == 127) break;
    copy.push_back(c);
  }
  return copy;
}

namespace {

int open_flags(int32_t mode) {
  if (mode & BFIO_OPENRO) return O_RDONLY;
  if (mode & BFIO_OPENWO) return O_WRONLY | O_CREAT;
  return O_RDWR | O_CREAT;
}

// A read-only open succeeds on a directory, which the opens that create
// refuse: a directory is never a file of ours (a path given in the place of
// another, for instance), so it fails the same way there too.
int refuse_directory(int fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Moves up to n bytes, retrying short transfers and interruptions; the
// number moved, or -1 when the first transfer failed.
int64_t read_all(int fd, uint8_t* p, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, p + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return done > 0 ? done : -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t write_all(int fd, const uint8_t* p, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return done > 0 ? done : -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

void null_buffer_message() {
  rt::out() << "Massive catastrophe -- datary pointer is NULL" << '\n';
}

// Shared body of bfio (elsize 1, message on a missing buffer) and bfnio.
int32_t transfer(int32_t mode, int32_t start, int32_t& newpos, int32_t elsize, int32_t count,
                 int32_t& actual, int32_t& fd, std::string_view name, std::span<uint8_t> data,
                 bool elements) {
  actual = 0;
  if ((mode & BFIO_OPENRO) && (mode & BFIO_OPENWO)) return -1;
  if ((mode & BFIO_READAT) && (mode & BFIO_WRITEAT)) return -2;

  if (mode & (BFIO_OPENRO | BFIO_OPENWO | BFIO_OPENRW)) {
    std::string path;
    try {
      path = bfio_state::open_name(name);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    rt::out().flush();
    std::fflush(stdout);
    int flags = open_flags(mode);
    fd = (flags & O_CREAT) ? ::open(path.c_str(), flags, 0666) : ::open(path.c_str(), flags);
    if (!(flags & O_CREAT)) fd = refuse_directory(fd);
  }
  if (fd < 0) return -4;

  const bool moves = mode & (BFIO_READAT | BFIO_WRITEAT);
  bool refused = false;
  if (moves) {
    const bool reading = mode & BFIO_READAT;
    if (reading && (mode & BFIO_OPENWO)) return -5;
    if (!reading && (mode & BFIO_OPENRO)) return -7;
    if (!(mode & BFIO_ATPOS) && ::lseek(fd, start, SEEK_SET) < 0) return reading ? -6 : -8;
    if (!elements && data.empty()) {
      null_buffer_message();
      return -666;
    }
    // A negative count, or one the buffer cannot hold, fails like a transfer
    // the system refuses (-1 bytes moved, status -10) rather than overrunning
    // the buffer; a close asked in the same call still happens.
    const int64_t nbytes = elements ? static_cast<int64_t>(count) * elsize : count;
    refused = nbytes < 0 || (elements && elsize <= 0) || nbytes > static_cast<int64_t>(data.size());
    int64_t moved = -1;
    if (!refused) moved = reading ? read_all(fd, data.data(), nbytes) : write_all(fd, data.data(), nbytes);
    if (elements) {
      // Bytes moved over the element size, rounded toward zero (-1 gives 0
      // for elements of more than one byte).
      actual = elsize > 0 ? static_cast<int32_t>(moved / elsize) : -1;
    } else {
      actual = static_cast<int32_t>(moved);
    }
    newpos = static_cast<int32_t>(start + moved);
  }

  if ((mode & BFIO_CLOSEFD) && ::close(fd) != 0) return -9;
  // A refused count is a failure even when the -1 it gives equals it.
  if (moves) return !refused && actual == count ? 0 : -10;
  return 0;
}

}  // namespace

int32_t bfio(int32_t mode, int32_t start, int32_t& newpos, int32_t elsize, int32_t count,
             int32_t& actual, int32_t& fd, std::string_view name, std::span<uint8_t> data) {
  return transfer(mode, start, newpos, elsize, count, actual, fd, name, data, false);
}

int32_t bfnio(int32_t mode, int32_t start, int32_t& newpos, int32_t elsize, int32_t count,
              int32_t& actual, int32_t& fd, std::string_view name, std::span<uint8_t> data) {
  return transfer(mode, start, newpos, elsize, count, actual, fd, name, data, true);
}
