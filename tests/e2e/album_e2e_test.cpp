// The album on a real X server with openbox: opened from the camera window's
// menu by the keyboard, its photos seen on the screen, a comment entered by
// a double-click and real key presses, and the files after the program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <chrono>
#include <functional>
#include <string>

#include "XSession.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using e2e::ChildProcess;
using e2e::kCamera;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;

const QString kAlbum = QString::fromUtf8("アルバム");
const QString kDialog = QString::fromUtf8("コメント入力");

// The album's inside area below its menu bar, in pixels at 15 twips a pixel.
constexpr int kAlbumInsideHeight = 470;
constexpr int kCameraInsideHeight = 332;
const QRgb kPhotoColours[3] = {qRgb(220, 30, 30), qRgb(30, 200, 60), qRgb(40, 60, 230)};

QByteArray ReadFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray Row(int k, const QString& comment = QString()) {
  return CatalogueRowLine(
      AlbumEntry{QStringLiteral("pic%1.pal").arg(k), QStringLiteral("2026/12/0%1").arg(k + 1), comment});
}

class AlbumOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three photos saved earlier: full-HD pictures of one colour each.
    WriteFile(folder.File("/somri.dat"), "3,150,300,600,450,1110,1170,0\r\n");
    catalogue = "\" \"\r\n" + Row(0) + Row(1) + Row(2);
    WriteFile(folder.File("/somripic.dat"), catalogue);
    ASSERT_EQ(::mkdir(folder.File("/album").c_str(), 0777), 0);
    for (int k = 0; k < 3; ++k) {
      QImage photo(1920, 1080, QImage::Format_RGB32);
      photo.fill(kPhotoColours[k]);
      WriteBitmapFile(QString::fromStdString(folder.File("/album/pic" + std::to_string(k) + ".pal")), photo);
    }
  }
  void TearDown() override {
    if (HasFailure()) session.Screenshot("/tmp/album-e2e-failure.png");
  }

  // Starts the program and opens the album from the camera window's menu by
  // the keyboard; gives the album's window.
  WindowId OpenAlbumFromTheMenu() {
    program = folder.Start(session);
    const WindowId camera = session.FindWindow(kCamera, 20s);
    if (!camera || !session.Activate(camera)) return 0;
    const auto popups = session.Popups();
    session.Key("alt+e");
    if (!session.WaitNewPopup(popups)) return 0;  // the menu 編集 is open
    session.Key("a");
    const WindowId album = session.FindWindow(kAlbum, 20s);
    if (album && !session.WaitWindowGone(kCamera)) return 0;
    return album;
  }

  // The album's inside area (below the menu bar) on the root window.
  QRect AlbumInside(WindowId album) {
    const QRect client = session.Geometry(album);
    return QRect(client.x(), client.bottom() + 1 - kAlbumInsideHeight, client.width(), kAlbumInsideHeight);
  }

  // Slot s's frame, number, date and comment, on the root window.
  static QRect FrameOf(QRect inside, int s) {
    const int left[4] = {8, 160, 312, 464};
    return QRect(inside.x() + left[s % 4], inside.y() + (s < 4 ? 4 : 236), 141, 181);
  }
  static QRect NumberOf(QRect inside, int s) {
    return FrameOf(inside, s).translated(0, 184).adjusted(0, 0, -80, -164);
  }
  static QRect DateOf(QRect inside, int s) {
    return FrameOf(inside, s).translated(0, 184).adjusted(64, 0, 0, -164);
  }
  static QRect CommentOf(QRect inside, int s) {
    return FrameOf(inside, s).translated(0, 204).adjusted(0, 0, 0, -164);
  }

  static int DarkPixels(const QImage& screen, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(screen.pixel(x, y)) < 110) ++n;
    return n;
  }

  // Waits until the screen shows what `ready` looks for; gives that screen.
  QImage ScreenWhen(const std::function<bool(const QImage&)>& ready) {
    QImage screen;
    e2e::WaitUntil([&] {
      screen = session.Grab();
      return !screen.isNull() && ready(screen);
    });
    return screen;
  }

  bool PhotosShown(const QImage& screen, QRect inside) {
    for (int k = 0; k < 3; ++k)
      if (screen.pixel(FrameOf(inside, k).center()) != kPhotoColours[k]) return false;
    return true;
  }
  // The whole page drawn: the photos, the blank frames and the texts.
  bool PageShown(const QImage& screen, QRect inside) {
    if (!PhotosShown(screen, inside)) return false;
    for (int s : {3, 7})
      if (qGray(screen.pixel(FrameOf(inside, s).center() + QPoint(0, -60))) < 200) return false;
    for (int s = 0; s < 3; ++s)
      if (DarkPixels(screen, NumberOf(inside, s)) == 0 || DarkPixels(screen, DateOf(inside, s)) == 0)
        return false;
    return true;
  }

  XSession session;
  ProgramFolder folder;
  ChildProcess program;
  QByteArray catalogue;
};

TEST_F(AlbumOnX, ThreeSavedPhotosShowAndTheProgramGoesBackToTheCameraAndOut) {
  const WindowId album = OpenAlbumFromTheMenu();
  ASSERT_NE(album, 0u) << program.Stderr();
  const QRect inside = AlbumInside(album);
  const QImage screen = ScreenWhen([&](const QImage& s) { return PageShown(s, inside); });
  ASSERT_TRUE(PhotosShown(screen, inside));
  // The fourth frame holds the blank picture, a light grey.
  EXPECT_GT(qGray(screen.pixel(FrameOf(inside, 3).center() + QPoint(0, -60))), 200);
  EXPECT_EQ(qGray(screen.pixel(FrameOf(inside, 3).center() + QPoint(0, -60))),
            qGray(screen.pixel(FrameOf(inside, 7).center() + QPoint(0, -60))));
  // Numbers and dates under the three photos, each its own; none under the fourth.
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_GT(DarkPixels(screen, NumberOf(inside, s)), 5);
    EXPECT_GT(DarkPixels(screen, DateOf(inside, s)), 30);
    EXPECT_EQ(DarkPixels(screen, CommentOf(inside, s)), 0);
  }
  EXPECT_EQ(DarkPixels(screen, NumberOf(inside, 3)), 0);
  EXPECT_EQ(DarkPixels(screen, DateOf(inside, 3)), 0);
  EXPECT_NE(screen.copy(NumberOf(inside, 0)), screen.copy(NumberOf(inside, 1)));
  EXPECT_NE(screen.copy(NumberOf(inside, 1)), screen.copy(NumberOf(inside, 2)));

  // Back to the camera by the camera-mode picture.
  session.Click(inside.topLeft() + QPoint(628 + 22, 236 + 22));
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u);
  EXPECT_TRUE(session.WaitWindowGone(kAlbum));
  // And out by its exit button.
  const QRect client = session.Geometry(camera);
  const QPoint cameraInside(client.x(), client.bottom() + 1 - kCameraInsideHeight);
  session.Click(cameraInside + QPoint(204 + 36, 168 + 12));
  EXPECT_EQ(program.Wait(20s), 0);
  EXPECT_EQ(ReadFile(folder.File("/somripic.dat")), catalogue) << "nothing changed, nothing rewritten";
  const QByteArray settings = ReadFile(folder.File("/somri.dat"));
  EXPECT_TRUE(settings.startsWith("3,")) << settings.toStdString();
  EXPECT_TRUE(settings.endsWith(",600,450,1110,1170,0\r\n")) << settings.toStdString();
}

TEST_F(AlbumOnX, ACommentTypedAfterADoubleClickReachesTheCatalogue) {
  const WindowId album = OpenAlbumFromTheMenu();
  ASSERT_NE(album, 0u) << program.Stderr();
  const QRect inside = AlbumInside(album);
  ASSERT_TRUE(PageShown(ScreenWhen([&](const QImage& s) { return PageShown(s, inside); }), inside));

  session.MovePointer(FrameOf(inside, 1).center());
  ChildProcess doubleClick = session.Start("xdotool", {"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_EQ(doubleClick.Wait(15s), 0);
  const WindowId dialog = session.FindWindow(kDialog, 20s);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(session.WaitActive(dialog)) << "the dialog takes the keyboard";
  EXPECT_EQ(session.Geometry(dialog).topLeft(), QPoint(237, 191)) << "its inside area at 3555, 2865 twips";
  session.TypeText("Nice shot, 2nd");
  session.Key("Return");
  ASSERT_TRUE(session.WaitWindowGone(kDialog));

  const QImage screen = ScreenWhen([&](const QImage& s) { return DarkPixels(s, CommentOf(inside, 1)) > 20; });
  EXPECT_GT(DarkPixels(screen, CommentOf(inside, 1)), 20) << "the comment shows under the photo";
  EXPECT_EQ(DarkPixels(screen, CommentOf(inside, 0)), 0);

  // Out by the album's exit button, which stores the window's place.
  const QRect frame = session.FrameGeometry(album);
  session.Click(inside.topLeft() + QPoint(624 + 26, 388 + 12));
  EXPECT_EQ(program.Wait(20s), 0);
  EXPECT_EQ(ReadFile(folder.File("/somripic.dat")), "\" \"\r\n" + Row(0) + Row(1, "Nice shot, 2nd") + Row(2));
  const QByteArray settings = ReadFile(folder.File("/somri.dat"));
  EXPECT_EQ(settings.split(',').value(3).toInt(), frame.x() * 15) << settings.toStdString();
  EXPECT_EQ(settings.split(',').value(4).toInt(), frame.y() * 15) << settings.toStdString();
}

TEST_F(AlbumOnX, TheRightButtonsPopupDeletesAfterTheConfirmation) {
  catalogue = "\" \"\r\n" + Row(0) + Row(1, "old") + Row(2);
  WriteFile(folder.File("/somripic.dat"), catalogue);
  const WindowId album = OpenAlbumFromTheMenu();
  ASSERT_NE(album, 0u) << program.Stderr();
  const QRect inside = AlbumInside(album);
  ASSERT_TRUE(PageShown(ScreenWhen([&](const QImage& s) { return PageShown(s, inside); }), inside));
  EXPECT_GT(DarkPixels(session.Grab(), CommentOf(inside, 1)), 5);

  // The popup opens on the press; its release chooses nothing: the keys
  // after it, handled after the release, still find the popup and choose
  // its second item, and no dialog came up before its confirmation.
  const auto popups = session.Popups();
  session.Click(FrameOf(inside, 1).center(), 3);
  ASSERT_NE(session.WaitNewPopup(popups), 0u) << "the popup opens";
  session.Key("Down");
  session.Key("Down");
  session.Key("Return");
  const QString confirmation = QString::fromUtf8("コメント削除　確認");
  ASSERT_NE(session.FindWindow(confirmation), 0u);
  EXPECT_EQ(session.FindWindow(kDialog, 0ms), 0u) << "the release chose コメント入力";
  ASSERT_TRUE(session.AnswerMessageBox(confirmation, "Return"));
  const QImage screen = ScreenWhen([&](const QImage& s) { return DarkPixels(s, CommentOf(inside, 1)) == 0; });
  EXPECT_EQ(DarkPixels(screen, CommentOf(inside, 1)), 0);

  session.Click(inside.topLeft() + QPoint(624 + 26, 388 + 12));
  EXPECT_EQ(program.Wait(20s), 0);
  EXPECT_EQ(ReadFile(folder.File("/somripic.dat")), "\" \"\r\n" + Row(0) + Row(1) + Row(2));
}

}  // namespace
