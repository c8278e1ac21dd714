#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace fuzz {
namespace {

QString& Folder() {
  static QString folder;
  return folder;
}

void RemoveFolder() {
  // QDir takes an empty path as the current directory, so without this test the removal could hit
  // the working directory.
  if (!Folder().isEmpty()) QDir(Folder()).removeRecursively();
}

}  // namespace

QString ProgramFolder() {
  if (Folder().isEmpty()) {
    // In memory when the system has a tmpfs there: the replacements sync
    // their file, which costs a disk far more than the reading under test.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    QByteArray name = QByteArray(base) + "/somorina-fuzz-XXXXXX";
    // mkdtemp replaces the six X's inside the buffer, so name holds the real path afterwards.
    if (::mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Folder() = QString::fromLocal8Bit(name);
    // Registered after the string in Folder() was constructed, so at exit it runs before that
    // string is destroyed.
    std::atexit(RemoveFolder);
  }
  return Folder();
}

void UseProgramFolder() {
  static bool given = false;
  if (given) return;
  given = true;
  // The readers under test write no dates; one asked for would be news, so it
  // stops the run.
  store::SetProgramFolder({ProgramFolder(), [](const QDate&) -> QString {
                             std::fprintf(stderr, "the file operations asked for a short date\n");
                             std::abort();
                           }});
}

void WriteFile(const QString& path, const unsigned char* data, size_t size) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  // A write may take only part: if 4 of 10 bytes go out, data moves on by 4 and 6 remain. With
  // size 0 the loop is skipped and the truncated file stays empty.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    FUZZ_CHECK(n > 0);
    data += n;
    size -= size_t(n);
  }
  ::close(fd);
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  FUZZ_CHECK(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

}  // namespace fuzz
