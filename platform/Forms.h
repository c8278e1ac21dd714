// Windows as the program's design has them: each window class has one
// instance, addressed by its class; showing an unloaded window builds it
// afresh in its design state and runs its load first; unloading runs its
// unload and destroys it. Geometry is in twips: design sizes are the inside
// area (below the title and menu bars), Left and Top are the outer frame's.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <vector>

#include "platform/Platform.h"

class QEventLoop;

namespace forms {

// Runs an event handler. The end of the program stops it quietly; a failure
// the handler left unhandled shows a message box naming it and ends the
// program. Nothing thrown ever leaves it, so nothing crosses Qt's event loop.
void RunHandler(const std::function<void()>& body);

// The program is asked to end from outside (a logout, a shutdown, Ctrl+C):
// every window closes as its close box closes it, so the settings and the
// catalogue are written as the user's own closing would write them, and the
// program ends, without waiting for an answer (see EndingFromOutside). Modal
// windows close first; when a handler is running (a message box or a
// dialog shown, a pass of the event loop), the rest waits until it is done.
void EndFromOutside();

// The connection to the display is lost and the process is about to end:
// each window writes what its unload would write, as far as it can without
// the display (KeepWithoutDisplay), newest window first.
void KeepWithoutDisplay();

// Connects a Qt signal to a handler of a window, through RunHandler. The
// signal's arguments are not passed on.
template <class Sender, class Signal, class Receiver>
void Connect(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)()) {
  QObject::connect(sender, signal, receiver,
                   [receiver, handler] { RunHandler([receiver, handler] { (receiver->*handler)(); }); });
}

// The message of a failure that had no handling of its own.
QString UnhandledFailureText(int number);
// The message of a file that could not be written, where the program goes on.
QString WriteFailureText(int number);
// The message of a photo that could not be saved.
QString SaveFailureText(int number);

class Form : public QMainWindow {
  Q_OBJECT

 public:
  ~Form() override;

  // True once the window's unload has run; the object stays valid until the
  // handler that unloaded it returns. During the unload itself the window
  // still counts as loaded (its unload may run the save, for one).
  bool IsUnloaded() const { return unloaded_; }

  // The outer frame's position in twips, as read and set at run time.
  double Left() const;
  double Top() const;
  void SetLeft(double twips);
  void SetTop(double twips);
  // The outer size in twips, frame, title bar and menu bar included.
  double OuterWidth();
  double OuterHeight();
  // A window whose title bar stands wholly off every screen (a monitor since
  // unplugged, settings edited by hand) is moved to the centre of the primary
  // screen, where the user can reach it. Nothing stored changes.
  void CentreWhenOffScreen();

  // Runs the unload, then takes the window away. Unloading an unloaded
  // window does nothing.
  void Unload();

  // How the window closes when the program is asked to end from outside: as
  // its close box closes it, unless the window keeps something else.
  virtual void CloseFromOutside() { Unload(); }
  // Without a display: what the unload would keep, written without a window
  // system call and without a message box. Nothing by default.
  virtual void KeepWithoutDisplay() {}

  // Pixels for twips, on this screen.
  static int PxX(double twips);
  static int PxY(double twips);

  // The inside area, where the controls stand at their twips positions.
  QWidget* Inside() const { return inside_; }

 protected:
  Form();
  virtual void Form_Load() {}
  virtual void Form_Unload() {}
  // Called from Form_Unload: the window stays loaded, as the Cancel of a
  // close leaves it; the Unload that ran it returns with the window as it was.
  void CancelUnload() { cancelUnload_ = true; }

  void SetInsideSize(int widthTwips, int heightTwips);
  // Fixed single border: minimise and close, neither resized nor maximised.
  // Fixed dialog border: a close box alone, and no place in the taskbar.
  enum class Border { FixedSingle, FixedDialog };
  void SetBorder(Border border);
  void SetBackColor(const QColor& color);
  // Places a control at twips within its parent.
  static void Place(QWidget* control, int left, int top, int width, int height);
  // Keeps mouse movement over a control from reaching the window behind it.
  static void TakesNoPart(QWidget* control);

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QPoint OuterPos() const;
  void MoveOuter(QPoint outer);
  QSize OuterPixels();
  template <class T>
  friend T* Load();
  friend void ShowModal(Form* form);
  friend void DestroyAll();
  friend void EndFromOutside();
  void RunLoad();

  QWidget* inside_;
  // Before its first show a window is placed by its inside area on X11, so
  // the outer position asked for is kept here until the window is shown.
  bool everShown_ = false;
  bool hasPendingOuter_ = false;
  QPoint pendingOuter_;
  bool unloading_ = false;
  bool cancelUnload_ = false;
  bool unloaded_ = false;
  bool loaded_ = false;
  std::function<void()> releaseSlot_;
  QEventLoop* modalLoop_ = nullptr;
};

namespace detail {
template <class T>
T*& Slot() {
  static T* instance = nullptr;
  return instance;
}
void Register(Form* form);
void Forget(Form* form);
}  // namespace detail

// The loaded instance, or nullptr.
template <class T>
T* Loaded() {
  return detail::Slot<T>();
}

// Loads the window when it is not loaded: built afresh, then its load runs.
template <class T>
T* Load() {
  if (!detail::Slot<T>()) {
    T* form = new T;
    detail::Slot<T>() = form;
    form->releaseSlot_ = [form] {
      if (detail::Slot<T>() == form) detail::Slot<T>() = nullptr;
    };
    detail::Register(form);
    form->RunLoad();
  }
  return detail::Slot<T>();
}

// Shows the window modeless (loading it first); a loaded one comes to the front.
template <class T>
T* Show() {
  T* form = Load<T>();
  if (form && !form->IsUnloaded()) {
    form->show();
    form->raise();
    form->activateWindow();
  }
  return form;
}

// Shows a loaded window modal; returns once it has been unloaded.
void ShowModal(Form* form);

template <class T>
void ShowModal() {
  T* form = Load<T>();
  if (form && !form->IsUnloaded()) ShowModal(static_cast<Form*>(form));
}

template <class T>
void Unload() {
  if (T* form = detail::Slot<T>()) form->Unload();
}

// Every window goes at once, without its unload: the end of the program.
void DestroyAll();

// The windows loaded now, in the order they were loaded.
std::vector<Form*> LoadedForms();

}  // namespace forms
