// One instance per program folder, whatever the executable is called and
// however often it was replaced: the real binary on its own display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <thread>

#include "XSession.h"

namespace {

using e2e::ChildProcess;
using e2e::ProgramFolder;
using e2e::WindowId;
using e2e::XSession;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::kCamera;
const QString kNotice = QString::fromUtf8("注意");

int CountWindows(XSession& x, const QString& title) {
  int count = 0;
  for (WindowId w : x.Stacking())
    if (x.Viewable(w) && x.Title(w) == title) ++count;
  return count;
}

// A re-install while the program runs: a new executable copied beside the
// old one and renamed over it, as package managers and `cp x && mv x` do.
void Reinstall(const ProgramFolder& folder) {
  const fs::path exe = folder.File("/somorina");
  const fs::path fresh = folder.File("/somorina.new");
  fs::copy_file(exe, fresh);
  fs::rename(fresh, exe);
}

// The first copy runs with its camera window; each later start (after one
// re-install, after a second one, and under another name in the same folder)
// is refused with the notice, ends, and the first copy goes on.
TEST(InstanceE2E, StartsAfterTheExecutableWasReplacedAreRefused) {
  XSession x;
  ProgramFolder folder;
  ChildProcess first = folder.Start(x);
  ASSERT_NE(x.FindWindow(kCamera, 20s), 0u) << first.Stderr();

  fs::copy_file(folder.File("/somorina"), folder.File("/other-name"));
  const struct {
    const char* name;
    bool reinstall;
    std::string exe;
  } starts[] = {
      {"after a re-install", true, folder.File("/somorina")},
      {"after a second re-install", true, folder.File("/somorina")},
      {"under another name", false, folder.File("/other-name")},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    if (start.reinstall) Reinstall(folder);
    ChildProcess second = x.Start(start.exe, {}, false, folder.path());
    ASSERT_NE(x.FindWindow(kNotice, 20s), 0u) << second.Stderr();
    EXPECT_EQ(CountWindows(x, kCamera), 1) << "a second camera window";
    ASSERT_TRUE(x.AnswerMessageBox(kNotice, "Return"));
    EXPECT_EQ(second.Wait(10s), std::optional<int>(0)) << second.Stderr();
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(CountWindows(x, kCamera), 1);
  }

  // Once the first copy is gone, the folder is free again: the lock went
  // with the process.
  first.Kill();
  first.Wait(10s);
  ChildProcess again = folder.Start(x);
  ASSERT_NE(x.FindWindow(kCamera, 20s), 0u) << again.Stderr();
  EXPECT_EQ(CountWindows(x, kNotice), 0);
  again.Kill();
}

}  // namespace
