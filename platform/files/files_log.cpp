/*
 * Registers the "files" category once and returns the same id on every call.
 */
#include "platform/files/files_log.h"

tol::LogCategoryId FilesLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("files");
  return id;
}
