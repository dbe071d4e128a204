// Sequential record files. On disk every record is
//   length (4 bytes) | data (length bytes) | length (4 bytes)
// with the length the number of data bytes as a signed 32-bit integer, in the
// file's byte order (numbers in the data follow the same order). A record
// holding the integer 39, little-endian: 04 00 00 00 27 00 00 00 04 00 00 00.
//
// A writer writes into a temporary file beside its target (see records.h);
// commit_all() (commit.cpp) gives it the target's name.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "cleanup.h"
#include "records.h"
#include "runtime.h"
#include "sysio.h"
#include "writers.h"

namespace rt {

namespace {

constexpr bool kHostLittle = std::endian::native == std::endian::little;

uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

bool needs_swap(ByteOrder order) { return (order == ByteOrder::little) != kHostLittle; }

void put_marker(uint8_t* p, uint32_t n, ByteOrder order) {
  if (needs_swap(order)) n = swap32(n);
  std::memcpy(p, &n, 4);
}

uint32_t get_marker(const uint8_t* p, ByteOrder order) {
  uint32_t n;
  std::memcpy(&n, p, 4);
  return needs_swap(order) ? swap32(n) : n;
}

constexpr size_t kChunkWords = 16384;

}  // namespace

// ---------------------------------------------------------------- writer

namespace {

// Small writes gather here; a write larger than what is left goes out with
// the gathered bytes in one call, straight from the caller's array.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

namespace detail {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "<path>.<kind>.<pid>" (and ".<n>" after a name that was taken), or, where
// that would make the last component too long, the same without the
// target's own name.
std::string sibling_name(const std::string& path, std::string_view kind, int n) {
  std::string suffix = ".";
  suffix += kind;
  suffix += '.';
  suffix += std::to_string(::getpid());
  if (n > 0) suffix += "." + std::to_string(n);
  const size_t slash = path.rfind('/');
  const size_t leaf = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (leaf + suffix.size() <= NAME_MAX) return path + suffix;
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + suffix;
}

}  // namespace detail

namespace {

// The fd of an unnamed temporary can be given a name only through its
// /proc link (or with a privilege a run may lack): without /proc the writer
// takes a named temporary from the start.
bool can_be_named(int fd) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::access(proc.c_str(), F_OK) == 0;
}

constexpr int kNameTries = 100;

}  // namespace

RecordWriter::RecordWriter(std::string path, ByteOrder order)
    : path_(std::move(path)), order_(order) {
  struct stat st;
  if (path_.empty()) io_failure(path_, "cannot create: empty file name");
  if (path_.back() == '/' || (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    io_failure_errno(path_, "cannot create", EISDIR);
  // An existing file we may not write stays protected, as it would be if it
  // were opened for writing in place.
  if (::access(path_.c_str(), F_OK) == 0 && ::access(path_.c_str(), W_OK) != 0)
    io_failure_errno(path_, "cannot create", errno);
  buf_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
  auto& sys = sys::calls();

  int fd = sys.open(detail::directory_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 && !can_be_named(fd)) {
    sys.close(fd);
    fd = -1;
  }
  // Named: created exclusively, so a file or link planted under the name is
  // never written through; a taken name moves on to the next.
  int err = 0;
  for (int n = 0; fd < 0 && n < kNameTries; ++n) {
    std::string name = detail::sibling_name(path_, "tmp", n);
    detail::HeldSignals held;
    fd = sys.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    err = errno;
    if (fd >= 0) {
      tmp_ = std::move(name);
      slot_ = detail::remember_temporary(tmp_);
    }
    if (fd < 0 && err != EEXIST) break;
  }
  if (fd < 0) io_failure_errno(path_, "cannot create", err);
  if (!tmp_.empty() && slot_ < 0) {
    sys.close(fd);
    sys.unlink(tmp_.c_str());
    io_failure(path_, "cannot create: too many temporary files");
  }
  fd_ = fd;
  open_ = true;
  detail::register_writer(this);
}

RecordWriter::~RecordWriter() { discard(); }

void RecordWriter::drain(const void* data, size_t n) {
  struct iovec v[2] = {{buf_.get(), used_}, {const_cast<void*>(data), n}};
  struct iovec* at = v;
  int count = n > 0 ? 2 : 1;
  if (used_ == 0) {
    ++at;
    --count;
  }
  auto& sys = sys::calls();
  while (count > 0) {
    const ssize_t r = sys.writev(fd_, at, count);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) io_failure_errno(path_, "write failed", errno);
    if (r == 0) io_failure_errno(path_, "write failed", EIO);
    size_t done = static_cast<size_t>(r);
    while (count > 0 && done >= at->iov_len) {
      done -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<uint8_t*>(at->iov_base) + done;
      at->iov_len -= done;
    }
  }
  used_ = 0;
}

void RecordWriter::put(const void* data, size_t n) {
  if (!open_) io_failure(path_, "write after the file was closed");
  if (n <= kBufferBytes - used_) {
    if (n != 0) std::memcpy(buf_.get() + used_, data, n);
    used_ += n;
    return;
  }
  drain(data, n);
}

void RecordWriter::begin_record(size_t bytes) {
  if (bytes > static_cast<size_t>(INT32_MAX)) io_failure(path_, "record longer than 2147483647 bytes");
  uint8_t m[4];
  put_marker(m, static_cast<uint32_t>(bytes), order_);
  put(m, 4);
}

void RecordWriter::put_words(const uint32_t* words, size_t n) {
  if (!needs_swap(order_)) {
    put(words, n * 4);
    return;
  }
  uint32_t chunk[kChunkWords];
  for (size_t done = 0; done < n;) {
    size_t k = std::min(kChunkWords, n - done);
    for (size_t j = 0; j < k; ++j) chunk[j] = swap32(words[done + j]);
    put(chunk, k * 4);
    done += k;
  }
}

void RecordWriter::write(std::span<const int32_t> values) {
  begin_record(values.size_bytes());
  put_words(reinterpret_cast<const uint32_t*>(values.data()), values.size());
  begin_record(values.size_bytes());
}

void RecordWriter::write(std::span<const float> values) {
  static_assert(sizeof(float) == 4);
  begin_record(values.size_bytes());
  put_words(reinterpret_cast<const uint32_t*>(values.data()), values.size());
  begin_record(values.size_bytes());
}

void RecordWriter::write_bytes(std::span<const uint8_t> data) {
  begin_record(data.size());
  put(data.data(), data.size());
  begin_record(data.size());
}

void RecordWriter::sync() {
  if (!open_) io_failure(path_, "commit after the file was closed");
  if (used_ > 0) drain(nullptr, 0);
  if (sys::calls().fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    io_failure_errno(path_, "write failed", errno);
  open_ = false;
}

void RecordWriter::name_and_close() {
  auto& sys = sys::calls();
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  int err = 0;
  for (int n = 0; tmp_.empty() && n < kNameTries; ++n) {
    std::string name = detail::sibling_name(path_, "tmp", n);
    detail::HeldSignals held;
    int r = sys.linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) r = sys.linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    err = errno;
    if (r == 0) {
      tmp_ = std::move(name);
      slot_ = detail::remember_temporary(tmp_);
      if (slot_ < 0) io_failure(path_, "cannot create: too many temporary files");
    } else if (err != EEXIST) {
      break;
    }
  }
  if (tmp_.empty()) io_failure_errno(path_, "cannot create", err);
  const int fd = fd_;
  fd_ = -1;
  if (sys.close(fd) != 0) io_failure_errno(path_, "write failed", errno);
}

void RecordWriter::forget_temporary() {
  detail::forget_temporary(slot_);
  slot_ = -1;
  tmp_.clear();
}

void RecordWriter::commit() { commit_all({this}); }

void RecordWriter::discard() {
  auto& sys = sys::calls();
  if (fd_ >= 0) {
    sys.close(fd_);
    fd_ = -1;
  }
  if (!tmp_.empty()) {
    sys.unlink(tmp_.c_str());
    forget_temporary();
  }
  open_ = false;
  detail::unregister_writer(this);
}

// ---------------------------------------------------------------- reader

RecordReader::RecordReader(std::string path, ByteOrder order)
    : path_(std::move(path)), order_(order) {
  f_ = std::fopen(path_.c_str(), "rb");
  if (!f_) io_failure_errno(path_, "cannot open", errno);
  struct stat st;
  if (::fstat(::fileno(f_), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f_);
    f_ = nullptr;
    io_failure_errno(path_, "cannot open", EISDIR);
  }
}

RecordReader::~RecordReader() {
  if (f_) std::fclose(f_);
}

bool RecordReader::at_end() {
  int c = std::fgetc(f_);
  if (c == EOF) return true;
  std::ungetc(c, f_);
  return false;
}

uint32_t RecordReader::begin_record() {
  ++record_;
  uint8_t m[4];
  size_t got = std::fread(m, 1, 4, f_);
  if (got == 0 && std::feof(f_))
    io_failure(path_, record_ == 1 ? std::string("end of file")
                                   : "end of file before record " + std::to_string(record_));
  if (got != 4) {
    if (std::ferror(f_)) io_failure_errno(path_, "read failed", errno);
    bad_frame("truncated record length");
  }
  uint32_t n = get_marker(m, order_);
  if (n > static_cast<uint32_t>(INT32_MAX)) bad_frame("bad record length");
  // A length beyond the bytes left is a damaged frame: refuse it before
  // allocating anything for it.
  struct stat st;
  long pos = std::ftell(f_);
  if (::fstat(::fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0 &&
      static_cast<uint64_t>(n) + 4 > static_cast<uint64_t>(st.st_size - pos))
    bad_frame("record length " + std::to_string(n) + " beyond the end of the file");
  return n;
}

// Frame errors name the record (counted from 1) after the first one, so that
// a long file's damage can be found.
void RecordReader::bad_frame(const std::string& cause) {
  if (record_ <= 1) io_failure(path_, cause);
  io_failure(path_, "record " + std::to_string(record_) + ": " + cause);
}

void RecordReader::take(void* into, size_t n) {
  if (n != 0 && std::fread(into, 1, n, f_) != n) {
    if (std::ferror(f_)) io_failure_errno(path_, "read failed", errno);
    bad_frame("truncated record");
  }
}

void RecordReader::skip(size_t n) {
  if (n != 0 && std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0)
    io_failure_errno(path_, "read failed", errno);
}

void RecordReader::end_record(uint32_t n) {
  uint8_t m[4];
  take(m, 4);
  if (get_marker(m, order_) != n) bad_frame("record length markers disagree");
}

std::vector<uint8_t> RecordReader::read() {
  uint32_t n = begin_record();
  std::vector<uint8_t> data(n);
  take(data.data(), n);
  end_record(n);
  return data;
}

void RecordReader::take_words(uint32_t* into, size_t words, uint32_t n) {
  take(into, words * 4);
  if (needs_swap(order_))
    for (size_t k = 0; k < words; ++k) into[k] = swap32(into[k]);
  skip(n - words * 4);
  end_record(n);
}

std::vector<int32_t> RecordReader::read_ints() {
  uint32_t n = begin_record();
  if (n % 4 != 0) bad_frame("record length not a multiple of 4");
  std::vector<int32_t> v(n / 4);
  take_words(reinterpret_cast<uint32_t*>(v.data()), v.size(), n);
  return v;
}

std::vector<float> RecordReader::read_reals() {
  uint32_t n = begin_record();
  if (n % 4 != 0) bad_frame("record length not a multiple of 4");
  std::vector<float> v(n / 4);
  take_words(reinterpret_cast<uint32_t*>(v.data()), v.size(), n);
  return v;
}

void RecordReader::read(std::span<int32_t> into) {
  uint32_t n = begin_record();
  if (n / 4 < into.size())
    bad_frame("record holds " + std::to_string(n / 4) + " values, " +
              std::to_string(into.size()) + " needed");
  take_words(reinterpret_cast<uint32_t*>(into.data()), into.size(), n);
}

void RecordReader::read(std::span<float> into) {
  uint32_t n = begin_record();
  if (n / 4 < into.size())
    bad_frame("record holds " + std::to_string(n / 4) + " values, " +
              std::to_string(into.size()) + " needed");
  take_words(reinterpret_cast<uint32_t*>(into.data()), into.size(), n);
}

}  // namespace rt
