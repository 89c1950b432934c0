// A libzip source over two files: the archive as it is, only read, and a new
// file the caller made, into which libzip writes the updated archive. libzip's
// own file source would write a temporary file of its own beside the archive,
// which the program could neither list nor remove when stopped at once; with this
// one, every file written is the caller's, and the caller renames it into
// place (or drops it). An archive only read goes through the same source
// without the second file, so that libzip never opens a path itself.
#pragma once

#include <zip.h>

#include <ctime>
#include <optional>

#include "sys/file_handle.h"

namespace inkweave::zip {

class FilePairSource {
 public:
  // reading: the archive as it is, open for reading, or null when there is
  // none (the archive is then new); writing: an empty file open for writing.
  // Both stay the caller's and must outlive the source.
  FilePairSource(const sys::File* reading, sys::File& writing);
  ~FilePairSource();
  FilePairSource(const FilePairSource&) = delete;
  FilePairSource& operator=(const FilePairSource&) = delete;

  // A new libzip source that calls this object, or null with error set. It
  // is freed as usual (by the archive opened on it, or zip_source_free); this
  // object must outlive it.
  zip_source_t* Create(zip_error_t* error);

  // A new libzip source that only reads the file and owns it: both go when
  // the source is freed. Null with error set when it cannot be made.
  static zip_source_t* CreateReading(sys::File file, zip_error_t* error);

 private:
  explicit FilePairSource(sys::File reading);

  static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Stat(void* data, zip_uint64_t length);
  zip_int64_t Read(void* data, zip_uint64_t length);
  zip_int64_t Write(const void* data, zip_uint64_t length);
  // Moves at by the seek libzip asks for, within a file of the given size.
  zip_int64_t Seek(zip_uint64_t& at, zip_uint64_t size, void* data, zip_uint64_t length);
  zip_int64_t Fail(int zipError);
  zip_int64_t Fail(int zipError, const sys::SystemError& failure);

  std::optional<sys::File> owned_;  // the file read, when the source owns it
  const sys::File* reading_;
  sys::File* writing_;     // null: the source only reads
  zip_uint64_t size_ = 0;  // of the archive read
  std::time_t modified_ = 0;
  zip_uint64_t readAt_ = 0;
  zip_uint64_t writeAt_ = 0;
  zip_uint64_t written_ = 0;  // the end of what was written
  zip_error_t error_;
};

}  // namespace inkweave::zip
