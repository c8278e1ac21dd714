// The services the windows take from the desktop: message boxes, the event
// loop, the program's own file and instance, the screen, the subject window,
// the PrintScreen press and the clipboard. The windows reach all of them
// through Sys(), so a test can put a double in place of the desktop.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "platform/Errors.h"

class QDate;
class QWidget;

namespace platform {

// Thrown through the running handler when the program ends, so the handler
// stops where it is. It never crosses Qt's event loop: every handler entry
// point catches it (see RunHandler in Forms.h).
struct ProgramEnded {};

// Message box styles and results.
enum : int {
  vbOKOnly = 0,
  vbCritical = 16,
  vbOKCancelQuestion = 33,
  vbYesNoQuestion = 36,
  vbExclamation = 48,
};
enum : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

// Windows virtual-key code of the PrintScreen key.
constexpr int VK_SNAPSHOT = 44;

class Platform {
 public:
  virtual ~Platform() = default;

  // A modal message box; a carriage return in the text starts a new line.
  // Returns the result code of the button chosen.
  virtual int MsgBox(const QString& text, int style, const QString& title) = 0;

  // Ends the program at once: no unload runs and nothing more is written.
  // Never returns: the real desktop exits the process, a double records the
  // end, closes every window and throws ProgramEnded.
  [[noreturn]] virtual void EndProgram() = 0;

  // One pass of the event loop.
  virtual void DoEvents() = 0;

  // Today's date as short-date text: always yyyy/MM/dd, the short date of the
  // Japanese system whose language the whole interface speaks, whatever the
  // locale, so every row of the catalogue has one form.
  virtual QString ShortDate() = 0;
  // Any day as the same short-date text.
  virtual QString ShortDateOf(const QDate& date);

  // The folder that holds the executable (no trailing separator except for
  // the root) and the executable's file name without its extension.
  virtual QString ProgramFolder() = 0;
  virtual QString ExeName() = 0;

  // True when another instance of the program runs in its folder, or when
  // that cannot be ruled out. The first call takes the instance lock, which
  // the process keeps until it dies.
  virtual bool PrevInstance() = 0;

  // The screen in pixels, and twips per pixel (15 at 96 dpi). "The screen" is
  // the primary screen: windows centre on it and take its twips per pixel.
  virtual QSize ScreenPixels() = 0;
  // Every screen's place and size on the desktop in pixels, the primary
  // screen first.
  virtual std::vector<QRect> Screens() { return {QRect(QPoint(0, 0), ScreenPixels())}; }
  virtual double TwipsPerPixelX() = 0;
  virtual double TwipsPerPixelY() = 0;

  // The frame the window system puts around a top-level window (title bar
  // included), in pixels; known before the window is first shown.
  virtual QMargins FrameMargins(QWidget* window) = 0;

  // Brings the top-level window with this title to the front: an exact title
  // first, else the first whose title begins with it. Failure 5 when none.
  virtual void AppActivate(const QString& title) = 0;

  // One synthesized key event. For VK_SNAPSHOT it does what the system does
  // for PrintScreen: the whole screen goes onto the clipboard as a picture.
  virtual void KeybdEvent(int vk, int scan, int flags, int extra) = 0;

  // The clipboard's picture (a null image when it holds none), and clearing
  // it. Both fail with 521 while another program holds the clipboard.
  virtual QImage ClipboardImage() = 0;
  virtual void ClipboardClear() = 0;

  // The pointer's position on the screen, in pixels.
  virtual QPoint CursorPos() = 0;
  // Makes a window topmost and shows it, keeping its place and size.
  virtual void SetTopmostShow(QWidget* window) = 0;
  // Shows a window without activating it; the focus stays where it was.
  virtual void ShowNoActivate(QWidget* window) = 0;
};

// The process-wide platform. Installs the real desktop on first use unless a
// test has installed a double.
Platform& Sys();
void SetPlatform(std::unique_ptr<Platform> platform);

// The program has been asked to end from outside (a logout, a shutdown,
// Ctrl+C in a terminal). From then on no message box waits for the user:
// each gets at once the answer that keeps what the user made, Yes at the
// question whether to save a shot, Cancel at the one whether to delete a
// comment, and OK where OK is all there is.
bool EndingFromOutside();
void SetEndingFromOutside(bool ending = true);
int AnswerWithoutUser(int style);

// Rounds to the nearest whole number, a half to the even neighbour, and
// clamps to the 16-bit signed range (positions are stored in 16 bits).
short RoundToShort(double value);

}  // namespace platform
