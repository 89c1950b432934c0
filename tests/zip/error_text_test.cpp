#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <string>

#include "zip/open.h"

namespace inkweave::zip {
namespace {

// The texts that libzip 1.7 gives, whichever release the program runs with.
TEST(ZipErrorText, NamesEachCodeAsLibzip17Did) {
  struct Case {
    int Code;
    int System;
    const char* Text;
  };
  const Case cases[] = {
      {ZIP_ER_NOZIP, 0, "Not a zip archive"},
      // Later releases put a detail in the system code and append its text.
      {ZIP_ER_INCONS, 0x0102, "Zip archive inconsistent"},
      {ZIP_ER_READ, ENOENT, "Read error: No such file or directory"},
      {ZIP_ER_ZLIB, Z_DATA_ERROR, "Zlib error: data error"},
      {ZIP_ER_NOPASSWD, 0, "No password provided"},
      {ZIP_ER_COMPNOTSUPP, 0, "Compression method not supported"},
      {ZIP_ER_MEMORY, 0, "Malloc failure"},
      {999, 0, "Unknown error 999"},
#ifdef ZIP_ER_TRUNCATED_ZIP
      {ZIP_ER_TRUNCATED_ZIP, 0, "Not a zip archive"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.Code, c.System), c.Text) << c.Code;
}

#if LIBZIP_VERSION_MAJOR == 1 && LIBZIP_VERSION_MINOR < 10
// Built with libzip 1.7 to 1.9, the table reads as libzip itself does.
TEST(ZipErrorText, MatchesTheLibraryItWasTakenFrom) {
  for (int code = ZIP_ER_OK; code <= ZIP_ER_CANCELLED; ++code) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, code == ZIP_ER_ZLIB ? Z_BUF_ERROR : EACCES);
    EXPECT_EQ(ErrorText(error), zip_error_strerror(&error)) << code;
    zip_error_fini(&error);
  }
}
#endif

}  // namespace
}  // namespace inkweave::zip
