#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <memory>

#include "platform/Desktop.h"

namespace fuzz {
namespace {

// The file operations ask the desktop for nothing but the program folder;
// anything else they asked for would be news, so it stops the run.
class FolderOnlyPlatform : public platform::Desktop {
 public:
  explicit FolderOnlyPlatform(QString folder) : folder_(std::move(folder)) {}
  QString ProgramFolder() override { return folder_; }

  int MsgBox(const QString&, int, const QString&) override { Unexpected("MsgBox"); }
  [[noreturn]] void EndProgram() override { Unexpected("EndProgram"); }
  void DoEvents() override { Unexpected("DoEvents"); }
  QString ShortDate() override { Unexpected("ShortDate"); }
  QString ExeName() override { Unexpected("ExeName"); }
  bool PrevInstance() override { Unexpected("PrevInstance"); }
  QSize ScreenPixels() override { Unexpected("ScreenPixels"); }
  double TwipsPerPixelX() override { Unexpected("TwipsPerPixelX"); }
  double TwipsPerPixelY() override { Unexpected("TwipsPerPixelY"); }
  QMargins FrameMargins(QWidget*) override { Unexpected("FrameMargins"); }
  QPoint CursorPos() override { Unexpected("CursorPos"); }
  void SetTopmostShow(QWidget*) override { Unexpected("SetTopmostShow"); }
  void ShowNoActivate(QWidget*) override { Unexpected("ShowNoActivate"); }

 private:
  [[noreturn]] static void Unexpected(const char* what) {
    std::fprintf(stderr, "the file operations asked the desktop for %s\n", what);
    std::abort();
  }
  QString folder_;
};

QString& Folder() {
  static QString folder;
  return folder;
}

void RemoveFolder() {
  if (!Folder().isEmpty()) QDir(Folder()).removeRecursively();
}

}  // namespace

QString ProgramFolder() {
  if (Folder().isEmpty()) {
    // In memory when the system has a tmpfs there: the replacements sync
    // their file, which costs a disk far more than the reading under test.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    QByteArray name = QByteArray(base) + "/somorina-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Folder() = QString::fromLocal8Bit(name);
    std::atexit(RemoveFolder);
  }
  return Folder();
}

void InstallPlatform() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::InstallDesktop(std::make_shared<FolderOnlyPlatform>(ProgramFolder()));
}

void WriteFile(const QString& path, const unsigned char* data, size_t size) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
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
