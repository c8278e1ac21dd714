// The hints of the camera window, driven by real pointer movement: the three
// buttons show their hints, the bare background takes a hint away, and every
// other control takes no part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "camera/Form1.h"
#include "hint_desktop.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

class CameraHints : public HintTest {
 protected:
  void SetUp() override {
    FreshProgram();
    WriteBytes(fake->path(kSettingsFile), "0,1500,1500,600,450,1110,1170,0\r\n");
    RunUntilEnd([] { forms::Show<Form1>(); });
    form = forms::Loaded<Form1>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    fake->shows.clear();
  }
  // A point of the bare background, the `n`-th one found.
  QPoint Background(int n = 0) { return PointOn(form->Inside(), n * 40); }

  void MoveToBackground(int n = 0) { Move(form->Inside(), Background(n)); }

  // True when a hint with this text stands on the screen.
  static bool Showing(const QString& text) {
    frmToolTip* hint = Hint();
    return hint && hint->isVisible() && hint->lblToolTip->text() == text &&
           hint->frameGeometry().intersects(QRect(0, 0, 1920, 1080));
  }

  Form1* form = nullptr;
};

TEST_F(CameraHints, EnteringAButtonFromTheBackgroundShowsItsHintBelowThePointer) {
  form->Command2->setEnabled(true);  // as after a shot
  struct Case {
    forms::Button* Form1::*button;
    const char* text;
  };
  const Case cases[] = {
      {&Form1::Command1, "撮影します"},
      {&Form1::Command2, "撮影した写真を保存"},
      {&Form1::Command3, "ソフトを終了"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QWidget* button = form->*c.button;
    MoveToBackground(n++);
    EXPECT_FALSE(frmToolTip::ShowFlag());
    const QPoint entry(6, 5);
    Move(button, entry);
    ASSERT_TRUE(Showing(c.text));
    frmToolTip* hint = Hint();
    EXPECT_EQ(hint->pos(), button->mapToGlobal(entry) + QPoint(0, 24));
    EXPECT_TRUE(frmToolTip::ShowFlag());
    EXPECT_EQ(hint->Timer1->interval(), 4000);
    EXPECT_TRUE(hint->Timer1->isActive());
    ASSERT_FALSE(fake->shows.empty());
    EXPECT_EQ(fake->shows.back().how, HintDesktop::NoActivate);
    EXPECT_EQ(QApplication::activeWindow(), form) << "the camera window keeps the focus";

    // Moving on inside the button leaves the hint where it came up.
    const QPoint stand = hint->pos();
    for (QPoint p : {QPoint(20, 8), QPoint(40, 15), QPoint(3, 3)}) {
      Move(button, p);
      EXPECT_EQ(hint->pos(), stand);
      EXPECT_TRUE(Showing(c.text));
    }
  }
}

TEST_F(CameraHints, ButtonToButtonWithoutTheBackgroundShowsNoOtherHint) {
  struct Case {
    const char* name;
    std::vector<QWidget*> path;  // between the shoot and the exit button
  };
  const Case cases[] = {
      {"a quick flick", {}},
      {"over other controls only", {form->Frame1, form->Label1, form->Picture1, form->Image2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveToBackground(1);
    Move(form->Command1, {8, 8});
    ASSERT_TRUE(Showing("撮影します"));
    const QPoint stand = Hint()->pos();
    for (QWidget* control : c.path) Move(control, PointOn(control));
    Move(form->Command3, {10, 8});
    EXPECT_TRUE(Showing("撮影します"));
    EXPECT_EQ(Hint()->pos(), stand);

    // Out to the background and back onto the exit button: its own hint.
    MoveToBackground(2);
    EXPECT_FALSE(frmToolTip::ShowFlag());
    EXPECT_FALSE(Showing("撮影します")) << "gone at once";
    Move(form->Command3, {12, 9});
    EXPECT_TRUE(Showing("ソフトを終了"));
    EXPECT_EQ(Hint()->pos(), form->Command3->mapToGlobal(QPoint(12, 9)) + QPoint(0, 24));
  }
}

TEST_F(CameraHints, EveryOtherControlTakesNoPart) {
  const std::pair<const char*, QWidget*> controls[] = {
      {"Picture1", form->Picture1}, {"Frame1", form->Frame1}, {"Label1", form->Label1},
      {"Label2", form->Label2},     {"Frame2", form->Frame2}, {"Label3", form->Label3},
      {"Label4", form->Label4},     {"Label5", form->Label5}, {"Image1", form->Image1},
      {"Image2", form->Image2},     {"Image3", form->Image3},
  };
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    // With a hint current: it neither takes it away nor shows another.
    MoveToBackground(0);
    Move(form->Command1, {8, 8});
    ASSERT_TRUE(Showing("撮影します"));
    const QPoint stand = Hint()->pos();
    Move(control, PointOn(control, 0));
    Move(control, PointOn(control, 1));
    EXPECT_TRUE(frmToolTip::ShowFlag());
    EXPECT_TRUE(Showing("撮影します"));
    EXPECT_EQ(Hint()->pos(), stand);

    // With none: nothing shows.
    MoveToBackground(1);
    fake->shows.clear();
    Move(control, PointOn(control, 2));
    EXPECT_FALSE(frmToolTip::ShowFlag());
    EXPECT_TRUE(fake->shows.empty());
  }
}

TEST_F(CameraHints, TheMenuBarTakesNoPart) {
  QMenuBar* bar = form->menuBar();
  const QPoint free(bar->width() - 5, bar->height() / 2);  // right of the last menu
  const QPoint onMenu = bar->actionGeometry(bar->actions()[1]).center();
  MoveToBackground(0);
  Move(form->Command1, {8, 8});
  ASSERT_TRUE(Showing("撮影します"));
  Move(bar, free);
  Move(bar, onMenu);
  EXPECT_TRUE(frmToolTip::ShowFlag());
  EXPECT_TRUE(Showing("撮影します"));
}

TEST_F(CameraHints, RestingOnAButtonTheHintGoesAndDoesNotComeBack) {
  frmToolTip::SetShowTime(40);  // written after the load, so the next hint uses it
  MoveToBackground(0);
  Move(form->Command1, {8, 8});
  ASSERT_TRUE(Showing("撮影します"));
  ASSERT_TRUE(QTest::qWaitFor([] { return !Hint()->isVisible(); }, 5000));
  EXPECT_TRUE(frmToolTip::ShowFlag());
  fake->shows.clear();
  Move(form->Command1, {20, 10});
  Move(form->Command3, {10, 10});
  EXPECT_FALSE(Hint()->isVisible());
  EXPECT_TRUE(fake->shows.empty());

  // Crossing the background makes the next hint possible.
  MoveToBackground(1);
  Move(form->Command1, {9, 9});
  EXPECT_TRUE(Showing("撮影します"));
}

TEST_F(CameraHints, TheDisabledSaveButtonTakesNoPart) {
  ASSERT_FALSE(form->Command2->isEnabled());
  // A disabled button swallows mouse movement: it neither shows its hint nor
  // hands the movement on to the background behind it.
  MoveToBackground(0);
  Move(form->Command1, {8, 8});
  ASSERT_TRUE(Showing("撮影します"));
  const QPoint stand = Hint()->pos();
  Move(form->Command2, {10, 10});
  Move(form->Command2, {14, 12});
  EXPECT_TRUE(frmToolTip::ShowFlag()) << "the hint is not taken away";
  EXPECT_TRUE(Showing("撮影します"));
  EXPECT_EQ(Hint()->pos(), stand);

  MoveToBackground(1);
  fake->shows.clear();
  Move(form->Command2, {10, 10});
  EXPECT_FALSE(frmToolTip::ShowFlag());
  EXPECT_TRUE(fake->shows.empty()) << "no hint of its own";
  // Enabled, as after a shot, it shows its hint.
  form->Command2->setEnabled(true);
  Move(form->Command2, {12, 11});
  EXPECT_TRUE(Showing("撮影した写真を保存"));
}

TEST_F(CameraHints, UnloadOfTheCameraWindowUnloadsTheHintWindow) {
  SharedState.CameraExitMode = ExitMode::SwitchWindow;  // as the switch to the album has it
  MoveToBackground(0);
  Move(form->Command1, {8, 8});
  QPointer<frmToolTip> hint = Hint();
  ASSERT_TRUE(Showing("撮影します"));
  RunUntilEnd([this] { form->Unload(); });
  EXPECT_FALSE(fake->ended);
  EXPECT_EQ(Hint(), nullptr);
  ASSERT_FALSE(hint.isNull());
  EXPECT_FALSE(hint->isVisible()) << "the hint vanishes with it";
  EXPECT_TRUE(frmToolTip::ShowFlag()) << "kept through the unload";
}

}  // namespace
