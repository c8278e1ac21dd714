// The shot on displays of other depths than 24 bits, and the clipboard the
// PrintScreen stand-in leaves: a picture other programs read as the screen,
// and, when no picture can be taken, an empty clipboard of its own, so a
// picture another program left there never passes for the shot.
#include <gtest/gtest.h>

#include <QFile>

#include "SubjectPattern.h"
#include "X11Probe.h"
#include "XSession.h"
#include "store/Bitmap.h"

namespace {

using e2e::ChildProcess;
using e2e::Probe;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using Wm = XSession::Wm;
using namespace std::chrono_literals;

using e2e::kCamera;

// The session, or a skip when this Xvfb does not offer the depth.
std::unique_ptr<XSession> SessionOrSkip(const XSession::Options& options, std::string* why) {
  try {
    return std::make_unique<XSession>(options);
  } catch (const std::exception& e) {
    *why = e.what();
    return nullptr;
  }
}

// Runs a shell command on the session's display; its exit code.
int Shell(const XSession& session, const std::string& command) {
  ChildProcess sh = session.Start("sh", {"-c", command});
  return sh.Wait(20s).value_or(-1);
}

struct DepthCase {
  int depth;
  int tolerance;  // per channel: fewer bits a channel round the subject's colours
};

class DisplayDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(DisplayDepth, TheShotSavesTheSubjectsPattern) {
  std::string why;
  auto session = SessionOrSkip({Wm::Openbox, true, GetParam().depth}, &why);
  if (!session) GTEST_SKIP() << "Xvfb does not run at depth " << GetParam().depth << ": " << why;
  QRect inside;
  ChildProcess subject = session->StartSubject({"--geometry", "480x400+60+80"}, &inside);
  ProgramFolder folder;
  ChildProcess program = folder.Start(*session);
  const WindowId camera = session->FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session->ChooseMenuItem(camera, "e", "g"));  // 撮影(&G)
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return session->ActiveWindow() == camera && session->ClipboardOwner() == 0; }, 10s));
  ASSERT_TRUE(session->ChooseMenuItem(camera, "e", "s"));  // 保存(&S)
  ASSERT_TRUE(e2e::WaitUntil([&] { return folder.Read("/somripic.dat").count('\n') == 2; }, 10s))
      << program.Stderr();
  const QImage saved = LoadPictureFile(QString::fromStdString(folder.File("/album/pic0.pal")));
  ASSERT_EQ(saved.size(), QSize(1920, 1080));
  EXPECT_EQ(subject_pattern::Mismatch(saved, inside, GetParam().tolerance).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayDepth,
                         testing::Values(DepthCase{15, 8}, DepthCase{16, 8}, DepthCase{30, 1}),
                         [](const auto& info) { return "Depth" + std::to_string(info.param.depth); });

// Without MIT-SHM the rows come by plain GetImage and are converted the same way.
TEST(DisplayDepthGrab, SixteenBitsWithoutSharedMemory) {
  std::string why;
  auto session = SessionOrSkip({Wm::None, false, 16}, &why);
  if (!session) GTEST_SKIP() << "Xvfb does not run at depth 16: " << why;
  QRect inside;
  ChildProcess subject = session->StartSubject({"--geometry", "400x320+600+300"}, &inside);
  Probe probe(*session);
  const std::string path = session->tempDir() + "/grab.png";
  EXPECT_EQ(probe.Ask("grab " + path), "1920 1080");
  EXPECT_EQ(subject_pattern::Mismatch(QImage(QString::fromStdString(path)), inside, 8).toStdString(), "");
}

// A grab is the shared segment the server wrote; later grabs go elsewhere as
// long as it is held, and reuse a segment once its picture has gone.
TEST(SharedGrab, APictureHeldKeepsItsPixelsWhileLaterGrabsAreTaken) {
  XSession session(Wm::None);
  Probe probe(session);
  EXPECT_EQ(probe.Ask("keep"), "0");
  QRect inside;
  ChildProcess subject = session.StartSubject({"--geometry", "400x320+600+300"}, &inside);
  const std::string path = session.tempDir() + "/grab.png";
  for (int i = 0; i < 3; ++i) {  // the later grabs, each let go at once
    EXPECT_EQ(probe.Ask("grab " + path), "1920 1080");
    EXPECT_EQ(subject_pattern::Mismatch(QImage(QString::fromStdString(path)), inside).toStdString(), "");
  }
  const std::string held = session.tempDir() + "/held.png";
  EXPECT_EQ(probe.Ask("kept 0 " + held), "1920 1080");
  const QImage first(QString::fromStdString(held));
  ASSERT_EQ(first.size(), QSize(1920, 1080));
  EXPECT_FALSE(subject_pattern::Mismatch(first, inside).isEmpty()) << "the held picture shows a later screen";
}

// Another program reading the clipboard after the key press gets the screen.
TEST(PrintScreenClipboard, OtherProgramsReadTheScreen) {
  XSession session(Wm::Openbox);
  QRect inside;
  ChildProcess subject = session.StartSubject({"--geometry", "400x320+600+300"}, &inside);
  ASSERT_TRUE(session.Activate(session.FindWindow(QStringLiteral("トゥル"))));
  Probe probe(session);
  EXPECT_EQ(probe.Ask("press"), "1920 1080");
  const std::string png = session.tempDir() + "/clipboard.png";
  ASSERT_EQ(Shell(session, "xclip -selection clipboard -t image/png -o > " + png), 0);
  const QImage read(QString::fromStdString(png));
  ASSERT_EQ(read.size(), QSize(1920, 1080));
  EXPECT_EQ(subject_pattern::Mismatch(read, inside).toStdString(), "");
}

// A picture another program left on the clipboard, a root visual the grab
// does not take (DirectColor; openbox refuses it, so no manager runs): the
// key press still takes the clipboard over,
// and the shot finds no picture instead of the stale one.
TEST(PrintScreenClipboard, AFailedGrabLeavesTheClipboardEmptyAndTheShotTakesNoStalePicture) {
  std::string why;
  auto session = SessionOrSkip({Wm::None, true, 24, 5}, &why);
  if (!session) GTEST_SKIP() << "Xvfb does not run with a DirectColor visual: " << why;
  ChildProcess subject = session->StartSubject({"--geometry", "480x400+60+80"});
  const std::string stale = session->tempDir() + "/stale.png";
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString(stale), "PNG"));
  ChildProcess other =
      session->Start("xclip", {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", stale});
  ASSERT_TRUE(e2e::WaitUntil([&] { return session->ClipboardOwner() != 0; }, 10s)) << other.Stderr();
  const WindowId stalesOwner = session->ClipboardOwner();
  // The stale picture is there for anyone to read, the shot included.
  ASSERT_EQ(Shell(*session, "xclip -selection clipboard -t TARGETS -o | grep -q image/png"), 0);

  ProgramFolder folder;
  ChildProcess program = folder.Start(*session);
  const WindowId camera = session->FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session->ChooseMenuItem(camera, "e", "g"));  // 撮影(&G)
  // The shot gives up after its presses: no picture came.
  const WindowId box = session->FindWindow(QStringLiteral("somorina"), 30s);
  ASSERT_NE(box, 0u) << "the shot took a picture";
  // The clipboard is the program's now, and offers no picture.
  EXPECT_TRUE(other.Wait(10s).has_value()) << "xclip still holds the clipboard";
  const WindowId owner = session->ClipboardOwner();
  EXPECT_NE(owner, 0u);
  EXPECT_NE(owner, stalesOwner);
  EXPECT_NE(Shell(*session, "xclip -selection clipboard -t TARGETS -o | grep -q image/"), 0);
  EXPECT_TRUE(session->AnswerMessageBox(QStringLiteral("somorina")));
  // Nothing to save: the save ends without a photo or a row.
  ASSERT_TRUE(session->ChooseMenuItem(camera, "e", "s"));  // 保存(&S)
  ASSERT_TRUE(session->ChooseMenuItem(camera, "f", "x"));  // 終了(&X): after the save has run
  EXPECT_EQ(program.Wait(10s), 0) << program.Stderr();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.File("/album/pic0.pal"))));
  EXPECT_EQ(folder.Read("/somripic.dat"), QByteArray("\" \"\r\n"));
}

}  // namespace
