// Doubles of the desktop, the screen and the clipboard for the unit and
// window tests: a temporary program folder, scripted message-box answers, a
// scripted subject window and clipboard, and a recorded end of the program.
#pragma once

#include <QDate>
#include <QImage>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "RootRights.h"
#include "platform/Clipboard.h"
#include "platform/Desktop.h"
#include "platform/Platform.h"
#include "platform/Screen.h"

struct ShownMessage {
  QString text;
  int style;
  QString title;
};

// The clipboard: a picture that PrintScreen presses put there, and scripted
// failures of the reads and clears.
class FakeClipboard : public platform::Clipboard {
 public:
  // ---- what the test scripts ----
  // Failures the next clipboard reads or clears throw, in order (0 = none).
  std::deque<int> readFailures;
  std::deque<int> clearFailures;

  // ---- what the test reads back ----
  int clipboardReads = 0;
  int clipboardClears = 0;
  QImage clipboard;  // what the clipboard holds now

  QImage Image() override;
  void Clear() override;
};

// The screen: the titles of the windows on the desktop, and what each press
// of PrintScreen puts on the clipboard.
class FakeScreen : public platform::Screen {
 public:
  explicit FakeScreen(FakeClipboard& clipboard) : clipboard_(clipboard) {}

  // ---- what the test scripts ----
  // Titles of the windows on the desktop, for AppActivate.
  std::set<QString> windows{"トゥル", "ソモリナ"};
  // What each PrintScreen press puts on the clipboard, in order; when the
  // queue is empty a press puts `screenPicture`.
  std::deque<QImage> presses;
  QImage screenPicture;

  // ---- what the test reads back ----
  std::vector<QString> activations;  // titles asked for, found or not
  std::size_t printScreenPresses = 0;

  void AppActivate(const QString& title) override;
  void PressPrintScreen() override;

 private:
  FakeClipboard& clipboard_;
};

// The desktop: a temporary program folder, scripted message-box answers,
// screens and date, and a recorded end of the program.
class FakeDesktop : public platform::Desktop {
 public:
  FakeDesktop();
  ~FakeDesktop() override;

  // ---- what the test scripts ----
  QTemporaryDir dir;  // the program folder
  QString exeName = "somorina";
  bool otherInstance = false;  // PrevInstance() answer
  QString date = "2026/12/21";
  QSize screen{1920, 1080};
  // Every screen, the primary first; empty: the one screen of `screen` at 0, 0.
  std::vector<QRect> screens;
  double tpp = 15;
  QMargins frame{0, 0, 0, 0};
  // Message-box answers, taken in order; an empty queue answers the style's
  // default button. `onMessage` runs while a box is up (before it answers).
  std::deque<int> answers;
  std::function<void(const ShownMessage&)> onMessage;
  // Runs inside each DoEvents pass, before the real event processing.
  std::function<void()> onDoEvents;
  QPoint cursor{0, 0};

  // ---- what the test reads back ----
  std::vector<ShownMessage> messages;
  int doEventsCount = 0;
  bool ended = false;
  std::vector<QWidget*> topmostShown;
  std::vector<QWidget*> shownNoActivate;

  QString folder() const { return dir.path(); }
  QString path(const QString& name) const { return dir.path() + name; }

  // ---- the desktop ----
  int MsgBox(const QString& text, int style, const QString& title) override;
  [[noreturn]] void EndProgram() override;
  void DoEvents() override;
  QString ShortDate() override { return date; }
  QString ProgramFolder() override { return dir.path(); }
  QString ExeName() override { return exeName; }
  bool PrevInstance() override { return otherInstance; }
  QSize ScreenPixels() override { return screens.empty() ? screen : screens.front().size(); }
  std::vector<QRect> Screens() override { return screens.empty() ? Desktop::Screens() : screens; }
  double TwipsPerPixelX() override { return tpp; }
  double TwipsPerPixelY() override { return tpp; }
  QMargins FrameMargins(QWidget*) override { return frame; }
  QPoint CursorPos() override { return cursor; }
  void SetTopmostShow(QWidget* window) override;
  void ShowNoActivate(QWidget* window) override;
};

// The three doubles together, installed as one: the screen's presses land on
// this clipboard, and a test scripts and reads them all through one object.
class FakePlatform : public FakeDesktop, public FakeClipboard, public FakeScreen {
 public:
  FakePlatform() : FakeScreen(static_cast<FakeClipboard&>(*this)) {}

  // Installs a new double as the process-wide desktop, screen and clipboard
  // and returns it.
  static FakePlatform& Install();
  // Installs `fake` (a double of the caller's making) as all three.
  static void Use(std::shared_ptr<FakePlatform> fake);
};

// Runs `body` as an event handler runs: a ProgramEnded stops it quietly.
// Returns true when the program ended inside.
bool RunUntilEnd(const std::function<void()>& body);

// Bytes of a file in the program folder ("" when missing), and writing one.
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// The bytes of a literal, embedded NULs included.
template <size_t N>
QByteArray LiteralBytes(const char (&s)[N]) {
  return QByteArray(s, N - 1);
}

// The CRC-32 of PNG chunks and zip files.
quint32 Crc32(const QByteArray& bytes);

// The catalogue's header line, as the files hold it.
inline const QByteArray kHeader = "\" \"\r\n";

// The failure number `op` throws, 0 when it throws none.
int FailureOf(const std::function<void()>& op);

// A small picture with a recognisable pattern.
QImage PatternImage(int width, int height, int seed = 0);
