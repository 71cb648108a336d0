// LogSource: the byte stream through which a log-reading run receives raw
// log data, and the seen-data records that let an update run skip what
// earlier runs already processed.
//
// One source may stand for several underlying streams read one after
// another (the matching files of a directory, the members of a zip archive
// together, a command's output, files fetched by FTP or HTTP, the
// sub-sources of a MultipleLogSource).  The base class delivers the data in
// blocks (Read_E) of whole lines: the unfinished line at the end of a read
// is held back until its line end arrives, NUL bytes become "@", and a
// block never holds bytes of two streams, so that every line of every
// stream arrives once and whole.  A stream that may still be being written
// (a plain file, here or on a server) whose last line has no line end yet
// has that line held back, on a build as on an update: the line arrives
// whole, once completed, with a later update.  A stream that is complete
// when it ends (a compressed file, a command's output, standard input)
// ends where it ends: its last line is delivered with a line end.  Each stream is recognised by the MD5
// digest of its first bytes; on an update run the bytes of a recognised stream that earlier runs processed
// are skipped.  The concrete sources supply opening, raw reading, closing and description.
//
// A source is made by GetLogSource_E for one use and deleted by its caller;
// it is used by one thread at a time.  The seen-data list lives in the
// ConfigStruct (ConfigStruct::seenData) from the first Read_E of any of its
// sources until the ConfigStruct dies; RebuildSeenInfo_E writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// The file of the database directory that holds the seen-data records:
// three lines per recognised stream, each ended by LF:
//   1. the checksummed size (decimal),
//   2. the processed size (decimal),
//   3. the MD5 digest of the stream's first checksummed-size bytes, as 32
//      lower-case hexadecimal digits.
// Sizes are 64-bit; a negative value (a 32-bit count of 2 GiB or more that
// older files wrote signed) reads back as that count.
inline constexpr char kSeenDataFileName[] = "seendata";
// A stream's digest covers its first 16384 bytes, or its whole first block
// when that was shorter.
inline constexpr uint64_t kSeenDataChecksumSize = 16384;
// Skips read the stream in pieces of this size.
inline constexpr unsigned long kSkipChunkSize = 100000;
// The slot of GlobalsStruct::globalDateRegexps that holds the compiled
// global_date_filename_regular_expression.
inline constexpr int kGlobalDateFilenameRegexpSlot = 1;

// Where the current underlying stream of a source stands in the seen-data
// scheme.  A MultipleLogSource hands its own record to its sub-sources, so
// the flags always land in the record of the source whose Read_E runs.
struct LogSourceStreamState {
  // Set by ReadRaw_E when it has just begun a new stream; Read_E clears it
  // after every block.
  int newStream = 1;
  // The next non-empty block is the first of a stream (or the first after a
  // skip) and is compared with the records.
  int checkPending = 1;
  // The MD5 digest of the start of the current stream; empty until known.
  sstring checksum;
  uint64_t checksumSize = 0;
  // Bytes of the current stream delivered or skipped so far.
  uint64_t bytesInStream = 0;
  // The source was made for an update run: only then are recorded streams
  // recognised and skipped.
  int updateRun = 0;
  // Set by the block reader around a raw read: the read returns 0 at the
  // end of the current stream instead of moving on to the next one.
  int stopAtStreamEnd = 0;
};

// One stream seen in this or an earlier run.
class SeenDataRecord {
 public:
  SeenDataRecord(const sstring &checksum, uint64_t checksumSize, uint64_t processedSize)
      : checksum(checksum), checksumSize(checksumSize), processedSize(processedSize) {}

  sstring checksum;        // 32 lower-case hexadecimal digits
  uint64_t checksumSize;   // bytes of the stream's start the digest covers
  uint64_t processedSize;  // bytes of the stream's start already processed
};

class LogSource {
 public:
  explicit LogSource(ThreadStruct &ts);
  // Frees what the source owns; callers close first.
  virtual ~LogSource();
  LogSource(const LogSource &) = delete;
  LogSource &operator=(const LogSource &) = delete;

  // Makes the first stream ready and fills sourceNames.  May be called again
  // after Close and then starts over from the first stream.
  virtual void Open_E() = 0;
  // The only way callers receive data: up to length bytes into buffer, which
  // must hold length + 1 bytes.  0 means the source has nothing more (or an
  // error is set).
  unsigned long Read_E(char *buffer, unsigned long length);
  // Up to length raw bytes of the current stream.  Moves on to the next
  // stream by itself (setting newStream, checkPending and bytesInStream of
  // state before it returns that stream's first bytes) unless
  // state.stopAtStreamEnd is set, in which case it returns 0 at the end of
  // the current stream and stays on it.  Sets endOfData when nothing more
  // exists.  One call returns bytes of one stream only.
  virtual unsigned long ReadRaw_E(LogSourceStreamState &state, char *buffer, unsigned long length) = 0;
  // Reads and discards count bytes of the current stream (the held bytes
  // first), under a progress bar of its own; stops early at the stream's
  // end.  Returns the bytes discarded.
  virtual uint64_t SkipBytes_E(LogSourceStreamState &state, uint64_t count);
  // Moves over up to count raw bytes of the current stream without reading
  // them, where the stream allows it (a plain file seeks); last receives the
  // last byte moved over.  Returns the bytes moved over: 0 where the bytes
  // must be read instead, or at the stream's end.
  virtual uint64_t SeekRaw_E(LogSourceStreamState &, uint64_t, char &) { return 0; }
  // Closes what is open; a second Close does nothing.  False when closing
  // failed (the error is set).
  virtual bool Close() = 0;
  // Appends the names of the underlying streams, or a description.
  virtual void AddSourceNames_E() = 0;
  virtual sstring ReadingMessage_E() = 0;
  // Newest modification time of the streams, 0 when the source cannot tell;
  // works on a source that was never opened.
  virtual int64_t LatestModificationTime_E() = 0;
  virtual sstring ProgressBarTitle_E() = 0;
  virtual const char *CurrentSourceName() = 0;
  // Total bytes of all streams, -1 when that cannot be known.
  virtual double TotalSize_E() = 0;
  bool StreamStarted(LogSourceStreamState &record) { return record.newStream != 0; }
  // Whether the current stream is complete once it ends (a compressed
  // file, a command's output, standard input), rather than a file that may
  // still be being written, whose unfinished last line is held back.
  virtual bool CurrentStreamComplete() { return false; }
  virtual bool HasMoreData() { return endOfData == 0; }

  // One block through the hold-back (see the file comment): whole lines of
  // one stream, ending in a line end, except a line that fills the whole
  // block, which is delivered as it is.
  unsigned long ReadBlock_E(LogSourceStreamState &record, char *buffer, unsigned long length);

  ThreadStruct &ts;
  LogSourceStreamState state;
  int endOfData = 0;  // no further data can come
  int skipping = 0;   // set by SkipBytes_E around each piece it reads
  int closed = 0;
  std::vector<sstring> sourceNames;

 protected:
  // Resets the block reader for a fresh start of the source (Open_E).
  void ResetBlockReader();

 private:
  // Compares the first block of a stream (or the first after a skip) with
  // the seen-data records: skips what a recognised stream had processed, or
  // gives a new stream its checksum.  Returns the bytes left to deliver at
  // the start of buffer, or -1 when the next block is to be read instead.
  long CheckSeenData_E(char *buffer, unsigned long n, unsigned long real);
  // Tells the run that the stream being read is shorter than the part of
  // it processed before.
  void WarnLogShrank_E(uint64_t processed, uint64_t length);
  // The bytes of the stream read after the delivered ones (held back).
  void HoldBack(const char *bytes, unsigned long count);
  // What the block reader delivers: the block with its NULs replaced.
  unsigned long Deliver(char *buffer, unsigned long count);

  // The end of the current stream has been delivered; the next raw read
  // may move on.
  bool streamEndReached_ = false;
  // The last byte read from the current stream ("\n" before its first).
  char lastStreamByte_ = '\n';
  // Line ends that the last block carries without reading them.
  unsigned long blockLineEnds_ = 0;
  // The last block is the last of its stream (or the data has ended).
  bool blockEndsStream_ = false;
  // Bytes of the current stream read but not yet delivered: the unfinished
  // line behind the last block.  The first heldAfterBlock_ of them also
  // still follow the last block in the caller's buffer, where the seen-data
  // check may digest them with the block.
  std::string held_;
  unsigned long heldAfterBlock_ = 0;
  // The stream's last delivered line was ended by a line end of the block
  // reader's own (a build's last line without one): a line end that comes
  // next is that line's.
  bool lineEndGiven_ = false;
};

// Records how far a stream has been processed: the first record with that
// digest gets processedSize; without one a new record is appended.  An empty
// checksum does nothing.
void UpdateSeenChecksum_E(ThreadStruct &ts, const sstring &checksum, uint64_t checksumSize,
                          uint64_t processedSize);
// Writes the whole seen-data list to the seendata file of the database
// directory, replacing it.  Does nothing when no source of this
// configuration was read (the list was never loaded).
void RebuildSeenInfo_E(ThreadStruct &ts);
// The seen-data list of ts.config, loaded from the seendata file on first
// use (a missing or unreadable file gives an empty list).
std::vector<SeenDataRecord *> &SeenData(ThreadStruct &ts);
// The path of the seendata file in use.
sstring SeenDataPath(ThreadStruct &ts);
// Reads the seendata file at path: records of three lines (the checksummed
// size, 1 to kSeenDataChecksumSize; the processed size; the MD5 digest of
// the checksummed bytes in hexadecimal).  An empty file holds no records.
// Appends the records read and returns true; for a file that cannot be
// read or is damaged (a count that is no number, a size out of range, a
// digest of another form, a record cut short) returns false with problem
// set, the records before the damage appended.
bool ReadSeenDataFile(const sstring &path, std::vector<SeenDataRecord *> &records, sstring &problem);

// The processed-file-name list of the database ("|!|" separators; the "&|&"
// of older lists is recognised).
bool AlreadyProcessedFile(ThreadStruct &ts, const sstring &name);
void ProcessingFile(ThreadStruct &ts, const sstring &name);

// Takes the global date from a file name with
// global_date_filename_regular_expression (its first parenthesised
// subexpression), when that option is set.
void CheckGlobalDateFilenameRegexp_E(ThreadStruct &ts, const sstring &name);

// The one source a caller reads for the profile's configured log sources:
// the entry's own source for one entry, a MultipleLogSource over all of them
// for more.  Owned by the caller; null with the error set.
LogSource *GetLogSource_E(ThreadStruct &ts, bool updateRun);

// One line of the log-source trace (verbose letter "l").
void LogSourceTrace(ThreadStruct &ts, const sstring &line);
// True when the name ends in ending, letter case ignored.
bool EndsWithNoCase(const sstring &name, const char *ending);
