// A full disk without mount rights: writes past a file-size limit fail as a
// full disk does.
#pragma once

#include <sys/resource.h>

#include <csignal>

// Makes writes past `limit` bytes of one file fail as a full disk does
// (SIGXFSZ ignored, so write() fails with EFBIG), until destroyed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit soft{limit, saved_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &soft) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t old_;
  bool ok_ = false;
};
