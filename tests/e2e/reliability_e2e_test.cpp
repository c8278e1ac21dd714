// The real program on a private X display, facing damaged settings files and
// a second copy of itself started in the same instant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <filesystem>
#include <map>
#include <optional>

#include "XSession.h"

namespace {

using e2e::ChildProcess;
using e2e::kCamera;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const QString kExeTitle = QStringLiteral("somorina");

template <size_t N>
QByteArray LiteralBytes(const char (&s)[N]) {
  return QByteArray(s, N - 1);
}

QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every entry of the program folder with its bytes, its inode and its
// modification time, so that even a rewrite with the same bytes shows.
std::map<QString, QString> Snapshot(const std::string& folder) {
  std::map<QString, QString> state;
  const QString root = QString::fromStdString(folder);
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    QString what =
        QStringLiteral("inode %1 mtime %2.%3 ").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += QString::fromLatin1(ReadAll(path.toStdString()).toHex().left(4096));
    state[path.mid(root.size())] = what;
  }
  return state;
}

// The viewable top-level windows with this title.
int CountWindows(XSession& x, const QString& title) {
  int count = 0;
  for (WindowId w : x.Stacking())
    if (x.Viewable(w) && x.Title(w) == title) ++count;
  return count;
}

// ---- Damaged settings ------------------------------------------------------

// The real binary with each kind of damaged settings file: the fatal message
// box (titled with the executable's name) comes up, no camera window shows,
// the program ends after Enter, and nothing in its folder changed.
TEST(ReliabilityE2E, DamagedSettingsShowTheMessageAndEndWritingNothing) {
  XSession x;
  const struct {
    const char* name;
    std::optional<QByteArray> bytes;  // nullopt: a folder in its place
  } cases[] = {
      {"letters", LiteralBytes("0,2745,abc,600,450,1110,1170,0\r\n")},
      {"a number out of range", LiteralBytes("0,-32769,2430,600,450,1110,1170,0\r\n")},
      {"too few items", LiteralBytes("0,2745,2430,600\r\n")},
      {"an empty file", LiteralBytes("")},
      {"NUL bytes", LiteralBytes("\0\0\0\0,1,2,3,4,5,6,7\r\n")},
      {"a 10 MB line", QByteArray(10 << 20, '1')},
      {"a folder in its place", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    if (c.bytes)
      WriteAll(folder.File("/somri.dat"), *c.bytes);
    else
      ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder.File("/somri.dat"))));
    WriteAll(folder.File("/somripic.dat"), LiteralBytes("\" \"\r\n\"pic0.pal\",\"2026/12/21\",\"\"\r\n"));
    const auto before = Snapshot(folder.path());

    ChildProcess program = folder.Start(x);
    const WindowId box = x.FindWindow(kExeTitle, 20s);
    ASSERT_NE(box, 0u) << program.Stderr();
    EXPECT_EQ(CountWindows(x, kCamera), 0);
    ASSERT_TRUE(x.AnswerMessageBox(kExeTitle, "Return"));
    const auto code = program.Wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after the message";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(Snapshot(folder.path()), before);
  }
}

// ---- Two instances ---------------------------------------------------------

// Two copies started together, held at a barrier until both are ready: one
// camera window, one refusal, and the refused copy writes nothing. With
// settings already there, no file changes at all while both start; in an
// empty folder the files are those of one first start.
TEST(ReliabilityE2E, TwoInstancesStartedTogetherMakeOneCameraWindow) {
  XSession x;
  const QString notice = QString::fromUtf8("注意");
  for (int round = 0; round < 6; ++round) {
    const bool firstStart = round % 2 == 1;
    SCOPED_TRACE(firstStart ? "an empty folder" : "settings there");
    ProgramFolder folder;
    const QByteArray settings = LiteralBytes("4,1500,1200,600,450,1110,1170,0\r\n");
    const QByteArray catalogue = LiteralBytes("\" \"\r\n\"pic0.pal\",\"2026/12/21\",\"\"\r\n");
    if (!firstStart) {
      WriteAll(folder.File("/somri.dat"), settings);
      WriteAll(folder.File("/somripic.dat"), catalogue);
    }
    const auto before = Snapshot(folder.path());

    // The barrier: a fifo the test holds open both ways, so that opening it
    // never blocks and each copy waits in its read for the word to go.
    const std::string fifo = x.tempDir() + "/go" + std::to_string(round);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const int go = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(go, 0);
    const std::string script = "read word < \"$1\"; exec \"$2\"";
    const std::vector<std::string> args{"-c", script, "sh", fifo, folder.File("/somorina")};
    ChildProcess a = x.Start("/bin/sh", args, false, folder.path());
    ChildProcess b = x.Start("/bin/sh", args, false, folder.path());
    // Both wait at the barrier once each has the fifo open for its read.
    auto waiting = [&](pid_t pid) {
      std::error_code error;
      return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", error) == fs::path(fifo);
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return waiting(a.pid()) && waiting(b.pid()); }, 10s));
    ASSERT_EQ(::write(go, "go\ngo\n", 6), 6);

    ASSERT_NE(x.FindWindow(notice, 20s), 0u) << a.Stderr() << b.Stderr();
    ASSERT_NE(x.FindWindow(kCamera, 20s), 0u) << a.Stderr() << b.Stderr();
    // The count that matters comes once the refused copy has ended, when it
    // can show no window any more.
    EXPECT_EQ(CountWindows(x, kCamera), 1);
    EXPECT_EQ(CountWindows(x, notice), 1);
    if (!firstStart) {
      EXPECT_EQ(Snapshot(folder.path()), before) << "a start with settings writes nothing";
    }
    const auto written = Snapshot(folder.path());

    ASSERT_TRUE(x.AnswerMessageBox(notice, "Return"));
    // The refused copy ends; the other goes on with its window.
    bool aEnded = false, bEnded = false;
    e2e::WaitUntil([&] {
      aEnded = !a.Running();
      bEnded = !b.Running();
      return aEnded || bEnded;
    });
    EXPECT_NE(aEnded, bEnded);
    ChildProcess& refused = aEnded ? a : b;
    ChildProcess& camera = aEnded ? b : a;
    EXPECT_EQ(refused.Wait(1s), std::optional<int>(0));
    EXPECT_TRUE(camera.Running());
    EXPECT_EQ(CountWindows(x, kCamera), 1) << "the refused copy showed a camera window";
    EXPECT_EQ(Snapshot(folder.path()), written) << "the refused copy wrote something";
    if (firstStart) {
      EXPECT_TRUE(ReadAll(folder.File("/somri.dat")).startsWith("0,"));
      EXPECT_EQ(ReadAll(folder.File("/somripic.dat")), LiteralBytes("\" \"\r\n"));
    } else {
      EXPECT_EQ(ReadAll(folder.File("/somri.dat")), settings);
      EXPECT_EQ(ReadAll(folder.File("/somripic.dat")), catalogue);
    }
    camera.Kill();
    ::close(go);
    EXPECT_TRUE(x.WaitWindowGone(kCamera, 10s));
  }
}

}  // namespace
