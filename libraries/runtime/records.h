// Sequential record files: every record framed by a 4-byte byte count before
// and after the data. Little-endian for the files this system writes;
// big-endian on request for the one foreign file that is read.
//
// Outputs are written under a temporary name in the target directory and
// renamed onto the final name only by commit(); a writer that is destroyed,
// or a run that stops, before commit() removes the temporary file, so an older
// file of the same name is never damaged and no partial file remains. A
// writer that cannot create its file, or a write that fails, is an I/O
// failure naming the file and the cause. Every writer not yet committed is
// discarded by rt::stop() and rt::io_failure().
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace rt {

enum class ByteOrder { little, big };

class RecordWriter {
 public:
  explicit RecordWriter(std::string path, ByteOrder order = ByteOrder::little);
  ~RecordWriter();  // discards unless committed
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void write(std::span<const int32_t> values);
  void write(std::span<const float> values);
  void write_bytes(std::span<const uint8_t> data);  // one record of raw bytes
  void commit();   // close and rename onto the final name (I/O failure on error)
  void discard();  // close and remove the temporary file
  const std::string& path() const { return path_; }

 private:
  void put(const void* data, size_t n);
  void begin_record(size_t bytes);  // also writes the trailing marker
  void put_words(const uint32_t* words, size_t n);
  std::string path_, tmp_;
  ByteOrder order_;
  std::FILE* f_ = nullptr;
};

class RecordReader {
 public:
  explicit RecordReader(std::string path, ByteOrder order = ByteOrder::little);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Next record's data bytes; end of file or a bad frame is an I/O failure.
  std::vector<uint8_t> read();
  std::vector<int32_t> read_ints();
  std::vector<float> read_reals();
  // Next record into `into`: its first into.size() values; values beyond
  // them are skipped, a record with fewer is an I/O failure.
  void read(std::span<int32_t> into);
  void read(std::span<float> into);
  bool at_end();

 private:
  uint32_t begin_record();
  void end_record(uint32_t n);
  void take(void* into, size_t n);
  void skip(size_t n);
  void take_words(uint32_t* into, size_t words, uint32_t n);
  std::string path_;
  ByteOrder order_;
  std::FILE* f_ = nullptr;
};

// Commits every output of a run as one step, in the order given. Converters
// call this once, at their very end, with all of their writers.
void commit_all(std::initializer_list<RecordWriter*> writers);

}  // namespace rt
