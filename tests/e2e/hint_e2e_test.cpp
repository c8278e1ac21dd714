// The hints of the real program on an X display with openbox: the pointer
// moved onto the shoot button brings up the hint just below it, on top and
// without taking the focus from the camera window, and it goes after its time.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <thread>

#include "XSession.h"

namespace {

using e2e::ChildProcess;
using e2e::kCamera;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;

const QString kHintCaption = QString::fromUtf8("ﾂｰﾙﾁｯﾌﾟ ｸﾗｽﾌｫｰﾑ");
const QRect kScreen(0, 0, 1920, 1080);

// Places in the camera window's inside area, in pixels at 96 dpi.
const QPoint kShootButton(216 + 30, 40 + 12);
const QPoint kExitButton(204 + 36, 168 + 12);
const QPoint kBackground(3, 3);

template <typename Done>
bool PollFor(std::chrono::milliseconds timeout, Done done) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class HintEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    program = folder.Start(session);
    camera = session.FindWindow(kCamera, 30s);
    ASSERT_NE(camera, 0u) << program.Stderr();
    ASSERT_TRUE(session.WaitActive(camera, 10s));
    // The inside area lies below the menu bar, which the window holds.
    const QRect client = session.Geometry(camera);
    inside = QRect(client.left(), client.bottom() + 1 - 332, 290, 332);
    hint = session.FindWindow(kHintCaption, 10s);
    ASSERT_NE(hint, 0u) << "the camera window's load loads the hint window";
  }
  void TearDown() override {
    if (HasFailure()) session.Screenshot("/tmp/hint_e2e_failure.png");
  }

  QPoint At(QPoint inInside) const { return inside.topLeft() + inInside; }
  // True while the hint window stands somewhere on the screen.
  bool OnScreen() { return session.Viewable(hint) && session.Geometry(hint).intersects(kScreen); }
  // Waits until a hint stands with its top-left corner at `corner`.
  bool HintAt(QPoint corner) {
    return PollFor(5s, [&] { return OnScreen() && session.Geometry(hint).topLeft() == corner; });
  }
  // Opens the menu ファイル from the keyboard and runs `look` once it shows:
  // the program handles its input in order, so by then it has handled all
  // the pointer moves before, and whatever they do has been done. Closes the
  // menu again.
  void OnceInputIsHandled(const std::function<void()>& look) {
    const auto popups = session.Popups();
    session.Key("alt+f");
    const WindowId menu = session.WaitNewPopup(popups);
    ASSERT_NE(menu, 0u) << "the menu ファイル opens";
    look();
    session.Key("Escape");
    EXPECT_TRUE(PollFor(5s, [&] { return !session.Viewable(menu); })) << "the menu closes";
  }

  XSession session;
  e2e::ProgramFolder folder;
  ChildProcess program;
  WindowId camera = 0;
  WindowId hint = 0;
  QRect inside;
};

TEST_F(HintEndToEnd, ShootButtonHintComesBelowThePointerKeepsTheFocusAndGoes) {
  EXPECT_FALSE(OnScreen()) << "before any hint the window waits off the screen";
  session.MovePointer(At(kBackground));
  const QImage before = session.Grab();

  const QPoint pointer = At(kShootButton);
  session.MovePointer(pointer);
  ASSERT_TRUE(HintAt(pointer + QPoint(0, 24)))
      << "at " << session.Geometry(hint).x() << "," << session.Geometry(hint).y();
  const QRect shown = session.Geometry(hint);
  EXPECT_LT(shown.height(), 40) << "one line of text";
  EXPECT_GT(shown.width(), shown.height());

  // The camera window keeps the focus.
  EXPECT_EQ(session.ActiveTitle(), kCamera);
  EXPECT_EQ(session.ActiveWindow(), camera);

  // On the screen: a one-pixel border in the text colour round the light
  // background, where the camera window showed before.
  ASSERT_TRUE(PollFor(5s, [&] {
    const QImage now = session.Grab();
    return now.pixel(shown.topLeft() + QPoint(2, 2)) != before.pixel(shown.topLeft() + QPoint(2, 2));
  }));
  const QImage screen = session.Grab();
  const QColor border = screen.pixelColor(shown.topLeft());
  const QColor ground = screen.pixelColor(shown.topLeft() + QPoint(2, 2));
  EXPECT_GT(ground.lightness(), 200) << ground.name().toStdString();
  EXPECT_LT(border.lightness(), 100) << border.name().toStdString();
  EXPECT_EQ(screen.pixelColor(shown.bottomRight()), border);

  // It stays its four seconds (well past one), then goes; resting on the
  // button brings no new one.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(OnScreen());
  EXPECT_TRUE(PollFor(15s, [&] { return !session.Viewable(hint); }));
  session.MovePointer(pointer + QPoint(5, 2));
  OnceInputIsHandled([&] { EXPECT_FALSE(OnScreen()); });
  EXPECT_EQ(session.ActiveWindow(), camera);
}

TEST_F(HintEndToEnd, TheBackgroundTakesTheHintAwayAndTheNextButtonShowsItsOwn) {
  session.MovePointer(At(kBackground));
  const QPoint shoot = At(kShootButton);
  session.MovePointer(shoot);
  ASSERT_TRUE(HintAt(shoot + QPoint(0, 24)));
  const int shootWidth = session.Geometry(hint).width();

  // Straight to the exit button: the first hint stays where it is.
  const QPoint exit = At(kExitButton);
  session.MovePointer(exit);
  OnceInputIsHandled([&] { EXPECT_EQ(session.Geometry(hint).topLeft(), shoot + QPoint(0, 24)); });

  session.MovePointer(At(kBackground + QPoint(0, 150)));
  EXPECT_TRUE(PollFor(5s, [&] { return !OnScreen(); })) << "gone at once";
  session.MovePointer(exit);
  ASSERT_TRUE(HintAt(exit + QPoint(0, 24)));
  EXPECT_NE(session.Geometry(hint).width(), shootWidth) << "another text";
  EXPECT_EQ(session.ActiveWindow(), camera);
}

TEST_F(HintEndToEnd, TheHintWindowIsNoTaskbarWindowAndStaysOnTop) {
  // Shown once and taken away, so the next hint only moves the shown window.
  session.MovePointer(At(kBackground));
  const QPoint shoot = At(kShootButton);
  session.MovePointer(shoot);
  ASSERT_TRUE(HintAt(shoot + QPoint(0, 24)));
  session.MovePointer(At(kBackground + QPoint(0, 150)));
  ASSERT_TRUE(PollFor(5s, [&] { return !OnScreen(); }));

  // Another window comes to the front, then the camera window again: the
  // window manager restacks the camera window on top of its windows.
  ChildProcess subject = session.StartSubject({"--geometry", "300x200+100+100"});
  const WindowId other = session.FindWindow(QString::fromUtf8("トゥル"));
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(session.Activate(other));
  ASSERT_TRUE(session.Activate(camera));
  const QImage before = session.Grab();

  const QPoint exit = At(kExitButton);
  session.MovePointer(exit);
  ASSERT_TRUE(HintAt(exit + QPoint(0, 24)));
  const QRect shown = session.Geometry(hint);
  EXPECT_TRUE(PollFor(5s, [&] {
    const QImage now = session.Grab();
    return now.pixel(shown.topLeft() + QPoint(2, 2)) != before.pixel(shown.topLeft() + QPoint(2, 2)) &&
           now.pixelColor(shown.topLeft() + QPoint(2, 2)).lightness() > 200;
  })) << "the hint shows over the camera window";
  EXPECT_EQ(session.ActiveWindow(), camera);

  // Not among the windows a window manager lists for a taskbar.
  const auto stack = session.Stacking();
  EXPECT_EQ(std::find(stack.begin(), stack.end(), hint), stack.end());
}

}  // namespace
