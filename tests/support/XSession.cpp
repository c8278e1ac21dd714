/*
 * Gives an end-to-end test its own X display: an Xvfb server, openbox on request, and the programs
 * under test, which it watches and drives over one xcb connection and through xdotool.
 * ChildProcess owns a program's process group, its pipes and its stderr file. XSession starts the
 * server first, learns the display number from a pipe, connects, and starts the window manager
 * last; Shutdown goes the other way. ProgramFolder holds a copy of the program to run in. Waits
 * poll against a steady clock, and a failed setup throws.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "RootRights.h"
#include "platform/CompoundText.h"

namespace e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A nonzero errno is added to the text, so callers whose failure is no system error set errno to 0
// first; a stale value would name a false reason.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

// The condition is tested before the clock, so a timeout of 0 still tests it once. The wait may
// overrun the timeout by one step and the time done() takes.
template <typename Done>
bool PollUntil(Millis timeout, Done done, Millis step = 20ms) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

// The pattern must end in XXXXXX: mkdtemp writes the chosen name over it in place, which is why it
// works on a string of its own.
std::string MakeTempDir(const char* pattern) {
  std::string path = (fs::temp_directory_path() / pattern).string();
  if (!mkdtemp(path.data())) Fail("mkdtemp");
  return path;
}

// Owns a reply that xcb allocated with malloc, so that it is freed on every way out of a method.
// It holds null after a failed request and must be tested before the arrow is used.
template <typename T>
struct Reply {
  T* p;
  explicit Reply(T* reply) : p(reply) {}
  Reply(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

bool WaitUntil(const std::function<bool()>& done, Millis timeout) { return PollUntil(timeout, done); }

// Fixtures are expected beside the subject window's program: with SUBJECT_WINDOW_PATH at
// /b/subject_window, the name x11_probe gives /b/x11_probe.
std::string FixturePath(const std::string& name) {
  return (fs::path(SUBJECT_WINDOW_PATH).parent_path() / name).string();
}

// ---- ChildProcess ---------------------------------------------------------

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const Options& options) {
  static const bool ignoreSigpipe = [] {
    std::signal(SIGPIPE, SIG_IGN);  // a child that died must not take the test with it
    return true;
  }();
  (void)ignoreSigpipe;

  // What allocates memory or looks up names is done before the fork, as the child may do neither.
  // The pointers in argv and envp point into these strings, so the string vectors must not change
  // once the pointers are taken.
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const root_rights::Ids nobody = root_rights::Nobody();

  stderrPath_ = (fs::temp_directory_path() / "somorina-child-XXXXXX").string();
  const int errFd = mkstemp(stderrPath_.data());
  if (errFd < 0) Fail("mkstemp");
  int out[2], in[2] = {-1, -1}, report[2];
  // Close-on-exec makes the report pipe work: a successful exec closes the child's write end and
  // the parent reads end of file, while a failed step sends its errno. It also keeps these ends
  // out of programs started later.
  if (pipe2(out, O_CLOEXEC) || pipe2(report, O_CLOEXEC) || (options.pipeStdin && pipe2(in, O_CLOEXEC)))
    Fail("pipe");

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // The child: only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    int nullFd = open("/dev/null", O_RDONLY);
    // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 stay open in the program
    // while the originals close.
    dup2(options.pipeStdin ? in[0] : nullFd, 0);
    dup2(out[1], 1);
    dup2(errFd, 2);
    // After the fork the child has its own descriptor flags, so clearing this one passes the
    // descriptor to this program and to no other child.
    if (options.inheritFd >= 0) fcntl(options.inheritFd, F_SETFD, 0);
    int err = 0;
    // The folder is entered before the rights are given up, so it may be one that nobody could not
    // enter.
    if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) err = errno;
    if (!err && options.asNobody) err = root_rights::Drop(nobody, /*keepSaved=*/false);
    if (!err) {
      execvpe(argv[0], argv.data(), envp.data());
      err = errno;
    }
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  // Set here as well as in the child, because either may run first and kill(-pid_) needs the group
  // to exist.
  setpgid(pid_, pid_);
  close(errFd);
  close(out[1]);
  // Must come before the read below: while the parent held a write end of its own, end of file
  // would never arrive and a successful start would block for good.
  close(report[1]);
  if (options.pipeStdin) {
    close(in[0]);
    stdin_ = in[1];
  }
  stdout_ = out[0];
  int err = 0;
  const ssize_t n = read(report[0], &err, sizeof err);
  close(report[0]);
  if (n == sizeof err) {
    Wait(5s);
    // Set after Wait, whose system calls can change errno, so that Fail names the child's error.
    errno = err;
    Fail("cannot start " + program);
  }
}

// The assignment releases this object first, so the members' initial values must mean no process
// and no open descriptor.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  Release();
  // The source is left without process, descriptors or file name, so its destructor cannot kill
  // the process or delete the stderr file that now belong here.
  pid_ = std::exchange(other.pid_, -1);
  stdout_ = std::exchange(other.stdout_, -1);
  stdin_ = std::exchange(other.stdin_, -1);
  buffer_ = std::move(other.buffer_);
  outputEnded_ = other.outputEnded_;
  stderrPath_ = std::exchange(other.stderrPath_, {});
  exitCode_ = std::exchange(other.exitCode_, std::nullopt);
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  // Comes first because it needs pid_. Everything is reset afterwards, so a second Release does
  // nothing and no descriptor number is closed twice, when it might already stand for another
  // file.
  Kill();
  if (stdout_ >= 0) close(stdout_);
  if (stdin_ >= 0) close(stdin_);
  stdout_ = stdin_ = -1;
  if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
  stderrPath_.clear();
  pid_ = -1;
  buffer_.clear();
  outputEnded_ = false;
  exitCode_.reset();
}

// Not a pure question: when the process has ended, Wait reaps it, ends the rest of its group and
// stores the exit code.
bool ChildProcess::Running() { return pid_ > 0 && !Wait(0ms); }

// Serves complete lines from buffer_ before it polls, since one read may bring several. An
// unfinished line is never returned: after "ab" and the end of output the result is nullopt, and
// the "ab" stays in the buffer.
std::optional<std::string> ChildProcess::ReadLine(Millis timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (outputEnded_ || stdout_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{stdout_, POLLIN, 0};
    // A timeout and an interrupted poll are treated alike; the next round looks at the clock and
    // gives up there if the time is over.
    if (poll(&p, 1, int(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(stdout_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, n);
    } else if (n == 0 || errno != EINTR) {
      outputEnded_ = true;
    }
  }
}

// Lines without the prefix are dropped for good, so waits must follow the order in which the child
// prints. One deadline covers them all; once it has passed, lines already in the buffer are still
// looked at.
std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix, Millis timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
    auto line = ReadLine(std::max(left, 0ms));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

// Continues from `done` after a partial or interrupted write. When the child is gone the write
// fails with EPIPE and the rest is dropped in silence; the caller notices by the missing answer.
void ChildProcess::WriteLine(const std::string& line) {
  if (stdin_ < 0) return;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(stdin_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += n;
  }
}

void ChildProcess::CloseStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

// Follows the shell's convention: exit code 3 stays 3, and an end by signal 9 becomes 128 + 9 =
// 137.
void ChildProcess::Reap(int status) {
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> ChildProcess::Wait(Millis timeout) {
  // A reaped process is answered from the stored code, as its id may by now belong to another
  // process. Without any process the answer is nullopt.
  if (exitCode_ || pid_ <= 0) return exitCode_;
  const auto end = Clock::now() + timeout;
  for (;;) {
    // Seen first without reaping: while the leader is a zombie its group id
    // cannot be taken by another process, so what is left of the group can
    // be ended safely.
    siginfo_t info{};
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      // The negative id reaches the whole group, so helpers the program left running end too, even
      // after a normal exit.
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      Reap(status);
      return exitCode_;
    }
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// Asks the group to end with SIGTERM and forces it with SIGKILL once the grace is over. After the
// end has been seen it sends nothing, so calling it again is harmless.
void ChildProcess::Kill(Millis grace) {
  if (pid_ <= 0 || exitCode_) return;
  kill(-pid_, SIGTERM);
  if (Wait(grace)) return;
  kill(-pid_, SIGKILL);
  Wait(10s);
}

// Reads the file from its start on each call, so it also works while the child runs and gives what
// was written so far. After Release there is no file and the text is empty.
std::string ChildProcess::Stderr() const {
  std::ifstream f(stderrPath_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- XSession -------------------------------------------------------------

XSession::XSession(Wm wm) : XSession(Options{wm, true}) {}

XSession::XSession(const Options& options) : wm_(options.wm) {
  tempDir_ = MakeTempDir("somorina-e2e-XXXXXX");
  // mkdtemp opens the folder to its owner alone, but programs run as nobody must pass through it.
  // The modes are set by chmod because the umask would cut those given at creation.
  chmod(tempDir_.c_str(), 0755);
  fs::create_directories(tempDir_ + "/home/.config");
  chmod((tempDir_ + "/home").c_str(), 0777);
  chmod((tempDir_ + "/home/.config").c_str(), 0777);
  // A runtime folder has to belong to its user and be closed to others, so the two users cannot
  // share one.
  fs::create_directory(tempDir_ + "/runtime");
  chmod((tempDir_ + "/runtime").c_str(), 0700);
  fs::create_directory(tempDir_ + "/runtime-nobody");
  chmod((tempDir_ + "/runtime-nobody").c_str(), 0700);
  // Only root can start programs as nobody, and give nobody this folder.
  const root_rights::Ids nobody = root_rights::Nobody();
  if (root_rights::Held() && chown((tempDir_ + "/runtime-nobody").c_str(), nobody.uid, nobody.gid) != 0)
    Fail("chown");

  int displayPipe[2];
  if (pipe2(displayPipe, O_CLOEXEC)) Fail("pipe");
  // With -displayfd the server picks a free display number itself and writes it to the descriptor,
  // so sessions can run side by side. With -noreset it does not start over when its last client
  // leaves.
  std::vector<std::string> args{"-displayfd",
                                std::to_string(displayPipe[1]),
                                "-screen",
                                "0",
                                "1920x1080x" + std::to_string(options.depth),
                                "-nolisten",
                                "tcp",
                                "-noreset"};
  if (!options.shm) args.insert(args.end(), {"-extension", "MIT-SHM"});
  if (options.visualClass >= 0) args.insert(args.end(), {"-cc", std::to_string(options.visualClass)});
  ChildProcess::Options xo;
  xo.env = {std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  xo.inheritFd = displayPipe[1];
  try {
    xvfb_ = ChildProcess("Xvfb", args, xo);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so this branch closes the pipe
    // and removes the folder itself.
    close(displayPipe[0]);
    close(displayPipe[1]);
    fs::remove_all(tempDir_);
    throw;
  }
  // Xvfb has its own copy. With this one closed, a server that dies gives end of file below, and
  // the loop stops without waiting out the 20 seconds.
  close(displayPipe[1]);
  // Xvfb writes the display number it took, then a newline.
  std::string number;
  const auto end = Clock::now() + 20s;
  // The number may come in pieces, so only the newline shows that it is complete: "9" and then
  // "9\n" make display :99.
  while (number.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd p{displayPipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[32];
    const ssize_t n = read(displayPipe[0], chunk, sizeof chunk);
    if (n <= 0) break;
    number.append(chunk, n);
  }
  close(displayPipe[0]);
  if (number.find('\n') == std::string::npos) {
    const std::string err = xvfb_.Stderr();
    xvfb_.Kill();
    fs::remove_all(tempDir_);
    errno = 0;
    Fail("Xvfb gave no display number: " + err);
  }
  display_ = ":" + number.substr(0, number.find('\n'));

  int screen = 0;
  c_ = xcb_connect(display_.c_str(), &screen);
  // xcb_connect does not return null on failure; it gives a connection in an error state, which
  // still has to be freed by xcb_disconnect.
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    xvfb_.Kill();
    fs::remove_all(tempDir_);
    errno = 0;
    Fail("cannot connect to " + display_);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;

  if (wm_ == Wm::Openbox) {
    wmProcess_ = Start("openbox", {"--sm-disable"});
    if (!WaitUntilManaging(20s)) {
      const std::string err = wmProcess_.Stderr();
      Shutdown();
      errno = 0;
      Fail("openbox did not start: " + err);
    }
  }
}

// Openbox names its check window before it handles map requests, and a
// window mapped in between stays unmapped for good: the manager counts as
// up once a window of ours, mapped, gets WM_STATE from it.
bool XSession::WaitUntilManaging(Millis timeout) {
  const auto end = Clock::now() + timeout;
  const bool named = PollUntil(timeout, [&] {
    auto check = Cardinals(root_, "_NET_SUPPORTING_WM_CHECK");
    if (check.empty()) return false;
    // The root's property could still name a window that is gone or was reused, so the named
    // window must hold the same property, pointing at itself.
    auto self = Cardinals(check[0], "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self[0] == check[0];
  });
  if (!named) return false;
  while (Clock::now() < end) {
    // Each try takes a new window and gives it a second, because one that missed its moment would
    // never be managed.
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    const bool managed = PollUntil(
        1s, [&] { return !Cardinals(w, "WM_STATE").empty(); }, 10ms);
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
    if (managed) return true;
  }
  return false;
}

XSession::~XSession() { Shutdown(); }

// The window manager ends while its server still runs, then the connection closes, and the server
// goes last. Each step leaves its member empty, so a second call finds nothing to do.
void XSession::Shutdown() {
  wmProcess_.Kill();
  if (c_) xcb_disconnect(c_);
  c_ = nullptr;
  xvfb_.Kill();
  if (!tempDir_.empty()) {
    std::error_code ignored;
    fs::remove_all(tempDir_, ignored);
  }
  tempDir_.clear();
}

// This is the whole environment of a started program: nothing else of the test's own gets through,
// so the user's locale and desktop session have no influence. Both users share the home folder and
// differ only in the runtime folder.
std::vector<std::string> XSession::Env(bool asNobody) const {
  return {
      std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
      "HOME=" + tempDir_ + "/home",
      "XDG_CONFIG_HOME=" + tempDir_ + "/home/.config",
      "XDG_RUNTIME_DIR=" + tempDir_ + (asNobody ? "/runtime-nobody" : "/runtime"),
      "DISPLAY=" + display_,
      "QT_QPA_PLATFORM=xcb",
      "LANG=C.UTF-8",
      "QT_LOGGING_RULES=*.debug=false;*.info=false",
      "QT_ACCESSIBILITY=0",
      "NO_AT_BRIDGE=1",
      "DBUS_SESSION_BUS_ADDRESS=disabled:",
  };
}

std::string XSession::ReachableCopy(const std::string& program) const {
  // The build folder may lie where only its owner can enter (a clone in a
  // folder from mktemp -d, or in root's home): nobody runs a copy in the
  // session's own folder, which everyone may enter.
  const fs::path folder = fs::path(tempDir_) / "programs";
  const fs::path copy = folder / fs::path(program).filename();
  std::error_code ignored;
  // A copy made earlier in the session is used again, which also avoids writing over a program
  // that may be running. Only the file name identifies it.
  if (fs::exists(copy, ignored)) return copy.string();
  fs::create_directories(folder);
  chmod(folder.c_str(), 0755);
  fs::copy_file(program, copy);
  chmod(copy.c_str(), 0755);
  return copy.string();
}

ChildProcess XSession::Start(const std::string& program, const std::vector<std::string>& args, bool asNobody,
                             const std::string& workdir, bool pipeStdin) const {
  ChildProcess::Options o;
  o.env = Env(asNobody);
  o.workdir = workdir;
  o.asNobody = asNobody;
  o.pipeStdin = pipeStdin;
  return ChildProcess(program, args, o);
}

// Returns only after the subject has printed its ready line. "ready 10 20 300 200" sets *inside to
// a rectangle at 10, 20 of 300 x 200 pixels; a null `inside` skips that.
ChildProcess XSession::StartSubject(const std::vector<std::string>& args, QRect* inside,
                                    bool asNobody) const {
  const std::string path = FixturePath("subject_window");
  ChildProcess subject = Start(asNobody ? ReachableCopy(path) : path, args, asNobody);
  const auto ready = subject.WaitForLine("ready ", 20s);
  if (!ready) {
    errno = 0;
    Fail("the subject window did not come up: " + subject.Stderr());
  }
  if (inside) {
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(ready->c_str(), "ready %d %d %d %d", &x, &y, &w, &h);
    *inside = QRect(x, y, w, h);
  }
  return subject;
}

// The 0 asks the server to create an unknown name, so XCB_NONE means a failed request and not a
// missing atom. Each call is a round trip to the server.
uint32_t XSession::Atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
  return r ? r->atom : XCB_NONE;
}

// The length limit counts units of four bytes, so 1 << 16 allows 256 KiB and a longer value comes
// back cut. A missing property gives nullopt, an empty one an empty array.
std::optional<QByteArray> XSession::RawProperty(WindowId window, const char* name) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
  if (!r || r->type == XCB_NONE) return std::nullopt;
  return QByteArray(static_cast<const char*>(xcb_get_property_value(r.p)),
                    xcb_get_property_value_length(r.p));
}

// Also serves for windows and atoms, which are 32-bit values too: 8 bytes give 2 entries. A
// missing property, a vanished window and a value of another format all give an empty list.
std::vector<uint32_t> XSession::Cardinals(WindowId window, const char* property) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
}

// _NET_WM_NAME is UTF-8 by definition and wins whenever it is set, even to an empty title. For
// WM_NAME the property's type tells the encoding, with Latin-1 for the rest.
QString XSession::Title(WindowId window) {
  if (auto net = RawProperty(window, "_NET_WM_NAME")) return QString::fromUtf8(*net);
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
  if (!r || r->type == XCB_NONE) return {};
  const QByteArray value(static_cast<const char*>(xcb_get_property_value(r.p)),
                         xcb_get_property_value_length(r.p));
  if (r->type == Atom("UTF8_STRING")) return QString::fromUtf8(value);
  if (r->type == Atom("COMPOUND_TEXT")) return platform::x11::DecodeCompoundText(value);
  return QString::fromLatin1(value);
}

bool XSession::Viewable(WindowId window) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Goes down level by level, so a match nearer the root wins. The title must be equal and the
// window viewable. A window that vanishes during the walk gives a failed reply and is passed over.
// The result is 0 when the time runs out.
WindowId XSession::FindWindow(const QString& title, Millis timeout) {
  WindowId found = 0;
  PollUntil(timeout, [&] {
    // Clients sit at most a few levels under the root (inside a frame).
    std::vector<WindowId> level{root_};
    for (int depth = 0; depth < 3 && !found; ++depth) {
      std::vector<WindowId> next;
      for (WindowId parent : level) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
        if (!tree) continue;
        const xcb_window_t* kids = xcb_query_tree_children(tree.p);
        next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.p));
      }
      for (WindowId w : next) {
        if (Viewable(w) && Title(w) == title) {
          found = w;
          break;
        }
      }
      level = std::move(next);
    }
    return found != 0;
  });
  return found;
}

// A hidden window counts as gone, since FindWindow sees viewable ones only. The inner call makes a
// single pass; the waiting is done here.
bool XSession::WaitWindowGone(const QString& title, Millis timeout) {
  return PollUntil(timeout, [&] { return FindWindow(title, 0ms) == 0; });
}

// The server gives a window's position relative to its parent, which may be a frame, so the corner
// 0, 0 is translated to root coordinates instead.
QRect XSession::Geometry(WindowId window) {
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  Reply<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
  if (!g || !t) return {};
  return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

// Climbs to the ancestor right below the root: the frame where the manager put one around the
// window, otherwise the window itself. It gives 0 for the root, for no window and for one that
// vanished; the 64 steps bound the climb.
WindowId XSession::TopLevelOf(WindowId window) {
  for (int i = 0; i < 64 && window != XCB_NONE && window != root_; ++i) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return 0;
    if (tree->parent == root_) return window;
    window = tree->parent;
  }
  return 0;
}

QRect XSession::FrameGeometry(WindowId window) {
  const WindowId frame = TopLevelOf(window);
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, frame), nullptr));
  if (!g) return {};
  // The position needs no translation, as the frame's parent is the root. The reported size leaves
  // the border out, so it is added for both sides: width 100 with border 2 gives 104.
  return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

WindowId XSession::InputFocus() {
  Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return f ? f->focus : 0;
}

WindowId XSession::ActiveWindow() {
  if (hasWindowManager()) {
    auto active = Cardinals(root_, "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
  }
  const WindowId focus = InputFocus();
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return 0;
  return TopLevelOf(focus);
}

QString XSession::ActiveTitle() {
  const WindowId w = ActiveWindow();
  return w ? Title(w) : QString();
}

bool XSession::WaitActive(WindowId window, Millis timeout) {
  // ActiveWindow gives the client under a window manager and the top-level window without one, so
  // the wanted window is brought to the same kind before the two are compared.
  const WindowId want = hasWindowManager() ? window : TopLevelOf(window);
  return PollUntil(timeout, [&] { return ActiveWindow() == want; });
}

// Both ways list from bottom to top. With a manager the entries are clients, without one the
// viewable children of the root.
std::vector<WindowId> XSession::Stacking() {
  if (hasWindowManager()) return Cardinals(root_, "_NET_CLIENT_LIST_STACKING");
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  std::vector<WindowId> windows;
  if (!tree) return windows;
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i)
    if (Viewable(kids[i])) windows.push_back(kids[i]);
  return windows;
}

bool XSession::HasNetWmState(WindowId window, const char* state) {
  const uint32_t atom = Atom(state);
  for (uint32_t a : Cardinals(window, "_NET_WM_STATE"))
    if (a == atom) return true;
  return false;
}

// Menus and tooltips set override_redirect, so the manager puts no frame around them and they stay
// direct children of the root; one level is enough.
std::vector<WindowId> XSession::Popups() {
  std::vector<WindowId> popups;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return popups;
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr));
    if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) popups.push_back(kids[i]);
  }
  return popups;
}

// Take `before` from Popups() ahead of the action that opens the popup. If several are new at
// once, the topmost is given, as it comes last in the list.
WindowId XSession::WaitNewPopup(const std::vector<WindowId>& before, Millis timeout) {
  WindowId found = 0;
  PollUntil(timeout, [&] {
    for (WindowId w : Popups())
      if (std::find(before.begin(), before.end(), w) == before.end()) found = w;
    return found != 0;
  });
  return found;
}

WindowId XSession::ClipboardOwner() {
  Reply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, Atom("CLIPBOARD")), nullptr));
  return r ? r->owner : 0;
}

QImage XSession::Grab() {
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
  if (!g) return {};
  QImage image(g->width, g->height, QImage::Format_RGB32);
  const int band = 128;
  // The screen is fetched in bands to keep each reply small. For 1920 x 1080 a full band is 1920 *
  // 128 * 4 = 983040 bytes, and the ninth and last has 1080 - 1024 = 56 rows.
  for (int y = 0; y < g->height; y += band) {
    const int rows = std::min<int>(band, g->height - y);
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, y, g->width, rows, ~0u), nullptr));
    // The copy below takes four bytes a pixel. A screen with smaller pixels, as at depth 16, sends
    // less data and gives an empty image, so nothing is read past the end of the reply.
    if (!r || xcb_get_image_data_length(r.p) < g->width * rows * 4) return {};
    const auto* src = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r.p));
    for (int row = 0; row < rows; ++row) {
      auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y + row));
      // The server leaves the top byte undefined, while Format_RGB32 expects 0xff there.
      for (int x = 0; x < g->width; ++x) dst[x] = src[row * g->width + x] | 0xff000000u;
    }
  }
  return image;
}

bool XSession::Screenshot(const std::string& path) {
  return Grab().save(QString::fromStdString(path), "PNG");
}

void XSession::Xdotool(const std::vector<std::string>& args) {
  ChildProcess xdotool = Start("xdotool", args);
  // Wait gives nullopt on a timeout, which is unequal to 0, so a hanging xdotool fails just as one
  // with an error code does.
  if (xdotool.Wait(15s) != 0) {
    errno = 0;
    Fail("xdotool failed: " + xdotool.Stderr());
  }
}

void XSession::MovePointer(QPoint at) {
  // xdotool's --sync waits for the pointer to move, which it never does when
  // it stands there already.
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
  if (pointer && pointer->root_x == at.x() && pointer->root_y == at.y()) return;
  Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
}

void XSession::Click(QPoint at, int button) {
  MovePointer(at);
  Xdotool({"click", std::to_string(button)});
}

void XSession::TypeText(const std::string& ascii) { Xdotool({"type", "--delay", "20", "--", ascii}); }

void XSession::Key(const std::string& keysym) { Xdotool({"key", "--delay", "20", keysym}); }

bool XSession::Activate(WindowId window) {
  if (hasWindowManager()) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = Atom("_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 2;
    // Sent to the root with both substructure masks, because that is where a window manager
    // listens for requests from clients.
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  } else {
    // Without a manager nobody acts on such a request, so the window is raised and focused
    // directly: the raise goes to the top-level window, the focus to the window itself.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, TopLevelOf(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  }
  xcb_flush(c_);
  return WaitActive(window);
}

// Unlike Activate it returns once the request is sent, so the caller has to wait for the window to
// disappear.
void XSession::Iconify(WindowId window) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = Atom("WM_CHANGE_STATE");
  e.data.data32[0] = 3;  // IconicState
  xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c_);
}

// The keys go to whichever window has the focus, so the window must be active first. True means
// that the keys were sent, not that the item did its work.
bool XSession::ChooseMenuItem(WindowId window, const std::string& menu, const std::string& item) {
  if (!Activate(window)) return false;
  Key("alt+" + menu);
  Key(item);
  return true;
}

// The timeout applies twice, to the box appearing and to its going away, so a call may take more
// than double. A destroyed box counts as no longer viewable.
bool XSession::AnswerMessageBox(const QString& title, const std::string& key, Millis timeout) {
  const WindowId box = FindWindow(title, timeout);
  if (!box || !Activate(box)) return false;
  Key(key);
  return PollUntil(timeout, [&] { return !Viewable(box); });
}

std::string ToString(XSession::Wm wm) { return wm == XSession::Wm::Openbox ? "Openbox" : "NoWindowManager"; }

// gtest finds PrintTo by the namespace of its argument, so these overloads have to stay in e2e.
void PrintTo(XSession::Wm wm, std::ostream* os) { *os << ToString(wm); }

void PrintTo(const XSession::Options& options, std::ostream* os) {
  *os << ToString(options.wm) << (options.shm ? "" : " without MIT-SHM") << " depth " << options.depth;
  if (options.visualClass >= 0) *os << " visual class " << options.visualClass;
}

// ---- ProgramFolder ----------------------------------------------------------

ProgramFolder::ProgramFolder() {
  path_ = MakeTempDir("somorina-program-XXXXXX");
  // Lets the program write its files here when it runs as nobody.
  chmod(path_.c_str(), 0777);
  for (const char* name : {"somorina", "camera.bmp", "blunk.bmp"}) {
    fs::copy_file(fs::path(SOMORINA_PROGRAM_DIR) / name, fs::path(path_) / name,
                  fs::copy_options::overwrite_existing);
  }
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  // The form with an error code is used because a destructor must not throw.
  fs::remove_all(path_, ignored);
}

// A missing file and an empty one look the same to the caller: both give an empty array.
QByteArray ProgramFolder::Read(const std::string& name) const {
  QFile f(QString::fromStdString(File(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is also the working directory, and this object's destructor deletes it, so it should
// outlive the process returned here.
ChildProcess ProgramFolder::Start(const XSession& session, bool asNobody,
                                  const std::vector<std::string>& args) const {
  return session.Start(path_ + "/somorina", args, asNobody, path_);
}

}  // namespace e2e
