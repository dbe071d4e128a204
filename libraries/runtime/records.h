// Sequential record files: every record framed by a 4-byte byte count before
// and after the data. Little-endian for the files this system writes;
// big-endian on request for the one foreign file that is read.
//
// Outputs are written into a temporary file in the target directory: an
// unnamed one (O_TMPFILE) where the file system supports it, so that not even
// SIGKILL can leave one behind, else one created exclusively under a fresh
// name (never through a planted link). Only commit_all() gives the data
// their final names. A writer that is destroyed, or a run that stops or is
// ended by a signal, before the commit removes its temporary file, so an
// older file of the same name is never damaged and no partial file remains.
// A writer that cannot create its file, or a write that fails, is an I/O
// failure naming the file and the cause. Every writer not yet committed is
// discarded by rt::stop() and rt::io_failure().
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rt {

enum class ByteOrder { little, big };

class RecordWriter;
void commit_all(std::initializer_list<RecordWriter*> writers);

class RecordWriter {
 public:
  explicit RecordWriter(std::string path, ByteOrder order = ByteOrder::little);
  ~RecordWriter();  // discards unless committed
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void write(std::span<const int32_t> values);
  void write(std::span<const float> values);
  void write_bytes(std::span<const uint8_t> data);  // one record of raw bytes
  void commit();   // commit_all({this})
  void discard();  // close and remove the temporary file
  const std::string& path() const { return path_; }

 private:
  friend void commit_all(std::initializer_list<RecordWriter*> writers);
  void put(const void* data, size_t n);
  void drain(const void* data, size_t n);  // the buffer, then data, in one call
  void begin_record(size_t bytes);  // also writes the trailing marker
  void put_words(const uint32_t* words, size_t n);
  // The commit's first steps: sync() puts every byte on disk;
  // name_and_close() gives an unnamed temporary a fresh name beside its
  // target (done for all files only once all are synced, so that a run
  // killed while syncing leaves no named file) and closes it.
  void sync();
  void name_and_close();
  void forget_temporary();
  std::string path_, tmp_;  // tmp_: the temporary's name; empty while unnamed
  ByteOrder order_;
  int fd_ = -1;
  int slot_ = -1;           // where a signal finds tmp_
  bool open_ = false;       // data may still be written
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
};

class RecordReader {
 public:
  explicit RecordReader(std::string path, ByteOrder order = ByteOrder::little);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Next record's data bytes; end of file or a bad frame is an I/O failure
  // (naming the record, counted from 1, when it is not the first).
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
  [[noreturn]] void bad_frame(const std::string& cause);
  std::string path_;
  ByteOrder order_;
  std::FILE* f_ = nullptr;
  long record_ = 0;  // records begun so far
};

// Commits every output of a run as one step; converters call it once, as the
// very last thing of their run, with all of their writers:
//   1. standard output is flushed and checked (a failed write to it is an
//      output failure, and nothing is committed);
//   2. every file is written out in full, synced and closed;
//   3. the older files of those names are kept under backup links, and the
//      new files are renamed onto their names back to back, with SIGTERM,
//      SIGINT and SIGHUP held; if a rename fails, those already done are
//      undone (the older files come back from their links, a name that had
//      none is removed) and the run ends as an I/O failure;
//   4. the directories are synced (a failure undoes the renames as in 3),
//      then the backup links removed.
// A failure in 1 or 2, or a signal that arrives before 3, discards every
// output and leaves the older files untouched. Nothing after 3 can fail the
// run. A crash of the whole machine between two renames of 3 can still leave
// a new file beside an older one (the backup links then remain as well).
void commit_all(std::initializer_list<RecordWriter*> writers);

}  // namespace rt
