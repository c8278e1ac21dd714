// Failures as numbered errors, and the numbers file operations give for the
// errno values the system reports.
#include "store/Failure.h"

#include <cerrno>

namespace store {

void Raise(int number) { throw Failure{number}; }

int FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return errFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return errPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return errPermission;
    case EISDIR:
    case EEXIST:  // making a folder that is already there
      return errPathFileAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return errDiskFull;
    case ENAMETOOLONG:
      return errBadFileName;
    default:
      return errDeviceIO;
  }
}

}  // namespace store
