#include "platform/DesktopPlatform.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/X11Desktop.h"
#include "store/ProgramFolder.h"

// The pictures are compiled into a static library; their resource must be
// registered by hand (outside any namespace, as the macro wants).
static void InitPictures() { Q_INIT_RESOURCE(pictures); }

namespace platform {

namespace {
bool endingFromOutside = false;

// The message boxes up now, so the ending can take them away.
std::vector<QMessageBox*>& OpenBoxes() {
  static std::vector<QMessageBox*> boxes;
  return boxes;
}

std::function<void()>& DisplayLost() {
  static std::function<void()> onLost;
  return onLost;
}
QtMessageHandler previousMessageHandler = nullptr;

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt's xcb platform says this, in its two wordings, right before it exits.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
      DisplayLost()) {
    const std::function<void()> onLost = std::move(DisplayLost());
    DisplayLost() = nullptr;
    endingFromOutside = true;  // and no message box can be shown now
    onLost();
  }
  if (previousMessageHandler) previousMessageHandler(type, context, message);
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
int endSignalPipe[2] = {-1, -1};

// All a signal handler may safely do: one write.
void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(endSignalPipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

bool EndingFromOutside() { return endingFromOutside; }
void SetEndingFromOutside(bool ending) { endingFromOutside = ending; }

int AnswerWithoutUser(int style) {
  switch (style & 0x0F) {
    case 1:
      return vbCancel;  // OK or Cancel: whether to delete
    case 4:
      return vbYes;  // Yes or No: whether to save
    default:
      return vbOK;
  }
}

void WatchDisplayLoss(std::function<void()> onLost) {
  DisplayLost() = std::move(onLost);
  QtMessageHandler previous = qInstallMessageHandler(WatchMessages);
  if (previous != WatchMessages) previousMessageHandler = previous;
}

void WatchEndSignals(std::function<void()> onEnd) {
  if (endSignalPipe[0] >= 0 || ::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onEnd = std::move(onEnd)] {
    char bytes[16];
    while (::read(endSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (endingFromOutside) return;
    // Should the ending hang (a file system that does not answer), the next
    // signal ends the program as it would have without this.
    for (int sig : kEndSignals) {
      struct sigaction current = {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == OnEndSignal)
        ::signal(sig, SIG_DFL);
    }
    endingFromOutside = true;
    for (QMessageBox* box : OpenBoxes()) box->done(0);
    onEnd();
  });
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) {
    struct sigaction before = {};
    // One the program was started ignoring (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

short RoundToShort(double value) {
  // NaN would fail both range tests below and reach the cast, whose result is then undefined.
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);  // the default mode: half to even
  // The range is tested after rounding: 32767.5 rounds to 32768 and is clamped to 32767, while 2.5
  // simply gives 2.
  if (rounded < -32768.0) return -32768;
  if (rounded > 32767.0) return 32767;
  return static_cast<short>(rounded);
}

DesktopPlatform::~DesktopPlatform() {
  if (instanceLock_ >= 0) ::close(instanceLock_);
}

namespace {

// A message box that answers Esc and its close box as the system's boxes do:
// a box with Yes and No alone has no third answer, so it stays up until one
// of the two is chosen.
class MessageBox : public QMessageBox {
 public:
  explicit MessageBox(bool mustChoose) : mustChoose_(mustChoose) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (mustChoose_ && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (mustChoose_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool mustChoose_;
};

}  // namespace

int DesktopPlatform::MsgBox(const QString& text, int style, const QString& title) {
  if (endingFromOutside) {
    // No one is there to answer: the text goes to the standard error.
    const QString line = QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(line));
    return AnswerWithoutUser(style);
  }
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The buttons, first the default one; Esc and the close box give `escape`
  // (0: they do nothing). The texts are set here so they never depend on
  // a translation file being installed.
  struct Choice {
    QMessageBox::StandardButton button;
    const char* text;
    int result;
  };
  std::vector<Choice> choices;
  int escape = vbOK;
  switch (style & 0x0F) {
    case 1:
      choices = {{QMessageBox::Ok, "OK", vbOK}, {QMessageBox::Cancel, "キャンセル", vbCancel}};
      escape = vbCancel;
      break;
    case 4:
      choices = {{QMessageBox::Yes, "はい(&Y)", vbYes}, {QMessageBox::No, "いいえ(&N)", vbNo}};
      escape = 0;
      break;
    default:
      choices = {{QMessageBox::Ok, "OK", vbOK}};
      break;
  }
  MessageBox box(escape == 0);
  box.setWindowTitle(title);
  box.setText(shown);
  switch (style & 0xF0) {
    case 16:
      box.setIcon(QMessageBox::Critical);
      break;
    case 32:
      box.setIcon(QMessageBox::Question);
      break;
    case 48:
      box.setIcon(QMessageBox::Warning);
      break;
    case 64:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  for (const Choice& c : choices) {
    QPushButton* button = box.addButton(c.button);
    button->setText(QString::fromUtf8(c.text));
    if (c.result == escape) box.setEscapeButton(button);
  }
  box.setDefaultButton(choices.front().button);
  box.setWindowModality(Qt::ApplicationModal);
  OpenBoxes().push_back(&box);
  box.exec();
  OpenBoxes().erase(std::find(OpenBoxes().begin(), OpenBoxes().end(), &box));
  if (endingFromOutside) return AnswerWithoutUser(style);
  QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices)
    if (clicked && box.standardButton(clicked) == c.button) return c.result;
  // Only a box that can be dismissed gets here without a button.
  return escape != 0 ? escape : choices.back().result;
}

// _exit skips static destructors and stdio's own flushing, so both streams are flushed by hand
// first.
void DesktopPlatform::EndProgram() {
  // At once: no window's unload runs and nothing more is written.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

// Handlers can run inside this call, so a caller must expect windows to have been changed or
// unloaded when it returns.
void DesktopPlatform::DoEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The Japanese system's short date whatever the locale: rows written under
// different locales keep one form, the form older copies wrote, and it fits
// the album's date label.
QString Desktop::ShortDateOf(const QDate& date) { return date.toString(QStringLiteral("yyyy/MM/dd")); }

QString DesktopPlatform::ShortDate() { return ShortDateOf(QDate::currentDate()); }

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
  return screen ? screen->geometry().size() : QSize(1024, 768);
}

std::vector<QRect> DesktopPlatform::Screens() {
  std::vector<QRect> screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) screens.push_back(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != primary) screens.push_back(screen->geometry());
  if (screens.empty()) screens.push_back(QRect(QPoint(0, 0), ScreenPixels()));
  return screens;
}

double DesktopPlatform::TwipsPerPixelX() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  // An inch has 1440 twips, so 96 dpi gives 15 and 120 dpi gives 12.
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

QPoint DesktopPlatform::CursorPos() { return x11::Available() ? x11::CursorPos() : QCursor::pos(); }

void DesktopPlatform::SetTopmostShow(QWidget* window) {
  if (x11::Available()) {
    x11::SetTopmostShow(window);
  } else {
    // Changing the flag hides a window already shown, so show() has to come after it.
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

namespace {

// Every name fontconfig knows the installed family `family` by: its English
// name and the names in other languages (in a Japanese locale Qt lists
// IPAPGothic as "IPA Pゴシック").
QStringList FontconfigNames(const QString& family) {
  QStringList names;
  FcPattern* pattern = FcPatternCreate();
  const QByteArray utf8 = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
    for (int f = 0; f < fonts->nfont; ++f) {
      FcChar8* name = nullptr;
      for (int i = 0; FcPatternGetString(fonts->fonts[f], FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (!names.contains(QString::fromUtf8(reinterpret_cast<const char*>(name))))
          names << QString::fromUtf8(reinterpret_cast<const char*>(name));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return names;
}

// The name under which Qt lists the installed family, whatever the locale;
// empty when it is not installed.
QString InstalledName(const QString& family, const QStringList& qtFamilies) {
  if (qtFamilies.contains(family)) return family;
  for (const QString& name : FontconfigNames(family))
    if (qtFamilies.contains(name)) return name;
  return QString();
}

// The family fontconfig itself offers for Japanese text, for a desktop that
// has none of the known faces.
QString FontconfigJapanese(const QStringList& qtFamilies) {
  QString found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      found = InstalledName(QString::fromUtf8(reinterpret_cast<const char*>(name)), qtFamilies);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

void SubstituteJapaneseFonts() {
  // The windows name the faces of a Japanese desktop. A proportional face
  // ("Ｐ", "UI") takes a proportional Japanese face first, a fixed-pitch one
  // a fixed-pitch face; the other kind and whatever fontconfig offers for
  // Japanese follow, so that the text renders in any case.
  const char* const proportional[] = {"IPAPGothic", "Noto Sans CJK JP", "IPAexGothic", "VL PGothic",
                                      "TakaoPGothic"};
  const char* const fixedPitch[] = {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"};
  const char* const proportionalFaces[] = {"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic", "ＭＳ Ｐ明朝",
                                           "MS PMincho"};
  const char* const fixedPitchFaces[] = {"ＭＳ ゴシック", "MS Gothic", "ＭＳ 明朝", "MS Mincho"};

  const QStringList qtFamilies = QFontDatabase::families();
  auto installed = [&qtFamilies](const auto& candidates) {
    QStringList names;
    for (const char* candidate : candidates) {
      const QString name = InstalledName(QString::fromUtf8(candidate), qtFamilies);
      if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
  };
  const QStringList p = installed(proportional);
  const QStringList f = installed(fixedPitch);
  QStringList forProportional = p + f;
  QStringList forFixedPitch = f + p;
  const QString offered = FontconfigJapanese(qtFamilies);
  if (!offered.isEmpty()) {
    if (!forProportional.contains(offered)) forProportional << offered;
    if (!forFixedPitch.contains(offered)) forFixedPitch << offered;
  }
  for (const char* face : proportionalFaces)
    QFont::insertSubstitutions(QString::fromUtf8(face), forProportional);
  for (const char* face : fixedPitchFaces) QFont::insertSubstitutions(QString::fromUtf8(face), forFixedPitch);
}

// Qt's own texts (the line edit's menu, the standard buttons) in Japanese, as
// the rest of the interface is, whatever the locale.
void LoadQtJapanese() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace

void SetupApplication() {
  InitPictures();
  QApplication::setQuitOnLastWindowClosed(false);
  LoadQtJapanese();
  SubstituteJapaneseFonts();
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPointSizeF(9);
  QApplication::setFont(font);
}

}  // namespace platform
