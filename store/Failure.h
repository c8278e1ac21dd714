// Failures of the program's file work as the classic numbered runtime errors,
// and the number a file operation gives for an errno value. The windows tell
// failures apart by these numbers; platform/Errors.h gives them to the
// platform layer and the windows under its own names.
#pragma once

namespace store {

// The classic runtime error numbers.
// clang-format off
enum ErrorNumber : int {
  errInvalidCall = 5,       // no window has the title asked for
  errOverflow = 6,          // a number outside its range
  errOutOfMemory = 7,       // a file too large to hold in memory
  errTypeMismatch = 13,     // an item that is no number
  errBadFileName = 52,
  errFileNotFound = 53,
  errDeviceIO = 57,
  errFileExists = 58,       // a new file's name is taken
  errDiskFull = 61,
  errPastEnd = 62,          // a file ends before what was to be read
  errPermission = 70,
  errPathFileAccess = 75,   // a path exists but cannot be made/opened that way
  errPathNotFound = 76,
  errClipboard = 521,       // another program holds the clipboard open
};
// clang-format on

struct Failure {
  int number;
};

[[noreturn]] void Raise(int number);
// The failure number for an errno value of a file operation.
int FailureFromErrno(int err);

}  // namespace store
