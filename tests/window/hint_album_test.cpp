// The hints of the album window and what the switches between the camera and
// album windows do to the hint window, driven by real pointer movement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "album/Form4.h"
#include "camera/Form1.h"
#include "hint_desktop.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

// Starts the camera window in a fresh program and reaches the album through the camera's own menu
// item, so the real load and unload order of the windows applies. The tests turn on one flag,
// frmToolTip::ShowFlag: showing a hint sets it, crossing the bare background clears it, and while
// it is set no further hint comes up.
class AlbumHints : public HintTest {
 protected:
  // Twenty photos, the album on its second page: both page pictures act.
  void SetUp() override {
    FreshProgram();
    WriteBitmapFile(fake->path(kBlankPicture), PatternImage(40, 30, 99));
    QDir(fake->folder()).mkdir("album");
    QByteArray catalogue = "\" \"\r\n";
    for (int k = 0; k < 20; ++k) {
      const QString name = QStringLiteral("pic%1.pal").arg(k);
      WriteBitmapFile(fake->path(kAlbumFolderPath + name), PatternImage(24, 18, k));
      catalogue += CatalogueRowLine(AlbumEntry{name, QStringLiteral("2026/12/01"), QString()});
    }
    WriteBytes(fake->path(kCatalogueFile), catalogue);
    // The first field is the photo count, the last the page counted from 0. Eight pictures fit a
    // page, so twenty photos make pages 0 to 2, and page 1 has a neighbour on either side.
    WriteBytes(fake->path(kSettingsFile), "20,1500,1500,600,450,1110,1170,1\r\n");
    camera = StartCamera();
    ASSERT_NE(camera, nullptr);
  }
  Form1* StartCamera() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    Form1* form = forms::Loaded<Form1>();
    if (form) {
      // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void;
      // a null result is left for the caller to assert.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    return form;
  }
  // The camera window's album menu item; waits for the album's first tick.
  Form4* SwitchToAlbum() {
    RunUntilEnd([this] { camera->e_a->trigger(); });
    Form4* album = forms::Loaded<Form4>();
    if (!album) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(album));
    EXPECT_TRUE(QTest::qWaitFor([album] { return !album->Timer1->isActive(); }, 5000));
    // The switch unloads the camera window, so the old pointer must not be used again.
    camera = nullptr;
    return album;
  }

  void MoveOnto(QWidget* control, int n = 0) { Move(control, PointOn(control, n)); }
  // Successive values of n pick background points 40 apart in PointOn's order, so a second
  // crossing really moves the pointer.
  void MoveToBackground(forms::Form* form, int n = 0) { MoveOnto(form->Inside(), n * 40); }

  // Visibility alone is not enough: a loaded hint window can stand outside the 1920 by 1080
  // screen, so the text and the position are checked too.
  static bool Showing(const QString& text) {
    frmToolTip* hint = Hint();
    return hint && hint->isVisible() && hint->lblToolTip->text() == text &&
           hint->frameGeometry().intersects(QRect(0, 0, 1920, 1080));
  }

  Form1* camera = nullptr;
};

TEST_F(AlbumHints, ThePicturesShowTheirHintsBelowThePointer) {
  Form4* album = SwitchToAlbum();
  ASSERT_NE(album, nullptr);
  struct Case {
    forms::Picture* picture;
    const char* text;
  };
  const Case cases[] = {
      {album->Image2, "前のページに戻る"},
      {album->Image3, "次のページに進む"},
      {album->Image4, "カメラモードに戻る"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(c.picture->isVisible());
    // The background clears the flag that the previous picture's hint set; without this crossing
    // the next picture would show nothing.
    MoveToBackground(album, n++);
    EXPECT_FALSE(frmToolTip::ShowFlag());
    const QPoint entry = PointOn(c.picture, 20);
    Move(c.picture, entry);
    ASSERT_TRUE(Showing(c.text));
    // The hint's corner sits 24 pixels straight below the entry point, and moving on to point 60
    // must not make it follow.
    EXPECT_EQ(Hint()->pos(), c.picture->mapToGlobal(entry) + QPoint(0, 24));
    EXPECT_TRUE(frmToolTip::ShowFlag());
    const QPoint stand = Hint()->pos();
    MoveOnto(c.picture, 60);
    EXPECT_EQ(Hint()->pos(), stand);
    EXPECT_TRUE(Showing(c.text));
  }
  // From one picture straight onto another: the first hint stays.
  MoveToBackground(album, 5);
  MoveOnto(album->Image3);
  MoveOnto(album->Image2);
  MoveOnto(album->Image4);
  EXPECT_TRUE(Showing("次のページに進む"));
}

TEST_F(AlbumHints, EveryOtherControlOfTheAlbumTakesNoPart) {
  struct Case {
    const char* name;
    int16_t photoCount;  // with 3 photos on the first page both greyed pictures show
    int16_t page;
    // A function rather than a widget, because the album and its controls are created anew in each
    // case.
    std::function<QWidget*(Form4*)> control;
  };
  const Case cases[] = {
      {"Command2", 20, 1, [](Form4* a) -> QWidget* { return a->Command2; }},
      {"Image1(0)", 20, 1, [](Form4* a) -> QWidget* { return a->Image1[0]; }},
      {"Image1(7)", 20, 1, [](Form4* a) -> QWidget* { return a->Image1[7]; }},
      {"Label3(0)", 20, 1, [](Form4* a) -> QWidget* { return a->Label3[0]; }},
      {"Label1(0)", 20, 1, [](Form4* a) -> QWidget* { return a->Label1[0]; }},
      {"Label2(5)", 20, 1, [](Form4* a) -> QWidget* { return a->Label2[5]; }},
      {"the menu bar", 20, 1, [](Form4* a) -> QWidget* { return a->menuBar(); }},
      {"Image5", 3, 0, [](Form4* a) -> QWidget* { return a->Image5; }},
      {"Image6", 3, 0, [](Form4* a) -> QWidget* { return a->Image6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram();
    // The photo count goes in first and the page last: Image5 and Image6 run with 3 and 0, a
    // single page with nothing before or after it.
    WriteBytes(
        fake->path(kSettingsFile),
        QStringLiteral("%1,1500,1500,600,450,1110,1170,%2\r\n").arg(c.photoCount).arg(c.page).toLatin1());
    camera = StartCamera();
    ASSERT_NE(camera, nullptr);
    Form4* album = SwitchToAlbum();
    ASSERT_NE(album, nullptr);
    QWidget* control = c.control(album);
    // A hidden control would pass the checks below without proving anything.
    ASSERT_TRUE(control->isVisible());

    // With a hint current: neither taken away nor another shown.
    MoveToBackground(album, 0);
    MoveOnto(album->Image4);
    ASSERT_TRUE(Showing("カメラモードに戻る"));
    const QPoint stand = Hint()->pos();
    MoveOnto(control, 0);
    MoveOnto(control, 1);
    EXPECT_TRUE(frmToolTip::ShowFlag());
    EXPECT_TRUE(Showing("カメラモードに戻る"));
    EXPECT_EQ(Hint()->pos(), stand);

    // With none: nothing shows.
    MoveToBackground(album, 1);
    // Cleared after the crossing, so that whatever it did to the hint window is not counted
    // against the control.
    fake->shows.clear();
    MoveOnto(control, 2);
    EXPECT_FALSE(frmToolTip::ShowFlag());
    EXPECT_TRUE(fake->shows.empty());
  }
}

TEST_F(AlbumHints, SwitchWithAHintCurrentTheAlbumWaitsForItsBackground) {
  MoveToBackground(camera);
  MoveOnto(camera->Command1);
  ASSERT_TRUE(Showing("撮影します"));
  // A QPointer, since the switch may delete the hint window; the check below accepts it either
  // deleted or hidden.
  QPointer<frmToolTip> cameraHint = Hint();

  Form4* album = SwitchToAlbum();
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(Hint(), nullptr) << "the camera window's unload came after the album's load";
  EXPECT_TRUE(cameraHint.isNull() || !cameraHint->isVisible()) << "the hint went with it";
  EXPECT_TRUE(frmToolTip::ShowFlag());

  // The pictures show nothing and leave the hint window unloaded.
  frmToolTip::SetShowTime(1);
  fake->shows.clear();
  // The flag outlived the hint window, so the pictures are blocked although no hint is to be seen.
  for (QWidget* picture : {album->Image4, album->Image3, album->Image2}) MoveOnto(picture);
  EXPECT_EQ(Hint(), nullptr);
  EXPECT_TRUE(fake->shows.empty());

  // Crossing the background loads it again (its load runs) and takes the flag away.
  MoveToBackground(album, 2);
  ASSERT_NE(Hint(), nullptr);
  ASSERT_EQ(fake->shows.size(), 1u);
  EXPECT_EQ(fake->shows[0].how, HintDesktop::Topmost);
  EXPECT_EQ(frmToolTip::ShowTime(), 4000);
  EXPECT_FALSE(frmToolTip::ShowFlag());
  EXPECT_FALSE(Hint()->frameGeometry().intersects(QRect(0, 0, 1920, 1080)));
  // From then on the pictures behave as the camera window's buttons.
  const QPoint entry = PointOn(album->Image3, 10);
  Move(album->Image3, entry);
  EXPECT_TRUE(Showing("次のページに進む"));
  EXPECT_EQ(Hint()->pos(), album->Image3->mapToGlobal(entry) + QPoint(0, 24));
}

TEST_F(AlbumHints, SwitchWithShowFlagFalseThePicturesShowTheirHintsAtOnce) {
  MoveToBackground(camera);
  // With the flag clear at the switch, the first picture entered may show its hint without a
  // background crossing, unlike in the test above.
  ASSERT_FALSE(frmToolTip::ShowFlag());
  Form4* album = SwitchToAlbum();
  ASSERT_NE(album, nullptr);
  ASSERT_EQ(Hint(), nullptr);
  fake->shows.clear();

  const QPoint entry = PointOn(album->Image2, 10);
  Move(album->Image2, entry);
  ASSERT_TRUE(Showing("前のページに戻る"));
  // Loaded again first: its load's topmost show, then the hint's.
  ASSERT_EQ(fake->shows.size(), 2u);
  EXPECT_EQ(fake->shows[0].how, HintDesktop::Topmost);
  EXPECT_EQ(fake->shows[1].how, HintDesktop::NoActivate);
  EXPECT_EQ(Hint()->pos(), album->Image2->mapToGlobal(entry) + QPoint(0, 24));
  EXPECT_EQ(Hint()->Timer1->interval(), 4000);
}

TEST_F(AlbumHints, SwitchBackByTheCameraModePictureKeepsItsHintOverTheCameraWindow) {
  Form4* album = SwitchToAlbum();
  ASSERT_NE(album, nullptr);
  MoveToBackground(album);
  const QPoint entry = PointOn(album->Image4, 10);
  Move(album->Image4, entry);
  ASSERT_TRUE(Showing("カメラモードに戻る"));
  // Kept to compare identities: after the switch the same window object must still be there, not a
  // new one at the same place.
  frmToolTip* hint = Hint();
  const QPoint stand = hint->pos();
  fake->shows.clear();

  QTest::mouseClick(album->Image4, Qt::LeftButton, Qt::NoModifier, entry);
  camera = forms::Loaded<Form1>();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(forms::Loaded<Form4>(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(camera));
  // The camera window's load found it loaded: the same window, still showing.
  EXPECT_EQ(Hint(), hint);
  EXPECT_TRUE(fake->shows.empty()) << "no load ran";
  EXPECT_TRUE(Showing("カメラモードに戻る"));
  EXPECT_EQ(hint->pos(), stand);
  EXPECT_TRUE(hint->Timer1->isActive()) << "its time runs on";
  EXPECT_TRUE(frmToolTip::ShowFlag());

  // The buttons show nothing until the camera window's background is crossed.
  MoveOnto(camera->Command1);
  MoveOnto(camera->Command3);
  EXPECT_TRUE(Showing("カメラモードに戻る"));
  MoveToBackground(camera, 1);
  EXPECT_FALSE(frmToolTip::ShowFlag());
  EXPECT_FALSE(Showing("カメラモードに戻る"));
  MoveOnto(camera->Command1);
  EXPECT_TRUE(Showing("撮影します"));
}

TEST_F(AlbumHints, TheHintOverTheCameraModePictureGoesWhenItsTimeIsUp) {
  Form4* album = SwitchToAlbum();
  ASSERT_NE(album, nullptr);
  MoveToBackground(album);
  // Has to follow the hint window's load, which resets the time to 4000; set earlier, the 50 would
  // be overwritten.
  frmToolTip::SetShowTime(50);  // the hint window is loaded: the next hint uses it
  MoveOnto(album->Image4);
  ASSERT_TRUE(Showing("カメラモードに戻る"));
  QTest::mouseClick(album->Image4, Qt::LeftButton, Qt::NoModifier, PointOn(album->Image4));
  ASSERT_NE(forms::Loaded<Form1>(), nullptr);
  // The 5000 ms is a ceiling, not the expected wait: the hint is due to go after 50 ms, by then
  // over the camera window.
  EXPECT_TRUE(QTest::qWaitFor([] { return !Hint()->isVisible(); }, 5000));
  // Running out of time hides the hint but leaves the flag set, so no hint can come up until the
  // background is crossed.
  EXPECT_TRUE(frmToolTip::ShowFlag());
}

}  // namespace
