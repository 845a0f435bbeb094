/*
 * Builds an archive through libzip. The constructor opens it, writeBuffer registers entries, and
 * close has libzip read their data and write the file. The file pointer doubles as the state: once
 * close has succeeded it is null, so later writes throw and a second close does nothing.
 */
#include "play/zipfile.h"

#include <zip.h>

#include "core/errors.h"

ZipFile::ZipFile(const std::string& fName) : fileName(fName), file(nullptr) {
  zip_error_t error;
  zip_error_init(&error);
  // The message is composed before the error record is released, on every path.
  auto fail = [&]() {
    std::string message =
        "Could not open zip file " + fileName + " due to error " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw StringError(message);
  };

  zip_source_t* source = zip_source_file_create(fileName.c_str(), 0, -1, &error);
  if(source == nullptr) fail();
  file = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if(file == nullptr) {
    // The archive takes over the source only on success, so a failed open must free it here.
    zip_source_free(source);
    fail();
  }
  zip_error_fini(&error);
}

ZipFile::~ZipFile() {
  if(file != nullptr) zip_discard(file);
}

void ZipFile::writeBuffer(const char* nameWithinZip, void* data, uint64_t numBytes) {
  if(file == nullptr)
    throw StringError("Could not write to " + std::string(nameWithinZip) + " within zip file " + fileName +
                      " due to error archive already closed");
  // The final 0 tells libzip not to free data, which stays the caller's.
  zip_source_t* source = zip_source_buffer(file, data, numBytes, 0);
  if(source == nullptr)
    throw StringError("Could not initialize zip write data buffer for " + std::string(nameWithinZip) +
                      " within " + fileName + " due to error " + zip_strerror(file));
  // An entry already added under this name is replaced. As with opening, a failure leaves the
  // source to be freed here.
  if(zip_file_add(file, nameWithinZip, source, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(source);
    throw StringError("Could not write to " + std::string(nameWithinZip) + " within zip file " + fileName +
                      " due to error " + zip_strerror(file));
  }
}

void ZipFile::close() {
  if(file == nullptr) return;
  // A failed zip_close leaves the handle valid, so it can still supply the message and be
  // discarded later.
  if(zip_close(file) < 0)
    throw StringError("Could not close zip file " + fileName + " due to error " + zip_strerror(file));
  file = nullptr;
}
