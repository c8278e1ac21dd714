// Endings the user did not choose, with the real program on a real X server:
// a logout's SIGHUP, a shutdown's SIGTERM, Ctrl+C's SIGINT, and the X
// connection lost. What the user typed reaches the catalogue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <string>
#include <thread>

#include "FakePlatform.h"
#include "XSession.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using e2e::ChildProcess;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;

using e2e::kCamera;
const QString kAlbum = QString::fromUtf8("アルバム");
const QString kDialog = QString::fromUtf8("コメント入力");
constexpr int kAlbumInsideHeight = 470;  // pixels, below the menu bar

QByteArray FileBytes(const std::string& path) { return ReadBytes(QString::fromStdString(path)); }

void PutFile(const std::string& path, const QByteArray& bytes) {
  WriteBytes(QString::fromStdString(path), bytes);
}

QByteArray Line(int k, const QString& comment = QString()) {
  return CatalogueRowLine(
      AlbumEntry{QStringLiteral("pic%1.pal").arg(k), QStringLiteral("2026/12/1%1").arg(k), comment});
}

// Starts the program and chooses an item of its menu 編集(&E) by the keyboard.
WindowId StartAndChoose(XSession& session, ProgramFolder& folder, ChildProcess& program, const char* item) {
  program = folder.Start(session);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  if (!camera || !session.Activate(camera)) return 0;
  session.Key("alt+e");
  std::this_thread::sleep_for(300ms);
  session.Key(item);
  return camera;
}

enum class Ending { Sigterm, Sighup, Sigint, XConnectionLost };
enum class Comment { TypedInTheOpenDialog, ConfirmedWithOk };

struct Case {
  const char* name;
  Ending ending;
  Comment comment;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EndingsOnX : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    PutFile(folder.File("/somri.dat"), "3,150,300,600,450,1110,1170,0\r\n");
    PutFile(folder.File("/somripic.dat"), "\" \"\r\n" + Line(0, "first") + Line(1) + Line(2));
    ASSERT_EQ(::mkdir(folder.File("/album").c_str(), 0777), 0);
    for (int k = 0; k < 3; ++k) {
      QImage photo(320, 240, QImage::Format_RGB32);
      photo.fill(qRgb(40 * k, 100, 200));
      WriteBitmapFile(QString::fromStdString(folder.File("/album/pic" + std::to_string(k) + ".pal")), photo);
    }
  }
  void TearDown() override {
    if (HasFailure()) session.Screenshot("/tmp/signals-e2e-failure.png");
  }

  XSession session;
  ProgramFolder folder;
  ChildProcess program;
};

TEST_P(EndingsOnX, TheCommentReachesTheCatalogue) {
  const Case c = GetParam();
  // The album, from the camera window's menu by the keyboard.
  ASSERT_NE(StartAndChoose(session, folder, program, "a"), 0u) << program.Stderr();
  const WindowId album = session.FindWindow(kAlbum, 20s);
  ASSERT_NE(album, 0u) << program.Stderr();
  ASSERT_TRUE(session.WaitWindowGone(kCamera));

  // A double-click on the second photo's frame opens the dialog.
  const QRect client = session.Geometry(album);
  const QPoint inside(client.x(), client.bottom() + 1 - kAlbumInsideHeight);
  session.MovePointer(inside + QPoint(160 + 70, 4 + 90));
  ChildProcess doubleClick = session.Start("xdotool", {"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_EQ(doubleClick.Wait(15s), 0);
  const WindowId dialog = session.FindWindow(kDialog, 20s);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(session.WaitActive(dialog));
  session.TypeText("kept \"anyway\"");
  if (c.comment == Comment::ConfirmedWithOk) {
    session.Key("Return");
    ASSERT_TRUE(session.WaitWindowGone(kDialog));
  } else {
    // Still open, the text in it.
    ASSERT_EQ(session.FindWindow(kDialog, 1s), dialog);
  }
  ASSERT_EQ(FileBytes(folder.File("/somripic.dat")), "\" \"\r\n" + Line(0, "first") + Line(1) + Line(2))
      << "nothing written before the ending";
  // The camera window wrote the settings at the switch; the ending writes them again.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(folder.File("/somri.dat"))));

  switch (c.ending) {
    case Ending::Sigterm:
      ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      break;
    case Ending::Sighup:
      ASSERT_EQ(::kill(program.pid(), SIGHUP), 0);
      break;
    case Ending::Sigint:
      ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
      break;
    case Ending::XConnectionLost:
      // The server drops the program's connection, as when it goes away.
      xcb_kill_client(session.connection(), album);
      xcb_flush(session.connection());
      break;
  }
  const std::optional<int> code = program.Wait(20s);
  ASSERT_TRUE(code.has_value()) << "the program ends";
  if (c.ending != Ending::XConnectionLost) {
    EXPECT_EQ(*code, 0) << program.Stderr();
  }
  EXPECT_EQ(FileBytes(folder.File("/somripic.dat")),
            "\" \"\r\n" + Line(0, "first") + Line(1, QStringLiteral("kept ＂anyway＂")) + Line(2))
      << program.Stderr();
  EXPECT_EQ(FileBytes(folder.File("/somri.dat")), "3,150,300,600,450,1110,1170,0\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingsOnX,
    ::testing::Values(Case{"SigtermWithTheDialogOpen", Ending::Sigterm, Comment::TypedInTheOpenDialog},
                      Case{"SighupAfterOk", Ending::Sighup, Comment::ConfirmedWithOk},
                      Case{"SigintWithTheDialogOpen", Ending::Sigint, Comment::TypedInTheOpenDialog},
                      Case{"XConnectionLostAfterOk", Ending::XConnectionLost, Comment::ConfirmedWithOk},
                      Case{"XConnectionLostWithTheDialogOpen", Ending::XConnectionLost,
                           Comment::TypedInTheOpenDialog}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The camera window closing with a shot not saved asks whether to save it;
// a shutdown cannot wait for the answer, and the shot is kept.
TEST(EndingAtTheCamera, SigtermAtTheUnsavedShotsQuestionSavesTheShot) {
  XSession session;
  auto subject = session.StartSubject({"--geometry", "640x480+560+260"});
  ProgramFolder folder;
  ChildProcess program;
  // 撮影(&G) of the menu 編集(&E).
  const WindowId camera = StartAndChoose(session, folder, program, "g");
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return session.ActiveWindow() == camera && session.ClipboardOwner() == 0; }, 10s));
  // 終了(&X): the question comes up and waits.
  session.Key("alt+f");
  std::this_thread::sleep_for(300ms);
  session.Key("x");
  ASSERT_NE(session.FindWindow(QString::fromUtf8("確認"), 10s), 0u);
  ASSERT_FALSE(QFile::exists(QString::fromStdString(folder.File("/album/pic0.pal"))));

  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(20s), 0) << program.Stderr();
  const QImage photo = LoadPictureFile(QString::fromStdString(folder.File("/album/pic0.pal")));
  EXPECT_EQ(photo.size(), QSize(1920, 1080)) << "the shot is saved";
  const QByteArray catalogue = FileBytes(folder.File("/somripic.dat"));
  EXPECT_TRUE(catalogue.startsWith("\" \"\r\n\"pic0.pal\",\"")) << catalogue.toStdString();
  EXPECT_EQ(catalogue.count('\n'), 2);
  EXPECT_TRUE(FileBytes(folder.File("/somri.dat")).startsWith("1,")) << "and counted";
}

}  // namespace
