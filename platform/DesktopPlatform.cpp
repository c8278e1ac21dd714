#include "platform/DesktopPlatform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDate>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdio>

#include "platform/X11Desktop.h"

// The pictures are compiled into a static library; their resource must be
// registered by hand (outside any namespace, as the macro wants).
static void InitPictures() { Q_INIT_RESOURCE(pictures); }

namespace platform {

namespace {
std::unique_ptr<Platform>& Current() {
  static std::unique_ptr<Platform> platform;
  return platform;
}
}  // namespace

Platform& Sys() {
  if (!Current()) Current() = std::make_unique<DesktopPlatform>();
  return *Current();
}

void SetPlatform(std::unique_ptr<Platform> platform) { Current() = std::move(platform); }

short RoundToShort(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);  // the default mode: half to even
  if (rounded < -32768.0) return -32768;
  if (rounded > 32767.0) return 32767;
  return static_cast<short>(rounded);
}

DesktopPlatform::~DesktopPlatform() {
  if (instanceLock_ >= 0) ::close(instanceLock_);
}

int DesktopPlatform::MsgBox(const QString& text, int style, const QString& title) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box;
  box.setWindowTitle(title);
  box.setText(shown);
  switch (style & 0xF0) {
    case 16: box.setIcon(QMessageBox::Critical); break;
    case 32: box.setIcon(QMessageBox::Question); break;
    case 48: box.setIcon(QMessageBox::Warning); break;
    case 64: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  struct Choice { QMessageBox::StandardButton button; int result; };
  std::vector<Choice> choices;
  switch (style & 0x0F) {
    case 1: choices = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
    case 4: choices = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
    default: choices = {{QMessageBox::Ok, vbOK}}; break;
  }
  for (const Choice& c : choices) box.addButton(c.button);
  // The first button is the default one, as the styles used here have it.
  box.setDefaultButton(choices.front().button);
  if (choices.size() == 2 && (style & 0x0F) == 1) box.setEscapeButton(QMessageBox::Cancel);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices)
    if (clicked && box.standardButton(clicked) == c.button) return c.result;
  return choices.back().result;
}

void DesktopPlatform::EndProgram() {
  // At once: no window's unload runs and nothing more is written.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

void DesktopPlatform::DoEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString Platform::ShortDateOf(const QDate& date) {
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString DesktopPlatform::ShortDate() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString DesktopPlatform::ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QString DesktopPlatform::ExeName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

bool DesktopPlatform::PrevInstance() {
  if (instanceChecked_) return otherInstance_;
  instanceChecked_ = true;
  // The lock sits on the program folder itself, which every copy of the
  // program in it shares whatever its name, and which a re-install (a new
  // executable renamed over the old one) leaves in place. Nothing is written
  // anywhere, and the kernel releases the lock when the process dies.
  const QByteArray folder = QFile::encodeName(ProgramFolder());
  instanceLock_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int result = instanceLock_ < 0 ? -1 : ::flock(instanceLock_, LOCK_EX | LOCK_NB);
  while (result != 0 && instanceLock_ >= 0 && errno == EINTR)
    result = ::flock(instanceLock_, LOCK_EX | LOCK_NB);
  if (result == 0) return otherInstance_ = false;
  // Held by another instance, or not to be had at all (a file system without
  // locks, a folder that cannot be opened): either way no other instance can
  // be ruled out, and two of them would save under the same numbers, so this
  // one does not run.
  if (instanceLock_ >= 0) ::close(instanceLock_);
  instanceLock_ = -1;
  return otherInstance_ = true;
}

QSize DesktopPlatform::ScreenPixels() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().size() : QSize(1024, 768);
}

double DesktopPlatform::TwipsPerPixelX() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double DesktopPlatform::TwipsPerPixelY() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

QMargins DesktopPlatform::FrameMargins(QWidget* window) {
  return x11::Available() ? x11::FrameMargins(window) : QMargins();
}

void DesktopPlatform::AppActivate(const QString& title) {
  if (!x11::ActivateByTitle(title)) Raise(errInvalidCall);
}

void DesktopPlatform::KeybdEvent(int vk, int, int flags, int) {
  // PrintScreen's key-down puts a picture of the whole screen on the clipboard.
  if (vk != VK_SNAPSHOT || (flags & 2) != 0) return;
  QImage screen = x11::GrabScreen();
  if (!screen.isNull()) QGuiApplication::clipboard()->setImage(screen);
}

QImage DesktopPlatform::ClipboardImage() { return QGuiApplication::clipboard()->image(); }

void DesktopPlatform::ClipboardClear() { QGuiApplication::clipboard()->clear(); }

QPoint DesktopPlatform::CursorPos() {
  return x11::Available() ? x11::CursorPos() : QCursor::pos();
}

void DesktopPlatform::SetTopmostShow(QWidget* window) {
  if (x11::Available()) {
    x11::SetTopmostShow(window);
  } else {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
  }
}

void DesktopPlatform::ShowNoActivate(QWidget* window) {
  if (x11::Available()) {
    x11::ShowNoActivate(window);
  } else {
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
  }
}

void SetupApplication() {
  InitPictures();
  QApplication::setQuitOnLastWindowClosed(false);
  // The windows name the fonts of a Japanese desktop; map them onto the
  // Japanese fonts installed here so every label renders its text.
  const QStringList candidates = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                  QStringLiteral("Noto Sans CJK JP"),
                                  QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")};
  QStringList installed;
  const QStringList families = QFontDatabase::families();
  for (const QString& name : candidates)
    if (families.contains(name)) installed << name;
  for (const char* name : {"ＭＳ Ｐゴシック", "ＭＳ ゴシック", "MS UI Gothic"})
    QFont::insertSubstitutions(QString::fromUtf8(name), installed);
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPointSizeF(9);
  QApplication::setFont(font);
}

}  // namespace platform
