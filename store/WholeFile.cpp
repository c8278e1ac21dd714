// Reading a data file whole, and replacing or making one through the one safe
// write of store/SafeFile.h, with the failure numbers the windows tell.
#include "store/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <new>
#include <utility>

#include "store/Failure.h"
#include "store/SafeFile.h"

using store::FailureFromErrno;
using store::Raise;

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Closes now; false (with errno) when the close reports a failure.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// The failure of opening or writing `path` for output. The errno alone does
// not tell a read-only file from a folder without rights, so look at the path:
// an existing folder or read-only file is 75, a missing folder 76, a folder
// that refuses new files 70.
[[noreturn]] void RaiseWriteFailure(const QString& path, int err) {
  if (IsDiskFull(err)) Raise(store::errDiskFull);
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::stat(native.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || ::access(native.constData(), W_OK) != 0) Raise(store::errPathFileAccess);
  } else {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat fs;
    if (::stat(folder.constData(), &fs) != 0 || !S_ISDIR(fs.st_mode)) Raise(store::errPathNotFound);
  }
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      Raise(store::errPermission);
    case ENOENT:
    case ENOTDIR:
      Raise(store::errPathNotFound);
    case 0:
      Raise(store::errDeviceIO);
    default:
      Raise(FailureFromErrno(err));
  }
}

// Opens a data file to read it. 53 when it does not exist; 75 for a folder,
// and for a fifo or a device in its place, which could block or never end.
void OpenForReading(const QString& path, Descriptor& fd) {
  if (!QFileInfo::exists(path)) Raise(store::errFileNotFound);
  const QByteArray native = QFile::encodeName(path);
  fd = Descriptor(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) Raise(FailureFromErrno(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));
  if (!S_ISREG(st.st_mode)) Raise(store::errPathFileAccess);
}

// Up to `size` bytes at `offset` (at the file's position when it is
// negative); 0 at the end.
size_t ReadSome(int fd, char* into, size_t size, off_t offset) {
  for (;;) {
    const ssize_t r = offset < 0 ? ::read(fd, into, size) : ::pread(fd, into, size, offset);
    if (r >= 0) return size_t(r);
    if (errno != EINTR) Raise(FailureFromErrno(errno));
  }
}

// A buffer of `size` bytes, or 7 when there is no memory for it.
void Resize(QByteArray& data, qsizetype size) {
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    Raise(store::errOutOfMemory);
  }
}

bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// With `unchanged`: the file's state, when the file did not change while it
// was read (else st_size is -1).
QByteArray ReadWholeFile(const QString& path, struct stat* unchanged) {
  Descriptor fd(-1);
  OpenForReading(path, fd);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));

  // One spare byte shows at once whether the file grew since fstat.
  QByteArray data;
  qsizetype got = 0;
  Resize(data, qsizetype(st.st_size) + 1);
  for (;;) {
    if (got == data.size()) Resize(data, data.size() * 2);
    const size_t r = ReadSome(fd.get(), data.data() + got, size_t(data.size() - got), -1);
    if (r == 0) break;
    got += qsizetype(r);
  }
  data.truncate(got);
  if (unchanged) {
    struct stat after;
    *unchanged = st;
    if (::fstat(fd.get(), &after) != 0 || !SameFileState(st, after) || got != st.st_size)
      unchanged->st_size = -1;
  }
  return data;
}

[[noreturn]] void RaiseStoreFailure(const QString& path, const store::SafeFileError& error) {
  if (error.step == store::SafeFileError::Write)
    Raise(IsDiskFull(error.error) ? int(store::errDiskFull) : FailureFromErrno(error.error));
  // An existing name that is no regular file (a folder, a fifo).
  if (error.error == EINVAL || error.error == EISDIR) Raise(store::errPathFileAccess);
  RaiseWriteFailure(path, error.error);
}

// Replaces the file with `bytes`: the new file whole, or the old one
// untouched. A symbolic link stays a link: the file it stands for is
// replaced, and keeps its permissions.
void ReplaceFile(const QString& path, const QByteArray& bytes) {
  const std::string native = QFile::encodeName(path).toStdString();
  try {
    const std::string target = store::LinkTarget(native);
    // A folder in its place, or a file the user may not change, is not replaced.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
      Raise(store::errPathFileAccess);
    store::WriteFileSafely(native, bytes.constData(), size_t(bytes.size()));
  } catch (const store::SafeFileError& error) {
    RaiseStoreFailure(path, error);
  }
}

// Makes the file with `bytes` only where none is: false when one is there.
bool CreateFile(const QString& path, const QByteArray& bytes) {
  const std::string native = QFile::encodeName(path).toStdString();
  try {
    store::SafeFile file(store::LinkTarget(native), store::Placing::NoReplace);
    file.Write(bytes.constData(), size_t(bytes.size()));
    file.Commit();
    return true;
  } catch (const store::SafeFileError& error) {
    if (error.error == EEXIST && error.step == store::SafeFileError::Place) return false;
    RaiseStoreFailure(path, error);
  }
}

// The whole of an open file, from its start.
QByteArray ReadFrom(int fd, off_t size) {
  QByteArray data;
  Resize(data, qsizetype(size));
  qsizetype got = 0;
  while (got < data.size()) {
    const size_t r = ReadSome(fd, data.data() + got, size_t(data.size() - got), off_t(got));
    if (r == 0) break;
    got += qsizetype(r);
  }
  data.truncate(got);
  return data;
}
