// The real program on its own X display: start-up, a second start, the shot of
// the subject window and its save, with openbox and with no window manager.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>

#include "SubjectPattern.h"
#include "XSession.h"
#include "store/Bitmap.h"

namespace {

using e2e::kCamera;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using Wm = XSession::Wm;
using namespace std::chrono_literals;

QByteArray Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where a control of the camera window stands on the screen: the inside area
// lies below the menu bar, at the bottom of the window's client area.
QPoint ControlCentre(XSession& session, WindowId camera, int leftTwips, int topTwips, int widthTwips,
                     int heightTwips) {
  const QRect client = session.Geometry(camera);
  const QPoint inside(client.left(), client.bottom() + 1 - 332);
  return inside + QPoint((leftTwips + widthTwips / 2) / 15, (topTwips + heightTwips / 2) / 15);
}

// 終了(&X) of the menu ファイル(&F), as a user chooses it from the keyboard.
void ExitFromTheMenu(XSession& session, WindowId camera) {
  ASSERT_TRUE(session.Activate(camera));
  session.Key("alt+f");
  session.Key("x");
}

class CameraProgram : public ::testing::TestWithParam<Wm> {};

TEST_P(CameraProgram, StartsCentredWritesBothFilesAndRefusesASecondStart) {
  XSession session(GetParam());
  ProgramFolder folder;
  auto program = folder.Start(session);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return QFile::exists(QString::fromStdString(folder.File("/somri.dat"))); }));

  const QByteArray settings = Bytes(folder.File("/somri.dat"));
  const QRegularExpression line(QStringLiteral("^0,(-?\\d+),(-?\\d+),600,450,1110,1170,0\r\n$"));
  const auto m = line.match(QString::fromLatin1(settings));
  ASSERT_TRUE(m.hasMatch()) << settings.toStdString();
  EXPECT_EQ(Bytes(folder.File("/somripic.dat")), QByteArray("\" \"\r\n"));

  // Centred by its outer frame, and placed where the settings say.
  const QRect frame = session.FrameGeometry(camera);
  const int left = m.captured(1).toInt(), top = m.captured(2).toInt();
  EXPECT_NEAR(left, (1920 - frame.width()) * 15 / 2.0, 15.0);
  EXPECT_NEAR(top, (1080 - frame.height()) * 15 / 2.0, 15.0);
  EXPECT_NEAR(frame.left() * 15, left, 15);
  EXPECT_NEAR(frame.top() * 15, top, 15);

  // A second start while it runs: the refusal, and the first one untouched.
  auto second = folder.Start(session);
  EXPECT_TRUE(session.AnswerMessageBox(QStringLiteral("注意")));
  EXPECT_EQ(second.Wait(10s), 0);
  EXPECT_TRUE(program.Running());
  EXPECT_EQ(Bytes(folder.File("/somri.dat")), settings);

  // 終了 from the menu writes the settings and ends.
  ExitFromTheMenu(session, camera);
  EXPECT_EQ(program.Wait(10s), 0) << program.Stderr();
  EXPECT_TRUE(Bytes(folder.File("/somri.dat")).startsWith("0,"));
}

TEST_P(CameraProgram, ShootsTheSubjectWindowAndSavesIt) {
  XSession session(GetParam());
  QRect subjectArea;
  // The subject stands partly under the camera window: only its activation
  // puts the whole pattern on the screen.
  auto subject = session.StartSubject({"--geometry", "640x480+560+260"}, &subjectArea);
  ProgramFolder folder;
  auto program = folder.Start(session);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session.WaitActive(camera));

  // The pointer rests on 撮影 until its hint has come and gone, or the
  // hint, topmost as it is, would stand in the photo.
  const WindowId hint = session.FindWindow(QString::fromUtf8("ﾂｰﾙﾁｯﾌﾟ ｸﾗｽﾌｫｰﾑ"));
  ASSERT_NE(hint, 0u) << "the camera window's load loads the hint window";
  const QPoint shoot = ControlCentre(session, camera, 3240, 600, 915, 375);
  session.MovePointer(shoot - QPoint(3, 0));
  ASSERT_TRUE(e2e::WaitUntil([&] {
    return session.Viewable(hint) && session.Geometry(hint).intersects(QRect(0, 0, 1920, 1080));
  })) << "the hint of 撮影 comes";
  ASSERT_TRUE(e2e::WaitUntil([&] { return !session.Viewable(hint); }, 15s)) << "the hint goes after its time";
  session.Click(shoot);
  // The shot ends with the camera window in front and the clipboard empty.
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return session.ActiveWindow() == camera && session.ClipboardOwner() == 0; }, 10s));
  // The preview holds the screen scaled down: each of the subject's blocks
  // shows its colour at its place.
  const QImage screen = session.Grab();
  const QRect client = session.Geometry(camera);
  const QPoint insideTopLeft(client.left(), client.bottom() + 1 - 332);
  const QRect preview(insideTopLeft + QPoint(8 + 2, 8 + 2), QSize(138, 182));
  const QSize fitted = FitWithin(QSize(1920, 1080), preview.size());
  const QPoint origin = preview.topLeft() + QPoint(0, (preview.height() - fitted.height()) / 2);
  const double scale = fitted.width() / 1920.0;
  for (int row = 0; row < subject_pattern::kRows; ++row) {
    for (int column = 0; column < subject_pattern::kColumns; ++column) {
      const QPoint centre = subject_pattern::BlockRect(subjectArea, column, row).center();
      const QPoint at = origin + QPoint(int(centre.x() * scale), int(centre.y() * scale));
      const QColor got(screen.pixel(at));
      const QColor want(subject_pattern::BlockColor(column, row));
      EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                    std::abs(got.blue() - want.blue()),
                24)
          << "block " << column << "," << row << " at " << at.x() << "," << at.y();
    }
  }

  session.Click(ControlCentre(session, camera, 3240, 1980, 915, 375));  // 保存
  const std::string photo = folder.File("/album/pic0.pal");
  ASSERT_TRUE(e2e::WaitUntil([&] { return QFile::exists(QString::fromStdString(photo)); }));
  ASSERT_TRUE(e2e::WaitUntil([&] { return Bytes(folder.File("/somripic.dat")).count('\n') == 2; }));

  ExitFromTheMenu(session, camera);
  EXPECT_EQ(program.Wait(10s), 0) << program.Stderr();

  const QImage saved = LoadPictureFile(QString::fromStdString(photo));
  ASSERT_EQ(saved.size(), QSize(1920, 1080));
  EXPECT_EQ(subject_pattern::Mismatch(saved, subjectArea).toStdString(), "");
  const QByteArray catalogue = Bytes(folder.File("/somripic.dat"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\" \"\r\n\"pic0\\.pal\",\"[^\"\r\n]+\",\"\"\r\n$"))
                  .match(QString::fromLatin1(catalogue))
                  .hasMatch())
      << catalogue.toStdString();
  EXPECT_TRUE(Bytes(folder.File("/somri.dat")).startsWith("1,"));
}

TEST_P(CameraProgram, WithoutTheSubjectTheShotSaysSo) {
  XSession session(GetParam());
  ProgramFolder folder;
  auto program = folder.Start(session);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session.WaitActive(camera));
  session.Click(ControlCentre(session, camera, 3240, 600, 915, 375));
  EXPECT_TRUE(session.AnswerMessageBox(QStringLiteral("somorina")));
  EXPECT_TRUE(program.Running());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.File("/album"))));
}

TEST_P(CameraProgram, OpensWhereItWasLeftByItsOuterFrame) {
  XSession session(GetParam());
  ProgramFolder folder;
  {
    QFile f(QString::fromStdString(folder.File("/somri.dat")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0,3000,1500,600,450,1110,1170,0\r\n");
  }
  // Three starts in a row: the frame stands at the stored place each time,
  // and closing stores that same place again, so nothing creeps.
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    auto program = folder.Start(session);
    const WindowId camera = session.FindWindow(kCamera, 20s);
    ASSERT_NE(camera, 0u) << program.Stderr();
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return session.FrameGeometry(camera).topLeft() == QPoint(200, 100); }, 5s))
        << session.FrameGeometry(camera).x() << "," << session.FrameGeometry(camera).y();
    ExitFromTheMenu(session, camera);
    ASSERT_EQ(program.Wait(10s), 0) << program.Stderr();
    EXPECT_EQ(Bytes(folder.File("/somri.dat")), QByteArray("0,3000,1500,600,450,1110,1170,0\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CameraProgram, ::testing::Values(Wm::Openbox, Wm::None),
                         [](const auto& info) { return e2e::ToString(info.param); });

}  // namespace
