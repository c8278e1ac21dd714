#include "store/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace store {

namespace {

[[noreturn]] void Fail(SafeFileError::Step step, int error = errno) {
  throw SafeFileError{error == 0 ? EIO : error, step};
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The bits a new file gets where the old one gives none: as open() would
// give them under the process's umask.
mode_t MaskedMode(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask & 07777;
}

bool FolderSyncUnsupported(int error) { return error == EINVAL || error == ENOTSUP || error == EROFS; }

}  // namespace

std::string TemporaryName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".part";
}

std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return current;  // no link, or nothing there
      Fail(SafeFileError::Create);
    }
    if (size_t(n) >= sizeof buffer) Fail(SafeFileError::Create, ENAMETOOLONG);
    const std::string link(buffer, size_t(n));
    current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
  }
  Fail(SafeFileError::Create, ELOOP);
}

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(SafeFileError::Place);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && !FolderSyncUnsupported(error)) Fail(SafeFileError::Place, error);
}

SafeFile::SafeFile(const std::string& path, Placing placing, mode_t mode)
    : target_(placing == Placing::Replace ? LinkTarget(path) : path), placing_(placing) {
  temporary_ = TemporaryName(target_);
  mode_t finalMode = MaskedMode(mode);
  if (placing == Placing::Replace) {
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0) {
      if (!S_ISREG(old.st_mode)) Fail(SafeFileError::Create, EISDIR);
      // The new file keeps the old one's permissions.
      finalMode = old.st_mode & 07777;
    }
  }
  // A stale temporary file (of a program killed on the way) or anything
  // planted at its name goes first: unlink removes a link, not its target.
  ::unlink(temporary_.c_str());
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail(SafeFileError::Create);
  finalMode_ = finalMode;
}

SafeFile::~SafeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_) ::unlink(temporary_.c_str());
}

void SafeFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(SafeFileError::Write);
    }
    if (n == 0) Fail(SafeFileError::Write, ENOSPC);
    p += n;
    size -= size_t(n);
  }
}

void SafeFile::Write(std::vector<iovec>& pieces) {
  static const size_t maxPieces = [] {
    const long n = ::sysconf(_SC_IOV_MAX);
    return n > 0 ? size_t(n) : size_t(16);
  }();
  size_t next = 0;
  while (next < pieces.size()) {
    const ssize_t n = ::writev(fd_, &pieces[next], int(std::min(pieces.size() - next, maxPieces)));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(SafeFileError::Write);
    }
    if (n == 0) Fail(SafeFileError::Write, ENOSPC);
    // Past the pieces that went out, into the one that went out in part.
    for (size_t done = size_t(n); done > 0;) {
      iovec& piece = pieces[next];
      if (done >= piece.iov_len) {
        done -= piece.iov_len;
        ++next;
      } else {
        piece.iov_base = static_cast<char*>(piece.iov_base) + done;
        piece.iov_len -= done;
        done = 0;
      }
    }
  }
}

void SafeFile::Commit() {
  // The final permissions only now, and through the descriptor only: the
  // name may stand for something else by now, and until it is whole the
  // file is its owner's alone.
  if (::fchmod(fd_, finalMode_) != 0) Fail(SafeFileError::Write);
  // On the disk before it takes its name, so a crash of the system cannot
  // leave an empty or half file under it. Delayed write errors (quota,
  // network file systems) show up here and at the close.
  if (::fsync(fd_) != 0) Fail(SafeFileError::Write);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(SafeFileError::Write);

  if (placing_ == Placing::Replace) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(SafeFileError::Place);
  } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) Fail(SafeFileError::Place);
    // A file system without the flag: link() fails as well where a file has
    // the name, so nothing is replaced either way.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) Fail(SafeFileError::Place);
    ::unlink(temporary_.c_str());
  }
  placed_ = true;
  SyncFolderOf(target_);
}

void WriteFileSafely(const std::string& path, const void* bytes, size_t size) {
  SafeFile file(path, Placing::Replace);
  file.Write(bytes, size);
  file.Commit();
}

void AppendSafely(const std::string& path, const std::function<std::string(int fd, off_t size)>& compose) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail(SafeFileError::Create);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(SafeFileError::Create);
  if (!S_ISREG(st.st_mode)) Fail(SafeFileError::Create, EINVAL);

  const std::string bytes = compose(fd, st.st_size);
  ssize_t r;
  do {
    r = ::write(fd, bytes.data(), bytes.size());
  } while (r < 0 && errno == EINTR);
  if (r != ssize_t(bytes.size())) {
    const int error = r < 0 ? errno : ENOSPC;
    // Nothing more can be done should the half line not go; the failure
    // still counts.
    if (r > 0) (void)::ftruncate(fd, st.st_size);
    Fail(SafeFileError::Write, error);
  }
  if (::fdatasync(fd) != 0) Fail(SafeFileError::Write);
}

}  // namespace store
