// Sequential record files. On disk every record is
//   length (4 bytes) | data (length bytes) | length (4 bytes)
// with the length the number of data bytes as a signed 32-bit integer, in the
// file's byte order (numbers in the data follow the same order). A record
// holding the integer 39, little-endian: 04 00 00 00 27 00 00 00 04 00 00 00.
//
// A writer creates "<path>.tmp.<pid>" in the target directory and renames it
// onto <path> only in commit(), after the data have reached the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "records.h"
#include "runtime.h"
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
  tmp_ = path_ + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) io_failure_errno(path_, "cannot create", errno);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp_.c_str());
    io_failure_errno(path_, "cannot create", err);
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  detail::register_writer(this);
}

RecordWriter::~RecordWriter() { discard(); }

void RecordWriter::put(const void* data, size_t n) {
  if (!f_) io_failure(path_, "write after the file was closed");
  if (n != 0 && std::fwrite(data, 1, n, f_) != n) io_failure_errno(path_, "write failed", errno);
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

void RecordWriter::commit() {
  if (!f_) io_failure(path_, "commit after the file was closed");
  if (std::fflush(f_) != 0) io_failure_errno(path_, "write failed", errno);
  if (::fsync(::fileno(f_)) != 0 && errno != EINVAL && errno != EROFS)
    io_failure_errno(path_, "write failed", errno);
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    detail::unregister_writer(this);
    io_failure_errno(path_, "write failed", err);
  }
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    detail::unregister_writer(this);
    io_failure_errno(path_, "cannot replace", err);
  }
  detail::unregister_writer(this);
}

void commit_all(std::initializer_list<RecordWriter*> writers) {
  for (RecordWriter* w : writers) w->commit();
}

void RecordWriter::discard() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
    ::unlink(tmp_.c_str());
  }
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
  uint8_t m[4];
  size_t got = std::fread(m, 1, 4, f_);
  if (got == 0 && std::feof(f_)) io_failure(path_, "end of file");
  if (got != 4) {
    if (std::ferror(f_)) io_failure_errno(path_, "read failed", errno);
    io_failure(path_, "truncated record length");
  }
  uint32_t n = get_marker(m, order_);
  if (n > static_cast<uint32_t>(INT32_MAX)) io_failure(path_, "bad record length");
  // A length beyond the bytes left is a damaged frame: refuse it before
  // allocating anything for it.
  struct stat st;
  long pos = std::ftell(f_);
  if (::fstat(::fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0 &&
      static_cast<uint64_t>(n) + 4 > static_cast<uint64_t>(st.st_size - pos))
    io_failure(path_, "record length " + std::to_string(n) + " beyond the end of the file");
  return n;
}

void RecordReader::take(void* into, size_t n) {
  if (n != 0 && std::fread(into, 1, n, f_) != n) {
    if (std::ferror(f_)) io_failure_errno(path_, "read failed", errno);
    io_failure(path_, "truncated record");
  }
}

void RecordReader::skip(size_t n) {
  if (n != 0 && std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0)
    io_failure_errno(path_, "read failed", errno);
}

void RecordReader::end_record(uint32_t n) {
  uint8_t m[4];
  take(m, 4);
  if (get_marker(m, order_) != n) io_failure(path_, "record length markers disagree");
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
  if (n % 4 != 0) io_failure(path_, "record length not a multiple of 4");
  std::vector<int32_t> v(n / 4);
  take_words(reinterpret_cast<uint32_t*>(v.data()), v.size(), n);
  return v;
}

std::vector<float> RecordReader::read_reals() {
  uint32_t n = begin_record();
  if (n % 4 != 0) io_failure(path_, "record length not a multiple of 4");
  std::vector<float> v(n / 4);
  take_words(reinterpret_cast<uint32_t*>(v.data()), v.size(), n);
  return v;
}

void RecordReader::read(std::span<int32_t> into) {
  uint32_t n = begin_record();
  if (n / 4 < into.size())
    io_failure(path_, "record holds " + std::to_string(n / 4) + " values, " +
                          std::to_string(into.size()) + " needed");
  take_words(reinterpret_cast<uint32_t*>(into.data()), into.size(), n);
}

void RecordReader::read(std::span<float> into) {
  uint32_t n = begin_record();
  if (n / 4 < into.size())
    io_failure(path_, "record holds " + std::to_string(n / 4) + " values, " +
                          std::to_string(into.size()) + " needed");
  take_words(reinterpret_cast<uint32_t*>(into.data()), into.size(), n);
}

}  // namespace rt
