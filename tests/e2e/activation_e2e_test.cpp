// The shot's activations on a real display, told by the platform layer's own
// account (SOMORINA_X11_LOG): a Qt subject answers the pings, a plain xcb
// subject offers none, and one that offers pings and never answers is waited
// for only up to the limit; each time the shot completes and is saved.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "SubjectPattern.h"
#include "XSession.h"
#include "store/Bitmap.h"

namespace {

using e2e::ChildProcess;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using Wm = XSession::Wm;
using namespace std::chrono_literals;

using e2e::kCamera;
const QString kSubject = QStringLiteral("トゥル");

// The program from its folder with the platform layer's account switched on.
ChildProcess StartLogging(const XSession& session, const ProgramFolder& folder) {
  ChildProcess::Options o;
  o.env = session.Env();
  o.env.push_back("SOMORINA_X11_LOG=1");
  o.workdir = folder.path();
  return ChildProcess(folder.File("/somorina"), {}, o);
}

// A plain xcb subject (fixtures/plain_subject); `inside` gets its inside area.
ChildProcess StartPlainSubject(const XSession& session, const std::vector<std::string>& args, QRect* inside) {
  ChildProcess subject = session.Start(e2e::FixturePath("plain_subject"), args);
  const auto line = subject.WaitForLine("ready ", 20s);
  if (!line) throw std::runtime_error("plain_subject did not start: " + subject.Stderr());
  int x = 0, y = 0, w = 0, h = 0;
  std::sscanf(line->c_str(), "ready %d %d %d %d", &x, &y, &w, &h);
  *inside = QRect(x, y, w, h);
  return subject;
}

enum class Subject { Qt, PlainWithoutPing, PlainSilentPing };

struct Case {
  Subject subject;
  Wm wm;
  const char* account;  // the line the platform layer writes for the subject's ping
};

std::string Name(const testing::TestParamInfo<Case>& info) {
  const char* subject = info.param.subject == Subject::Qt                 ? "QtSubject"
                        : info.param.subject == Subject::PlainWithoutPing ? "PlainSubjectWithoutPing"
                                                                          : "PlainSubjectThatNeverAnswers";
  return std::string(subject) + "_" + e2e::ToString(info.param.wm);
}

class Activation : public testing::TestWithParam<Case> {};

TEST_P(Activation, TheShotCompletesAndThePingGoesAsTheSubjectAllows) {
  const Case c = GetParam();
  XSession session(c.wm);
  QRect inside;
  // Beside the camera window, which opens centred, so only the activation's
  // own work stands between the subject and the photo.
  const std::vector<std::string> place{"--geometry", "480x400+60+80"};
  ChildProcess subject;
  if (c.subject == Subject::Qt) {
    subject = session.StartSubject(place, &inside);
  } else {
    std::vector<std::string> args = place;
    if (c.subject == Subject::PlainSilentPing) args.push_back("--silent-ping");
    subject = StartPlainSubject(session, args, &inside);
  }
  const WindowId subjectWindow = session.FindWindow(kSubject);
  ASSERT_NE(subjectWindow, 0u);
  ProgramFolder folder;
  ChildProcess program = StartLogging(session, folder);
  const WindowId camera = session.FindWindow(kCamera, 20s);
  ASSERT_NE(camera, 0u) << program.Stderr();
  ASSERT_TRUE(session.ChooseMenuItem(camera, "e", "g"));  // 撮影(&G) of 編集(&E)
  char expected[64];
  std::snprintf(expected, sizeof expected, "x11: %s 0x%x\n", c.account, unsigned(subjectWindow));
  ASSERT_TRUE(e2e::WaitUntil([&] { return program.Stderr().find(expected) != std::string::npos; }, 10s))
      << "expected \"" << expected << "\" in:\n"
      << program.Stderr();
  // Each ping goes one way only.
  for (const char* other : {"ping answered by", "ping unanswered by", "ping not offered by"}) {
    if (std::string(other) != c.account) {
      EXPECT_EQ(program.Stderr().find(other), std::string::npos) << other;
    }
  }
  // The shot completes: the camera window back in front, the clipboard empty.
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return session.ActiveWindow() == camera && session.ClipboardOwner() == 0; }, 10s));

  // 保存(&S): only a completed shot leaves a picture to save.
  ASSERT_TRUE(session.ChooseMenuItem(camera, "e", "s"));
  const std::string photo = folder.File("/album/pic0.pal");
  ASSERT_TRUE(e2e::WaitUntil([&] { return folder.Read("/somripic.dat").count('\n') == 2; }, 10s))
      << program.Stderr();
  const QImage saved = LoadPictureFile(QString::fromStdString(photo));
  ASSERT_EQ(saved.size(), QSize(1920, 1080));
  EXPECT_EQ(subject_pattern::Mismatch(saved, inside).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Subjects, Activation,
                         testing::Values(Case{Subject::Qt, Wm::Openbox, "ping answered by"},
                                         Case{Subject::Qt, Wm::None, "ping answered by"},
                                         Case{Subject::PlainWithoutPing, Wm::Openbox, "ping not offered by"},
                                         Case{Subject::PlainWithoutPing, Wm::None, "ping not offered by"},
                                         Case{Subject::PlainSilentPing, Wm::Openbox, "ping unanswered by"}),
                         Name);

}  // namespace
