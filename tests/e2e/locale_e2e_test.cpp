// The real program under the locales users run, a generated Japanese locale
// and C.UTF-8, with openbox: a save writes the date as yyyy/MM/dd, and at the
// prompt for an unsaved shot neither Esc nor the close box answers: only Yes
// or No does.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <ctime>

#include "ChildRun.h"
#include "SubjectPattern.h"
#include "XSession.h"

namespace {

using e2e::ChildProcess;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;

QByteArray Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

class LocaleProgram : public ::testing::TestWithParam<const char*> {
 protected:
  // The program on the session's display under the test's locale.
  ChildProcess StartProgram(const XSession& session, const ProgramFolder& folder) {
    ChildProcess::Options options;
    for (const std::string& entry : session.Env())
      if (entry.rfind("LANG=", 0) != 0) options.env.push_back(entry);
    options.env.push_back(std::string("LANG=") + GetParam());
    options.env.push_back(std::string("LC_ALL=") + GetParam());
    return ChildProcess(folder.File("/somorina"), {}, options);
  }

  // Whether the camera window's preview shows the subject's pattern.
  static bool PreviewShowsTheSubject(XSession& session, WindowId camera) {
    const QImage screen = session.Grab();
    const QRect client = session.Geometry(camera);
    const QRect preview(QPoint(client.left() + 10, client.bottom() + 1 - 332 + 10), QSize(138, 182));
    const QColor want(subject_pattern::BlockColor(0, 0));
    for (int y = preview.top(); y <= preview.bottom(); ++y)
      for (int x = preview.left(); x <= preview.right(); ++x) {
        const QColor got(screen.pixel(x, y));
        if (std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                std::abs(got.blue() - want.blue()) <
            24)
          return true;
      }
    return false;
  }

  // Whether 保存 is enabled: its caption is drawn black, not grey, with the
  // camera window in front. The shot enables it at its very end, so this
  // tells the shot is over. (The subject stands beside the camera window.)
  static bool SaveEnabled(XSession& session, WindowId camera) {
    if (session.ActiveWindow() != camera) return false;
    const QImage screen = session.Grab();
    const QRect client = session.Geometry(camera);
    const QRect button(QPoint(client.left() + 3240 / 15, client.bottom() + 1 - 332 + 1980 / 15),
                       QSize(915 / 15, 375 / 15));
    for (int y = button.top() + 3; y < button.bottom() - 3; ++y)
      for (int x = button.left() + 3; x < button.right() - 3; ++x)
        if (qGray(screen.pixel(x, y)) < 60) return true;
    return false;
  }
};

}  // namespace

TEST_P(LocaleProgram, SavesTheDateAsYearMonthDayAndThePromptWaitsForYesOrNo) {
  if (!LocaleAvailable(GetParam()))
    GTEST_SKIP() << GetParam() << " is not generated (scripts/setup generates it)";
  XSession session(XSession::Wm::Openbox);
  QRect subjectArea;
  auto subject = session.StartSubject({"--geometry", "640x480+1200+300"}, &subjectArea);
  ProgramFolder folder;
  auto program = StartProgram(session, folder);
  const WindowId camera = session.FindWindow(QStringLiteral("ソモリナ"), 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session.WaitActive(camera));

  // The buttons 撮影, 保存 and 終了, clicked.
  auto click = [&](int left, int top, int width, int height) {
    const QRect client = session.Geometry(camera);
    const QPoint inside(client.left(), client.bottom() + 1 - 332);
    session.Click(inside + QPoint((left + width / 2) / 15, (top + height / 2) / 15));
  };
  auto shoot = [&] { click(3240, 600, 915, 375); };
  auto save = [&] { click(3240, 1980, 915, 375); };
  auto exit = [&] { click(3060, 2520, 1095, 375); };
  shoot();
  ASSERT_TRUE(e2e::WaitUntil([&] { return SaveEnabled(session, camera); }, 15s));
  ASSERT_TRUE(PreviewShowsTheSubject(session, camera));
  const QString before = TodayByTheCLibrary();
  save();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Bytes(folder.File("/somripic.dat")).count('\n') == 2; }));
  const QString after = TodayByTheCLibrary();
  const QString catalogue = QString::fromLatin1(Bytes(folder.File("/somripic.dat")));
  const auto row =
      QRegularExpression(QStringLiteral("\r\n\"pic0\\.pal\",\"([^\"]*)\",\"\"\r\n$")).match(catalogue);
  ASSERT_TRUE(row.hasMatch()) << catalogue.toStdString();
  EXPECT_TRUE(row.captured(1) == before || row.captured(1) == after) << row.captured(1).toStdString();

  // A second shot, not saved, and 終了: the prompt. Esc and the close
  // box (openbox closes the active window on alt+F4) leave it up; Return
  // then takes its default, Yes, and the shot is saved before the end. Had
  // Esc or the close counted as No, the program would have ended unsaved.
  // The save disabled 保存 and put the camera picture into the preview; the
  // new shot enables it again.
  ASSERT_TRUE(e2e::WaitUntil([&] { return !SaveEnabled(session, camera); }, 15s));
  EXPECT_FALSE(PreviewShowsTheSubject(session, camera));
  shoot();
  ASSERT_TRUE(e2e::WaitUntil([&] { return SaveEnabled(session, camera); }, 15s));
  exit();
  const WindowId prompt = session.FindWindow(QStringLiteral("確認"));
  ASSERT_NE(prompt, 0u);
  ASSERT_TRUE(session.Activate(prompt));
  session.Key("Escape");
  session.Key("alt+F4");
  session.Key("Return");
  EXPECT_EQ(program.Wait(15s), 0) << program.Stderr();
  EXPECT_TRUE(Exists(folder.File("/album/pic1.pal")));
  EXPECT_EQ(Bytes(folder.File("/somripic.dat")).count('\n'), 3);
  EXPECT_TRUE(Bytes(folder.File("/somri.dat")).startsWith("2,"));
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleProgram, ::testing::Values("ja_JP.UTF-8", "C.UTF-8"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 'j' ? "Japanese" : "C");
                         });
