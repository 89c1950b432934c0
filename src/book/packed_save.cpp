/*
 * Packs a book by way of a file on disk, turning folder and packing failures into one console line
 * and a false result.
 */
#include "book/packed_save.h"

#include <cerrno>
#include <new>

#include "input/work_folder.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/zip_archive.h"

namespace inkweave {

namespace {

void ReportZipError(RunState& run, const std::string& archiveName, const std::string& message) {
  run.console.WriteLine(Console::Path(archiveName) + " zip error : " + run.console.Message(message));
  // Success never resets this, so an earlier failure stays in the status.
  run.ExitStatus = kStatusZipFailed;
}

}  // namespace

bool SavePacked(RunState& run, xml::Document& book, const std::string& archivePath, const std::string& fileName) {
  const std::string workFolder = NextWorkFolder(run);
  // Stands before the folder is made, so its destructor also runs on the early return and when
  // saving raises.
  WorkFolderScope scope(workFolder);
  if (!fs::CreateFolders(workFolder)) {
    ReportZipError(run, archivePath, fs::SystemErrorText(errno));
    return false;
  }
  // Joined as is: workFolder must already end with a separator.
  const std::string savedBook = workFolder + fileName;
  book.SaveToFile(savedBook);  // a failure here fails the book
  try {
    zip::AddFileToArchive(archivePath, savedBook);
    return true;
  } catch (const Exception& failure) {
    ReportZipError(run, archivePath, failure.Message());
  } catch (const std::bad_alloc&) {
    ReportZipError(run, archivePath, "Out of memory");
  }
  return false;
}

}  // namespace inkweave
