// The screens the windows stand on: the primary screen is "the screen" for
// centring the first start and for twips, and a window whose stored place
// puts its title bar wholly off every screen opens centred on the primary
// screen instead, its stored values left alone until its own store runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include "ChildRun.h"
#include "FakePlatform.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "info/Form3.h"
#include "platform/DesktopPlatform.h"
#include "platform/Forms.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

// The double, but with the real desktop's screens (Qt's, here the offscreen
// platform's as its configuration file sets them).
class DesktopScreens : public FakePlatform {
 public:
  QSize ScreenPixels() override { return desktop.ScreenPixels(); }
  std::vector<QRect> Screens() override { return desktop.Screens(); }
  double TwipsPerPixelX() override { return desktop.TwipsPerPixelX(); }
  double TwipsPerPixelY() override { return desktop.TwipsPerPixelY(); }
  platform::DesktopPlatform desktop;
};

}  // namespace

TEST(Screens, TheFirstStartCentresTheCameraOnThePrimaryOfTwoScreens) {
  if (InChild()) {
    forms::DestroyAll();
    auto owned = std::make_unique<DesktopScreens>();
    DesktopScreens& fake = *owned;
    FakePlatform::Use(std::move(owned));
    AppSettings = {};
    SharedState = {};
    RunUntilEnd([] { forms::Show<Form1>(); });
    Form1* form = forms::Loaded<Form1>();
    ASSERT_NE(form, nullptr);
    ReportToParent("CameraLeft", QString::number(AppSettings.CameraLeft));
    ReportToParent("CameraTop", QString::number(AppSettings.CameraTop));
    ReportToParent("outer height", QString::number(form->geometry().height()));
    ReportToParent("tpp", QString::number(fake.TwipsPerPixelX()));
    ReportToParent("window x", QString::number(form->x()));
    ReportToParent("window y", QString::number(form->y()));
    forms::DestroyAll();
    FakePlatform::Use(std::make_shared<FakePlatform>());
    return;
  }
  // Two 1920 x 1080 screens side by side, the left one primary; the right
  // one denser, so twips per pixel from it would differ.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath("screens.json");
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"screens": [
    {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "dpi": 96, "dpr": 1},
    {"name": "right", "x": 1920, "y": 0, "width": 1920, "height": 1080, "dpi": 144, "dpr": 1}]})");
  file.close();
  const ChildOutcome child =
      RunInChild({{"QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + config}});
  ASSERT_TRUE(child.passed) << child.output.toStdString();
  // (1920 x 15 - 4350) / 2: the inside width, the offscreen platform having
  // no frame. Across the seam it would be 26625.
  EXPECT_EQ(child.reports.value("CameraLeft").toInt(), 12225);
  const int height = child.reports.value("outer height").toInt();
  EXPECT_EQ(child.reports.value("CameraTop").toInt(), (1080 * 15 - height * 15) / 2);
  EXPECT_EQ(child.reports.value("tpp"), "15");
  // The window stands there: in the middle of the left screen.
  EXPECT_EQ(child.reports.value("window x").toInt(), 815);
  EXPECT_NEAR(child.reports.value("window y").toInt(), (1080 - height) / 2, 1);
}

// ---- Places off every screen ----------------------------------------------------

namespace {

const QRect kPrimary(0, 0, 1920, 1080);
const QRect kRight(1920, 0, 1920, 1080);
const QMargins kFrame(4, 24, 4, 4);

struct PlaceCase {
  const char* what;
  std::vector<QRect> screens;
  int left, top;  // stored, twips
  bool centred;   // else kept as stored
};

const PlaceCase kPlaces[] = {
    {"far off, as a hand edit leaves it", {kPrimary}, 32767, 32767, true},
    {"far off the other way", {kPrimary}, -32768, -32768, true},
    {"on the second screen", {kPrimary, kRight}, 30000, 1500, false},
    {"on a second screen since unplugged", {kPrimary}, 30000, 1500, true},
    {"title bar's lowest row on the screen", {kPrimary}, 1500, -23 * 15, false},
    {"title bar just above the screen", {kPrimary}, 1500, -24 * 15, true},
    {"title bar's top row on the screen", {kPrimary}, 1500, 1079 * 15, false},
    {"just below the screen", {kPrimary}, 1500, 1080 * 15, true},
    {"one column on the screen", {kPrimary}, 1919 * 15, 1500, false},
    {"just right of the screen", {kPrimary}, 1920 * 15, 1500, true},
};

class OffScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &FakePlatform::Install();
    fake->frame = kFrame;
    AppSettings = {};
    SharedState = {};
  }
  void TearDown() override { forms::DestroyAll(); }

  // Where the loaded window is to stand (outer frame, twips), checked before
  // it shows, and where centring on the primary screen puts it: its inside
  // area (`inside`, pixels) with the menu bar and the frame round it.
  static void Check(forms::Form* form, const PlaceCase& c, QSize inside) {
    ASSERT_NE(form, nullptr);
    int menu = 0;
    if (QWidget* bar = form->menuWidget()) menu = bar->sizeHint().height();
    const QSize outer = (inside + QSize(0, menu)).grownBy(kFrame);
    const QPoint centre((1920 - outer.width()) / 2, (1080 - outer.height()) / 2);
    if (c.centred) {
      EXPECT_EQ(form->Left(), centre.x() * 15);
      EXPECT_EQ(form->Top(), centre.y() * 15);
    } else {
      EXPECT_EQ(form->Left(), c.left);
      EXPECT_EQ(form->Top(), c.top);
    }
  }
  FakePlatform* fake = nullptr;
};

}  // namespace

TEST_F(OffScreen, TheCameraWindowOpensCentredAndItsUnloadStoresWhereItStands) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake->screens = c.screens;
    WriteBytes(fake->path(kSettingsFile),
               QStringLiteral("0,%1,%2,600,450,1110,1170,0\r\n").arg(c.left).arg(c.top).toLatin1());
    RunUntilEnd([] { forms::Load<Form1>(); });
    Form1* form = forms::Loaded<Form1>();
    Check(form, c, QSize(290, 332));
    // Nothing is stored by the placing itself.
    EXPECT_EQ(AppSettings.CameraLeft, c.left);
    EXPECT_EQ(AppSettings.CameraTop, c.top);
    const double left = form->Left(), top = form->Top();
    EXPECT_TRUE(RunUntilEnd([form] { form->Unload(); }));
    EXPECT_EQ(AppSettings.CameraLeft, left);
    EXPECT_EQ(AppSettings.CameraTop, top);
  }
}

TEST_F(OffScreen, TheAlbumWindowOpensCentred) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake->screens = c.screens;
    AppSettings.AlbumLeft = static_cast<int16_t>(c.left);
    AppSettings.AlbumTop = static_cast<int16_t>(c.top);
    RunUntilEnd([] { forms::Load<Form4>(); });
    Check(forms::Loaded<Form4>(), c, QSize(687, 470));
    EXPECT_EQ(AppSettings.AlbumLeft, c.left);
    EXPECT_EQ(AppSettings.AlbumTop, c.top);
  }
}

TEST_F(OffScreen, TheVersionWindowOpensCentredAndOkStoresWhereItStands) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake->screens = c.screens;
    AppSettings.VersionLeft = static_cast<int16_t>(c.left);
    AppSettings.VersionTop = static_cast<int16_t>(c.top);
    Form3* form = forms::Load<Form3>();
    form->Timer1->stop();
    Check(form, c, QSize(254, 202));
    EXPECT_EQ(AppSettings.VersionLeft, c.left);
    EXPECT_EQ(AppSettings.VersionTop, c.top);
    const double left = form->Left(), top = form->Top();
    for (int tick = 0; tick < 100 && form->Command1->isHidden(); ++tick) form->Timer1_Timer();
    form->Command1->click();
    EXPECT_EQ(AppSettings.VersionLeft, left);
    EXPECT_EQ(AppSettings.VersionTop, top);
  }
}
