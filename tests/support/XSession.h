// The end-to-end harness: a private X display (Xvfb) with or without a window
// manager, the programs a test starts on it, and the test's own eyes and
// hands on that display (its own X connection, xdotool for input).
//
// Each test makes its own XSession, so tests run side by side, each on the
// display its Xvfb picked. A session ends exactly the processes it started.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using WindowId = uint32_t;

// Polls `done` every 20 ms until it holds or `timeout` has passed.
bool WaitUntil(const std::function<bool()>& done, Millis timeout = 5s);

// Where the subject window and the other fixture programs were built.
std::string FixturePath(const std::string& name);

// A program a test started, in its own process group. Its standard output is
// read line by line; its standard error goes to a file, read with Stderr().
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> env;  // the whole environment, NAME=value
    std::string workdir;           // empty: the test's own
    bool asNobody = false;         // runs as nobody:nogroup, no supplementary groups
    bool pipeStdin = false;        // WriteLine() feeds it; otherwise /dev/null
    int inheritFd = -1;            // one more descriptor the program keeps open
  };

  ChildProcess() = default;
  // Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // Kill()

  pid_t pid() const { return pid_; }
  bool Running();

  // The next line of standard output (without the newline), or nothing when
  // none comes within `timeout` or the output has ended.
  std::optional<std::string> ReadLine(Millis timeout = 10s);
  // Reads lines until one begins with `prefix` and gives that one.
  std::optional<std::string> WaitForLine(const std::string& prefix, Millis timeout = 10s);
  void WriteLine(const std::string& line);
  void CloseStdin();

  // The exit code (128 + the signal's number when a signal ended it), or
  // nothing while it still runs after `timeout`.
  std::optional<int> Wait(Millis timeout = 10s);
  // SIGTERM to its process group, SIGKILL after `grace`, reaped either way.
  void Kill(Millis grace = 2s);

  std::string Stderr() const;

 private:
  void Reap(int status);
  void Release();

  pid_t pid_ = -1;
  int stdout_ = -1;
  int stdin_ = -1;
  std::string buffer_;
  bool outputEnded_ = false;
  std::string stderrPath_;
  std::optional<int> exitCode_;
};

class XSession {
 public:
  enum class Wm { None, Openbox };
  struct Options {
    Wm wm = Wm::Openbox;
    bool shm = true;       // false: the server offers no MIT-SHM
    int depth = 24;        // the screen's depth (Xvfb -screen 0 1920x1080xDEPTH)
    int visualClass = -1;  // Xvfb -cc: the root visual's class (5 DirectColor); -1 the default
  };

  // Starts Xvfb (1920 x 1080, depth 24 unless told) and the window manager, and waits
  // until both are up. Throws std::runtime_error when one does not start.
  explicit XSession(Wm wm = Wm::Openbox);
  explicit XSession(const Options& options);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  bool hasWindowManager() const { return wm_ != Wm::None; }
  // A folder of the session's own, removed with it.
  const std::string& tempDir() const { return tempDir_; }
  // The environment for a program on this display: DISPLAY, QT_QPA_PLATFORM
  // xcb, a UTF-8 locale, a runtime folder and home of its own, quiet Qt.
  std::vector<std::string> Env(bool asNobody = false) const;

  // Starts a program on this display.
  ChildProcess Start(const std::string& program, const std::vector<std::string>& args, bool asNobody = false,
                     const std::string& workdir = {}, bool pipeStdin = false) const;
  // Starts the subject window (SubjectPattern.h) and waits for its "ready"
  // line. `inside` gets its inside area on the root when given. As nobody,
  // it runs a copy that nobody can reach (ReachableCopy).
  ChildProcess StartSubject(const std::vector<std::string>& args = {}, QRect* inside = nullptr,
                            bool asNobody = false) const;

  // A copy of a built program in the session's folder, which everyone may
  // enter, made once; for programs run as nobody.
  std::string ReachableCopy(const std::string& program) const;

  xcb_connection_t* connection() const { return c_; }

  // ---- looking ----
  // A viewable top-level window whose title (_NET_WM_NAME or WM_NAME) is
  // `title`, waiting for it up to `timeout`; 0 when none appears.
  WindowId FindWindow(const QString& title, Millis timeout = 10s);
  // True once no viewable window has the title (within `timeout`).
  bool WaitWindowGone(const QString& title, Millis timeout = 10s);
  // Titles: _NET_WM_NAME when set, else WM_NAME.
  QString Title(WindowId window);
  std::optional<QByteArray> RawProperty(WindowId window, const char* name);
  // The window's inside area and its outer frame, on the root.
  QRect Geometry(WindowId window);
  QRect FrameGeometry(WindowId window);
  bool Viewable(WindowId window);
  // With a manager: its _NET_ACTIVE_WINDOW; without: the top-level window
  // holding the input focus. 0 for none.
  WindowId ActiveWindow();
  QString ActiveTitle();
  bool WaitActive(WindowId window, Millis timeout = 5s);
  WindowId InputFocus();  // the raw focus window
  // The top-level windows, bottom to top (the manager's stacking list with
  // one, the root's children without).
  std::vector<WindowId> Stacking();
  bool HasNetWmState(WindowId window, const char* state);
  // The viewable override-redirect windows on the root: menus, popups and
  // hints, which no window manager frames.
  std::vector<WindowId> Popups();
  // Waits for such a window that is not among `before`; 0 when none comes.
  WindowId WaitNewPopup(const std::vector<WindowId>& before, Millis timeout = 5s);
  // The X CLIPBOARD selection's owner; 0 when nothing holds the clipboard.
  WindowId ClipboardOwner();
  // The root window's picture, and a PNG of it (to look at after a failure).
  QImage Grab();
  bool Screenshot(const std::string& path);

  // ---- acting ----
  void MovePointer(QPoint at);
  void Click(QPoint at, int button = 1);
  void TypeText(const std::string& ascii);
  void Key(const std::string& keysym);  // xdotool names: "Return", "Escape", "alt+F4"
  // Activates a window the way a user's click would (EWMH with a manager,
  // raise and focus without one) and waits until it is active.
  bool Activate(WindowId window);
  // A menu item chosen from the keyboard, as a user does: the window
  // activated, then alt+`menu` and `item` (their access keys). False when
  // the window could not be activated.
  bool ChooseMenuItem(WindowId window, const std::string& menu, const std::string& item);
  // Asks the manager to iconify the window (ICCCM WM_CHANGE_STATE).
  void Iconify(WindowId window);
  // Waits for a window titled `title` (a message box), activates it and
  // presses `key` (Return takes the default button); true once it is gone.
  bool AnswerMessageBox(const QString& title, const std::string& key = "Return", Millis timeout = 10s);

 private:
  uint32_t Atom(const char* name);
  std::vector<uint32_t> Cardinals(WindowId window, const char* property);
  WindowId TopLevelOf(WindowId window);
  void Xdotool(const std::vector<std::string>& args);
  void Shutdown();
  bool WaitUntilManaging(Millis timeout);

  Wm wm_;
  std::string tempDir_;
  std::string display_;
  ChildProcess xvfb_;
  ChildProcess wmProcess_;
  xcb_connection_t* c_ = nullptr;
  uint32_t root_ = 0;
};

// Test names and messages read "Openbox" / "NoWindowManager".
std::string ToString(XSession::Wm wm);
void PrintTo(XSession::Wm wm, std::ostream* os);
void PrintTo(const XSession::Options& options, std::ostream* os);

// The camera window's title, which the end-to-end tests look for.
inline const QString kCamera = QString::fromUtf8("ソモリナ");

// A fresh program folder: a copy of the built one (somorina, camera.bmp,
// blunk.bmp) in a temporary folder open to everyone, so the program can run
// as nobody too. Removed with the object.
class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& path() const { return path_; }
  // The folder joined with a name that begins with "/".
  std::string File(const std::string& name) const { return path_ + name; }
  // The bytes of that file; empty when it is missing.
  QByteArray Read(const std::string& name) const;
  // Starts somorina from the folder, on the session's display.
  ChildProcess Start(const XSession& session, bool asNobody = false,
                     const std::vector<std::string>& args = {}) const;

 private:
  std::string path_;
};

}  // namespace e2e
