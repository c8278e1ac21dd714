// The X11 desktop layer on a real X server, with openbox and with no window
// manager: x11_probe runs the layer's calls on the session's display, the
// session's own connection checks what they did.
#include <gtest/gtest.h>

#include <QImage>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "RootRights.h"
#include "SubjectPattern.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

using e2e::ChildProcess;
using e2e::kCamera;
using e2e::Probe;
using e2e::WindowId;
using e2e::XSession;
using Wm = XSession::Wm;
using namespace std::chrono_literals;

// Matched both as a whole title and as a prefix. The grab tests also find subjects under it that
// were started without --title.
const QString kSubject = QString::fromUtf8("トゥル");

std::string WmLabel(Wm wm) { return e2e::ToString(wm); }

// Writes the X geometry form, size before place: QRect(100, 100, 400, 320) becomes
// "400x320+100+100".
std::string Geometry(QRect r) {
  std::ostringstream s;
  s << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
  return s.str();
}

// A subject window with the given title at the given place.
ChildProcess StartSubject(const XSession& session, const QString& title, QRect at, bool wmNameOnly = false) {
  std::vector<std::string> args{"--title", title.toStdString(), "--geometry", Geometry(at)};
  // With this flag the title is in WM_NAME and _NET_WM_NAME is absent, which the activation test
  // checks before it relies on it.
  if (wmNameOnly) args.push_back("--wm-name-only");
  return session.StartSubject(args);
}

// ---- which window the activation picks ----------------------------------------

struct Subject {
  const char* title;
  bool wmNameOnly;
};

struct ActivationCase {
  // Becomes part of the gtest name, so it keeps to ASCII letters; the titles themselves could not
  // be used there.
  const char* name;
  std::vector<Subject> subjects;  // started in this order: the last on top
  int expected;                   // the subject activated by "トゥル"; -1: none matches
};

// Titles within one case must differ, because the test looks up each window by its title. In
// NoTitleMatches one title is shorter than the one sought and another contains it, but not at the
// start; neither counts as a prefix match.
const ActivationCase kActivationCases[] = {
    {"ExactBeatsPrefixAbove", {{"トゥル", false}, {"トゥルミン 2.0", false}}, 0},
    {"ExactBeatsPrefixBelow", {{"トゥルミン 2.0", false}, {"トゥル", false}}, 1},
    {"PrefixAlone", {{"トゥルミン 2.0", false}}, 0},
    {"TopmostOfTwoPrefixes", {{"トゥルA", false}, {"トゥルB", false}, {"トゥルC", false}}, 2},
    {"WmNameOnly", {{"トゥル", true}}, 0},
    {"WmNameOnlyPrefix", {{"トゥルミン 2.0", true}}, 0},
    {"ExactInWmNameBeatsPrefix", {{"トゥル", true}, {"トゥルミン 2.0", false}}, 0},
    {"TopmostPrefixAcrossNameKinds", {{"トゥルミン", false}, {"トゥルミン 2.0", true}}, 1},
    {"NoTitleMatches", {{"ツール", false}, {"トゥ", false}, {"xトゥル", false}}, -1},
    {"NoWindowAtAll", {}, -1},
};

// gtest finds this overload by argument lookup and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

// Each case runs once per window manager setting: 10 cases times 2 settings give 20 tests.
class ActivationTest : public testing::TestWithParam<std::tuple<Wm, ActivationCase>> {};

TEST_P(ActivationTest, PicksExactTitleElseTopmostPrefix) {
  const auto& [wm, c] = GetParam();
  XSession session(wm);
  std::vector<ChildProcess> subjects;
  std::vector<WindowId> windows;
  for (std::size_t i = 0; i < c.subjects.size(); ++i) {
    const QString title = QString::fromUtf8(c.subjects[i].title);
    // Each step is smaller than the window, so neighbours overlap and their stacking matters: the
    // first covers x 100 to 499, the second starts at x 260, y 190.
    const QRect at(100 + 160 * int(i), 100 + 90 * int(i), 400, 320);
    subjects.push_back(StartSubject(session, title, at, c.subjects[i].wmNameOnly));
    // Waiting for each window before starting the next makes them appear in the order of the list,
    // which the "last on top" rule depends on.
    windows.push_back(session.FindWindow(title));
    ASSERT_NE(windows.back(), 0u) << title.toStdString();
    if (c.subjects[i].wmNameOnly) {
      EXPECT_FALSE(session.RawProperty(windows.back(), "_NET_WM_NAME"));
      EXPECT_TRUE(session.RawProperty(windows.back(), "WM_NAME"));
    }
  }
  // The camera's own window on top and active, so the activation has to move
  // both the focus and the stacking.
  Probe probe(session);
  const WindowId camera = probe.Own({900, 500}, kCamera);
  ASSERT_TRUE(session.Activate(camera));

  const bool found = probe.Activate(kSubject);
  // Without a match the call must report false and leave the focus where it was, on the camera
  // window.
  if (c.expected < 0) {
    EXPECT_FALSE(found);
    EXPECT_EQ(session.ActiveWindow(), camera);
    return;
  }
  ASSERT_TRUE(found);
  const WindowId want = windows[c.expected];
  EXPECT_TRUE(session.WaitActive(want, 2s)) << "active: " << session.ActiveTitle().toStdString();
  // A window manager may handle the focus in its own way, so the server's input focus is compared
  // just where there is none.
  if (!session.hasWindowManager()) {
    EXPECT_EQ(session.InputFocus(), want);
  }
  const auto stacking = session.Stacking();
  // back() on an empty list is undefined, so the test stops here if there is none. The list runs
  // from bottom to top, so its last entry is the topmost window.
  ASSERT_FALSE(stacking.empty());
  EXPECT_EQ(stacking.back(), want);
}

INSTANTIATE_TEST_SUITE_P(X11, ActivationTest,
                         testing::Combine(testing::Values(Wm::Openbox, Wm::None),
                                          testing::ValuesIn(kActivationCases)),
                         [](const auto& info) {
                           return WmLabel(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- the rest of the layer, per window manager -----------------------------------

class X11DesktopTest : public testing::TestWithParam<Wm> {};

// Activation has to work in both directions: on a window of the calling process itself, and on one
// that belongs to another process. The subject is activated first so that the step to the camera
// window is a real change.
TEST_P(X11DesktopTest, ActivatesTheCameraWindowByItsOwnTitle) {
  XSession session(GetParam());
  Probe probe(session);
  const WindowId camera = probe.Own({700, 400}, kCamera);
  ChildProcess subject = StartSubject(session, kSubject, {100, 100, 400, 320});
  const WindowId subjectWindow = session.FindWindow(kSubject);
  ASSERT_TRUE(session.Activate(subjectWindow));

  ASSERT_TRUE(probe.Activate(kCamera));
  EXPECT_TRUE(session.WaitActive(camera, 2s)) << session.ActiveTitle().toStdString();
  ASSERT_TRUE(probe.Activate(kSubject));
  EXPECT_TRUE(session.WaitActive(subjectWindow, 2s)) << session.ActiveTitle().toStdString();
}

TEST_P(X11DesktopTest, IgnoresAWindowNeverShown) {
  XSession session(GetParam());
  Probe probe(session);
  // The probe makes a window with exactly the sought title but never shows it. An exact title
  // beats a prefix, so if unshown windows counted, this one would win over the subject started
  // next, whose title merely begins with it.
  const WindowId hidden = std::stoul(probe.Ask("hidden " + kSubject.toStdString()));
  ASSERT_EQ(session.Title(hidden), kSubject);
  ChildProcess subject = StartSubject(session, QString::fromUtf8("トゥルミン 2.0"), {100, 100, 400, 320});
  const WindowId shown = session.FindWindow(QString::fromUtf8("トゥルミン 2.0"));
  const WindowId camera = probe.Own({900, 500}, kCamera);
  ASSERT_TRUE(session.Activate(camera));

  ASSERT_TRUE(probe.Activate(kSubject));
  EXPECT_TRUE(session.WaitActive(shown, 2s)) << session.ActiveTitle().toStdString();
  // Only the other one, with nothing shown: no match.
  subject.Kill();
  // The killed subject's window may stay for a moment, and would still match as a prefix.
  ASSERT_TRUE(session.WaitWindowGone(QString::fromUtf8("トゥルミン 2.0")));
  EXPECT_FALSE(probe.Activate(kSubject));
}

TEST_P(X11DesktopTest, CursorPosIsThePointerOnTheRoot) {
  XSession session(GetParam());
  Probe probe(session);
  // Besides a point inside, the last column and the last row of the 1920x1080 screen, where an
  // off-by-one or a clamp would show.
  for (QPoint p : {QPoint(123, 456), QPoint(1919, 0), QPoint(0, 1079)}) {
    session.MovePointer(p);
    EXPECT_EQ(probe.Ask("cursor"), std::to_string(p.x()) + " " + std::to_string(p.y()));
  }
}

TEST_P(X11DesktopTest, FrameMarginsAreTheFrameTheWindowGets) {
  XSession session(GetParam());
  Probe probe(session);
  // A resizable window first: a fixed-size one of the same kind has another
  // frame under openbox (no resize grip), so the first answer must not stick;
  // a size fixed by a layout counts before the layout has first run.
  for (const std::string kind : {"resizable", "fixed", "layout"}) {
    SCOPED_TRACE(kind);
    // If the answer has fewer than four numbers, the rest stay at -1, which cannot equal a real
    // margin.
    int l = -1, t = -1, r = -1, b = -1;
    std::istringstream(probe.Ask("frame " + kind)) >> l >> t >> r >> b;
    // The frame a shown window of that kind really has.
    const WindowId w = std::stoul(probe.Ask("show " + kind + " 500 400 framed " + kind));
    // The expected margins are the gaps between the two rectangles. QRect::right() is left + width
    // - 1, but the -1 is in both operands and cancels: an inside of 500 at x 101 ends at 600, a
    // frame of 502 at x 100 ends at 601, so the right margin is 1.
    const QRect inside = session.Geometry(w);
    const QRect frame = session.FrameGeometry(w);
    EXPECT_EQ(l, inside.left() - frame.left());
    EXPECT_EQ(t, inside.top() - frame.top());
    EXPECT_EQ(r, frame.right() - inside.right());
    EXPECT_EQ(b, frame.bottom() - inside.bottom());
    if (session.hasWindowManager()) {
      EXPECT_GT(t, 0) << "openbox gives a title bar";
    } else {
      // With no window manager nothing adds a frame. Comparing one tuple shows all four margins in
      // a failure.
      EXPECT_EQ(std::make_tuple(l, t, r, b), std::make_tuple(0, 0, 0, 0));
    }
  }
}

TEST_P(X11DesktopTest, HintWindowIsTopmostAndTakesNoFocus) {
  XSession session(GetParam());
  ChildProcess subject = StartSubject(session, kSubject, {200, 150, 400, 320});
  const WindowId subjectWindow = session.FindWindow(kSubject);
  // The subject is active before the hint appears, so a hint that took the focus would be noticed
  // below.
  ASSERT_TRUE(session.Activate(subjectWindow));
  Probe probe(session);
  // Lies within the area asked for the subject, so the pixel checks show which of the two is on
  // top.
  const QRect hintAt(300, 250, 120, 24);
  const WindowId hint = std::stoul(probe.Ask("hint 300 250 120 24"));

  EXPECT_EQ(session.ActiveWindow(), subjectWindow) << session.ActiveTitle().toStdString();
  EXPECT_TRUE(e2e::WaitUntil([&] { return session.Geometry(hint) == hintAt; }))
      << "the hint keeps the place and size it was given";
  EXPECT_TRUE(session.HasNetWmState(hint, "_NET_WM_STATE_ABOVE"));
  // WM_HINTS: flags with InputHint (1), and input False.
  const auto hints = session.RawProperty(hint, "WM_HINTS");
  // The property comes as raw bytes; two 32-bit fields, flags and input, need the first 8.
  ASSERT_TRUE(hints && hints->size() >= 8);
  const auto* h = reinterpret_cast<const uint32_t*>(hints->constData());
  // Without this flag the input field carries no meaning, so a False there would not count.
  EXPECT_TRUE(h[0] & 1);
  EXPECT_EQ(h[1], 0u);

  // The colour expected from the probe's hint, read at its centre, pixel (359, 261).
  const QRgb hintColor = qRgb(0x12, 0x34, 0x56);
  EXPECT_EQ(session.Grab().pixel(hintAt.center()), hintColor);
  // Staying above is a state the window manager enforces. With none running, nothing would restore
  // the order after a raise.
  if (session.hasWindowManager()) {
    // Raising the subject leaves the hint above it.
    ASSERT_TRUE(probe.Activate(kSubject));
    EXPECT_EQ(session.Grab().pixel(hintAt.center()), hintColor);
  }
}

TEST_P(X11DesktopTest, ActivationBringsBackAnIconicWindow) {
  if (GetParam() == Wm::None) GTEST_SKIP() << "without a window manager nothing is iconic";
  XSession session(GetParam());
  ChildProcess subject = StartSubject(session, kSubject, {200, 150, 400, 320});
  const WindowId w = session.FindWindow(kSubject);
  session.Iconify(w);
  // An iconic window is no longer viewable and so counts as gone. The id in w was taken before and
  // stays valid for the checks after activation.
  ASSERT_TRUE(session.WaitWindowGone(kSubject));
  Probe probe(session);
  ASSERT_TRUE(probe.Activate(kSubject));
  EXPECT_TRUE(session.WaitActive(w, 2s));
  EXPECT_TRUE(session.Viewable(w));
}

INSTANTIATE_TEST_SUITE_P(X11, X11DesktopTest, testing::Values(Wm::Openbox, Wm::None),
                         [](const auto& info) { return WmLabel(info.param); });

// ---- the harness itself --------------------------------------------------------------

TEST(XSessionTest, RunsProgramsAsNobodyAndEndsThem) {
  if (!root_rights::Held()) GTEST_SKIP() << "only root can start a program as another user";
  // Declared outside the block because it is needed after the subject and the session have been
  // destroyed.
  pid_t pid = 0;
  {
    XSession session(Wm::Openbox);
    ChildProcess subject = session.StartSubject({}, nullptr, /*asNobody=*/true);
    pid = subject.pid();
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, uid;
    while (std::getline(status, line))
      if (line.rfind("Uid:", 0) == 0) uid = line;
    // The Uid line holds four ids separated by tabs. The tabs in the pattern make it match a whole
    // field, so an id such as 165534 does not pass.
    EXPECT_NE(uid.find("\t65534\t"), std::string::npos) << uid;
    EXPECT_NE(session.FindWindow(kSubject), 0u);
    subject.Kill();
    // A wait of zero suffices because Kill() has already seen the process end. Death by a signal
    // is reported as in a shell, 128 plus its number: 143 for SIGTERM.
    EXPECT_EQ(subject.Wait(0ms), 128 + SIGTERM);
  }
  // Signal 0 sends nothing and just tests whether the pid exists. A zombie would still answer 0,
  // so the child must also have been reaped.
  EXPECT_NE(kill(pid, 0), 0) << "the subject outlived its session";
}

// ---- the screen grab ---------------------------------------------------------------

class GrabTest : public testing::TestWithParam<XSession::Options> {};

// The second argument of StartSubject is filled with the rectangle of the subject's contents;
// Mismatch looks for the pattern there and returns an empty text when it fits.
TEST_P(GrabTest, IsTheWholeRootWindowWithTheSubjectAtItsPlace) {
  XSession session(GetParam());
  QRect inside;
  ChildProcess subject = session.StartSubject({"--geometry", "400x320+600+300"}, &inside);
  const WindowId w = session.FindWindow(kSubject);
  ASSERT_TRUE(session.Activate(w));
  EXPECT_EQ(session.Geometry(w), inside);
  Probe probe(session);
  const std::string path = session.tempDir() + "/grab.png";

  EXPECT_EQ(probe.Ask("grab " + path), "1920 1080");
  const QImage grab(QString::fromStdString(path));
  ASSERT_EQ(grab.size(), QSize(1920, 1080));
  EXPECT_EQ(subject_pattern::Mismatch(grab, inside).toStdString(), "");
  // Pixel for pixel what a plain GetImage of the root gives.
  const QImage reference = session.Grab().convertToFormat(grab.format());
  // The reference was converted first because QImage treats images of different formats as
  // unequal, even when they look the same.
  EXPECT_TRUE(grab == reference);
  // A second grab reuses the shared segment and sees the screen as it is now.
  ChildProcess second =
      session.StartSubject({"--title", "second", "--geometry", "200x200+1500+700"}, &inside);
  EXPECT_EQ(probe.Ask("grab " + path), "1920 1080");
  // The second start has overwritten inside, so this looks for the pattern at the new window's
  // place; a stale picture of the screen would fail.
  EXPECT_EQ(subject_pattern::Mismatch(QImage(QString::fromStdString(path)), inside).toStdString(), "");
}

// The shot's own order: the subject comes out from under the camera window
// and the screen is taken at once.
TEST_P(GrabTest, RightAfterActivationShowsTheWindowBroughtForward) {
  XSession session(GetParam());
  QRect inside;
  ChildProcess subject = session.StartSubject({"--geometry", "400x320+600+300"}, &inside);
  Probe probe(session);
  const WindowId camera = probe.Own({650, 280}, kCamera);  // covers most of the subject
  ASSERT_TRUE(session.Activate(camera));
  // The subject must be visibly covered now, otherwise the match at the end would prove nothing
  // about the activation.
  ASSERT_FALSE(subject_pattern::Mismatch(session.Grab(), inside).isEmpty());
  const std::string path = session.tempDir() + "/grab.png";

  // Both commands go in one write, so the probe can grab without waiting for the test to read the
  // first answer. Two separate questions would give the subject extra time to repaint and could
  // hide a grab taken too early.
  probe.Send("activate " + kSubject.toStdString() + "\ngrab " + path);
  EXPECT_EQ(probe.Answer("activate"), "1");
  EXPECT_EQ(probe.Answer("grab"), "1920 1080");
  EXPECT_EQ(subject_pattern::Mismatch(QImage(QString::fromStdString(path)), inside).toStdString(), "");
}

// Openbox appears twice, with and without shared memory, so the plain GetImage path meets the same
// checks; the suffix keeps the test names apart.
INSTANTIATE_TEST_SUITE_P(X11, GrabTest,
                         testing::Values(XSession::Options{Wm::Openbox, true},
                                         XSession::Options{Wm::None, true},
                                         XSession::Options{Wm::Openbox, false}),
                         [](const auto& info) {
                           return WmLabel(info.param.wm) +
                                  (info.param.shm ? "_SharedMemory" : "_PlainGetImage");
                         });

}  // namespace
