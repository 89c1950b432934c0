/*
 * Answers libzip's source commands from plain files, with reading and writing kept on separate
 * files and separate positions. libzip holds a pointer to the object and sends its commands to
 * Call, which hands them to a method or settles them on the spot. Reading uses readAt_ and the
 * size_ taken at construction; writing uses writeAt_ and written_, both reset by
 * ZIP_SOURCE_BEGIN_WRITE. A step that fails records its cause in error_ and returns -1, and libzip
 * then fetches the cause with ZIP_SOURCE_ERROR.
 */
#include "zip/file_pair.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace inkweave::zip {

// With no archive, or one that Describe cannot report on, size_ and modified_ keep their 0.
FilePairSource::FilePairSource(const sys::File* reading, sys::File& writing) : reading_(reading), writing_(&writing) {
  zip_error_init(&error_);
  if (reading_ == nullptr) return;
  if (sys::Result<sys::FileFacts> existing = reading_->Describe()) {
    size_ = existing.Value().Size;
    modified_ = static_cast<std::time_t>(existing.Value().Modified);
  }
}

// reading_ points into owned_, so owned_ must stay declared before it: members are initialised in
// declaration order. The parameter has been moved from by then, hence the body goes through
// reading_.
FilePairSource::FilePairSource(sys::File reading) : owned_(std::move(reading)), reading_(&*owned_), writing_(nullptr) {
  zip_error_init(&error_);
  if (sys::Result<sys::FileFacts> existing = reading_->Describe()) {
    size_ = existing.Value().Size;
    modified_ = static_cast<std::time_t>(existing.Value().Modified);
  }
}

FilePairSource::~FilePairSource() { zip_error_fini(&error_); }

// The this pointer comes back as self in Call, so the object must stay at one address while the
// source lives.
zip_source_t* FilePairSource::Create(zip_error_t* error) { return zip_source_function_create(Call, this, error); }

zip_source_t* FilePairSource::CreateReading(sys::File file, zip_error_t* error) {
  auto* source = new FilePairSource(std::move(file));
  zip_source_t* created = source->Create(error);
  if (created == nullptr) delete source;  // freed by ZIP_SOURCE_FREE once created
  return created;
}

zip_int64_t FilePairSource::Fail(int zipError) {
  zip_error_set(&error_, zipError, 0);
  return -1;
}

// The system code kept beside libzip's own lets ErrorText add the system's message to a read or
// write error.
zip_int64_t FilePairSource::Fail(int zipError, const sys::SystemError& failure) {
  zip_error_set(&error_, zipError, failure.LibraryCode());
  return -1;
}

zip_int64_t FilePairSource::Stat(void* data, zip_uint64_t length) {
  // libzip takes a source whose file is missing for a new archive.
  if (reading_ == nullptr) return Fail(ZIP_ER_READ, sys::SystemError(sys::ErrorKind::NotFound));
  // Gives null, with error_ already set, when length is too small for a zip_stat_t.
  auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
  if (stat == nullptr) return -1;
  zip_stat_init(stat);
  stat->size = size_;
  stat->mtime = modified_;
  stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

zip_int64_t FilePairSource::Read(void* data, zip_uint64_t length) {
  if (reading_ == nullptr) return Fail(ZIP_ER_READ, sys::SystemError(sys::ErrorKind::NotFound));
  // The inner min keeps the subtraction from wrapping should readAt_ lie past size_. In a file of
  // 100 bytes, a request for 64 at 90 becomes 10, and at 100 becomes 0, which libzip takes as the
  // end.
  const zip_uint64_t wanted = std::min(length, size_ - std::min(readAt_, size_));
  sys::Result<std::size_t> got = reading_->ReadAt(data, wanted, readAt_);
  if (!got) return Fail(ZIP_ER_READ, got.Error());
  readAt_ += got.Value();
  return static_cast<zip_int64_t>(got.Value());
}

zip_int64_t FilePairSource::Write(const void* data, zip_uint64_t length) {
  const char* bytes = static_cast<const char*>(data);
  zip_uint64_t left = length;
  // WriteAt may take fewer bytes than offered, while libzip expects the whole length written or an
  // error.
  while (left > 0) {
    sys::Result<std::size_t> put = writing_->WriteAt(bytes, left, writeAt_);
    if (!put) return Fail(ZIP_ER_WRITE, put.Error());
    bytes += put.Value();
    left -= put.Value();
    writeAt_ += put.Value();
  }
  // libzip seeks back to fill in headers, so the end must not shrink: with 500 bytes written, 30
  // more at 40 leave writeAt_ at 70 and written_ at 500.
  written_ = std::max(written_, writeAt_);
  return static_cast<zip_int64_t>(length);
}

zip_int64_t FilePairSource::Seek(zip_uint64_t& at, zip_uint64_t size, void* data, zip_uint64_t length) {
  // Resolves the seek against the current position and size, and refuses a target outside the file
  // with error_ set; at is then left as it was.
  zip_int64_t moved = zip_source_seek_compute_offset(at, size, data, length, &error_);
  if (moved < 0) return -1;
  at = static_cast<zip_uint64_t>(moved);
  return 0;
}

zip_int64_t FilePairSource::Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& source = *static_cast<FilePairSource*>(self);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      // The write commands are offered only with a second file, since Write uses writing_ without
      // a null check.
      if (source.writing_ == nullptr) {
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
      }
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
          ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: return source.Stat(data, length);
    // An empty file read is no archive (one being updated becomes one).
    case ZIP_SOURCE_ACCEPT_EMPTY: return 0;
    case ZIP_SOURCE_OPEN: source.readAt_ = 0; return 0;
    case ZIP_SOURCE_READ: return source.Read(data, length);
    case ZIP_SOURCE_SEEK: return source.Seek(source.readAt_, source.size_, data, length);
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(source.readAt_);
    case ZIP_SOURCE_CLOSE: return 0;
    // The new archive goes into the caller's file, which is empty.
    case ZIP_SOURCE_BEGIN_WRITE: source.writeAt_ = source.written_ = 0; return 0;
    case ZIP_SOURCE_WRITE: return source.Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE: return source.Seek(source.writeAt_, source.written_, data, length);
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(source.writeAt_);
    // Taking the file into place, or dropping it, is the caller's part.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE: return 0;
    // Asked only to remove an archive left without members, which an update
    // that puts one in never is.
    case ZIP_SOURCE_REMOVE: return source.Fail(ZIP_ER_OPNOTSUPP);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source.error_, data, length);
    case ZIP_SOURCE_FREE:
      // Nothing may touch source after the delete. The two-file object has no owned_ and is left
      // to its caller.
      if (source.owned_) delete &source;  // a reading source owns itself
      return 0;
    default: return source.Fail(ZIP_ER_OPNOTSUPP);
  }
}

}  // namespace inkweave::zip
