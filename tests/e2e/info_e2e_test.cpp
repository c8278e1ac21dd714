// The version window on a real display with openbox: it opens by its outer
// frame at the stored place, and OK stores that same place again, so it
// never creeps from one opening to the next.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "XSession.h"

namespace {

using e2e::kCamera;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;

const QString kVersion = QStringLiteral("バージョン情報");

TEST(VersionWindowOnX, OpensWhereOkLeftItEveryTime) {
  XSession session(XSession::Wm::Openbox);
  ProgramFolder folder;
  {
    QFile f(QString::fromStdString(folder.File("/somri.dat")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0,2745,2430,600,450,1110,1170,0\r\n");
  }
  auto program = folder.Start(session);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();

  for (int opening = 0; opening < 3; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(session.Activate(camera));
    session.Key("alt+h");
    session.Key("v");
    const WindowId version = session.FindWindow(kVersion, 10s);
    ASSERT_NE(version, 0u);
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return session.FrameGeometry(version).topLeft() == QPoint(74, 78); }, 5s))
        << session.FrameGeometry(version).x() << "," << session.FrameGeometry(version).y();
    // OK shows once the pictures are in place (52 ticks of 5 ms): until then
    // its place, where no picture comes, is bare background; then its label
    // and border are drawn there. It is clicked once it shows.
    const QPoint inside = session.Geometry(version).topLeft();
    const QRect ok(inside + QPoint(2160 / 15, 2160 / 15), QSize(1515 / 15, 375 / 15));
    ASSERT_TRUE(e2e::WaitUntil([&] {
      const QImage screen = session.Grab();
      int dark = 0;
      for (int y = ok.top(); y <= ok.bottom(); ++y)
        for (int x = ok.left(); x <= ok.right(); ++x) dark += qGray(screen.pixel(x, y)) < 100;
      return dark > 10;
    })) << "OK shows";
    session.Click(ok.center());
    ASSERT_TRUE(session.WaitWindowGone(kVersion)) << "OK closes it";
  }
  ASSERT_TRUE(session.Activate(camera));
  session.Key("alt+f");
  session.Key("x");
  ASSERT_EQ(program.Wait(10s), 0) << program.Stderr();
  QFile f(QString::fromStdString(folder.File("/somri.dat")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().endsWith(",600,450,1110,1170,0\r\n")) << "OK stored the place it opened at";
}

}  // namespace
