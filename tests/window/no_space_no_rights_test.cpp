// A full disk and a program folder without write rights: the save, the
// unload's settings write and the catalogue rewrite each fail the way they
// are meant to, and the old settings and catalogue stay whole.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <functional>
#include <string>

#include "FileSizeLimit.h"
#include "ProgramTest.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "platform/Forms.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using Rows = std::vector<AlbumEntry>;

// The cases run in this process, not a forked child: a child of a Qt
// program may wait for ever on a painting thread that did not come with it.

// A small tmpfs over a folder, until destroyed; needs mount rights.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const QString& folder) : folder_(QFile::encodeName(folder)) {
    ok_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0777") == 0;
  }
  ~SmallFileSystem() {
    if (ok_) ::umount2(folder_.constData(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  QByteArray folder_;
  bool ok_ = false;
};

// Collects the failed checks.
struct Checks {
  std::string failed;
  void operator()(bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  }
};

const QByteArray kSettings = "1,150,300,600,450,1110,1170,0\r\n";

// A catalogue of one row, its comment padded so the file fills `size` bytes
// exactly: on a page-sized file the next row needs a new page.
QByteArray CatalogueOfSize(int size) {
  const QByteArray start = kHeader + "\"pic0.pal\",\"2026/12/21\",\"";
  const QByteArray end = "\"\r\n";
  return start + QByteArray(size - start.size() - end.size(), 'c') + end;
}

// The program folder's contents for these cases.
void Populate(const QString& folder, const QByteArray& catalogue) {
  WriteBytes(folder + kSettingsFile, kSettings);
  WriteBytes(folder + kCatalogueFile, catalogue);
  QDir(folder).mkdir("album");
  WriteBitmapFile(folder + "/album/pic0.pal", PatternImage(4, 4));
  QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), folder + kCameraPicture);
}

// Where a save, the unload after it and a rewrite got to.
struct Outcome {
  bool pictureWritten = false;
  bool rowWritten = false;
  bool settingsWritten = false;
  bool rewritten = false;
};

// Starts the camera window, shoots, saves and closes the window; starts again,
// goes to the album, makes every comment much longer and leaves the album by
// its exit, which writes the settings and rewrites the catalogue. After each
// step every file is its old self or its new self whole, never anything
// between, and every failed write is named.
std::string SaveUnloadAndRewrite(FakePlatform& fake, const QByteArray& catalogue, Outcome* outcome) {
  Checks check;
  const QString folder = fake.folder();
  const QString picture = fake.path("/album/pic1.pal");
  auto onlyPhotos = [&] {
    QStringList names = QDir(folder + kAlbumFolder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll("pic0.pal");
    names.removeAll("pic1.pal");
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("filler");
    return names.isEmpty() && files.size() == 3;
  };

  RunUntilEnd([] { forms::Show<Form1>(); });
  Form1* form = forms::Loaded<Form1>();
  check(form != nullptr, "the camera window did not start");
  if (!form) return check.failed;
  RunUntilEnd([&] { form->Command1_Click(); });
  check(form->ShotUnsaved, "no shot");
  RunUntilEnd([&] { form->Command2_Click(); });

  const QByteArray row = CatalogueRowLine({"pic1.pal", fake.date, ""});
  const QByteArray afterSave = ReadBytes(fake.path(kCatalogueFile));
  outcome->pictureWritten = QFile::exists(picture);
  outcome->rowWritten = afterSave == catalogue + row;
  check(afterSave == catalogue || outcome->rowWritten, "the catalogue is neither old nor old + row");
  check(!outcome->rowWritten || LoadPictureFile(picture) == fake.screenPicture, "a row without its photo");
  check(ReadBytes(fake.path(kSettingsFile)) == kSettings, "the save touched the settings");
  check(onlyPhotos(), "a temporary file was left behind");
  if (outcome->rowWritten) {
    check(fake.messages.empty(), "the save showed a message");
    check(!form->ShotUnsaved && SharedState.PhotoCount == 2, "saved but not counted");
  } else {
    check(form->ShotUnsaved && SharedState.PhotoCount == 1, "counted without its row");
    check(form->Label3->text().isEmpty(), "the failed save did not clear its status");
    // The failed save says so.
    check(fake.messages.size() == 1 && fake.messages[0].text == forms::SaveFailureText(61) &&
              fake.messages[0].style == 48 && fake.messages[0].title == "somorina",
          "the failed save was not named as a full disk");
    fake.messages.clear();
  }

  // The unload writes the settings; a failure is named and ends the program.
  // An unsaved shot is not saved again at its question.
  if (form->ShotUnsaved) fake.answers.push_back(platform::vbNo);
  form->close();
  std::erase_if(fake.messages, [](const ShownMessage& m) { return m.style == platform::vbYesNoQuestion; });
  check(fake.ended, "the unload did not end the program");
  const QByteArray settings = ReadBytes(fake.path(kSettingsFile));
  const QByteArray expected = SettingsLine({SharedState.PhotoCount, 150, 300, 600, 450, 1110, 1170, 0});
  outcome->settingsWritten = fake.messages.empty();
  if (outcome->settingsWritten) {
    check(settings == expected, "the settings are not the new ones");
  } else {
    check(settings == kSettings, "the failed settings write did not leave the old ones");
    check(fake.messages.size() == 1 && fake.messages[0].text == forms::UnhandledFailureText(61) &&
              fake.messages[0].style == 48 && fake.messages[0].title == "somorina",
          "the failed settings write was not named as a full disk");
  }
  check(onlyPhotos(), "the settings write left a temporary file");

  // The program again, to the album, a much longer comment for every row,
  // and the album's exit: its settings write, then the rewrite.
  forms::DestroyAll();
  AppSettings = {};
  SharedState = {};
  fake.messages.clear();
  fake.ended = false;
  RunUntilEnd([] { forms::Show<Form1>(); });
  form = forms::Loaded<Form1>();
  check(form != nullptr && fake.messages.empty(), "the second start failed");
  if (!form) return check.failed;
  forms::RunHandler([&] { form->e_a_Click(); });  // as the menu runs it
  Form4* album = forms::Loaded<Form4>();
  if (!album) {
    // The camera window's unload at the switch could not write the settings:
    // named, then the end.
    check(fake.ended && fake.messages.size() == 1 && fake.messages[0].text == forms::UnhandledFailureText(61),
          "the switch's failed settings write was not named");
    check(onlyPhotos(), "the switch left a temporary file");
    outcome->rewritten = false;
    return check.failed;
  }
  // A replacement gives the file a new inode; a failed one leaves the old.
  auto inode = [&](const char* name) {
    struct stat st {};
    ::stat(QFile::encodeName(fake.path(name)).constData(), &st);
    return st.st_ino;
  };
  const ino_t settingsInode = inode(kSettingsFile);
  const QByteArray settingsBefore = ReadBytes(fake.path(kSettingsFile));
  const QByteArray before = ReadBytes(fake.path(kCatalogueFile));
  for (AlbumEntry& e : album->AlbumCatalog) e.Comment = QString(9000, u'長');
  SharedState.AlbumDirty = true;
  const Rows rows = album->AlbumCatalog;
  RunUntilEnd([&] { album->Command2_Click(); });
  check(fake.ended, "the album's exit did not end the program");
  const QByteArray after = ReadBytes(fake.path(kCatalogueFile));
  Rows read;
  ReadCatalogue(read);
  // Each failed write is named, as a full disk, and the exit goes on.
  const QString named = forms::WriteFailureText(61);
  const bool settingsFailed = inode(kSettingsFile) == settingsInode;
  check(!settingsFailed || ReadBytes(fake.path(kSettingsFile)) == settingsBefore,
        "the failed settings write changed the file");
  check(settingsFailed || ReadBytes(fake.path(kSettingsFile)) == SettingsLine(AppSettings),
        "the settings are not the album's");
  outcome->rewritten = read == rows;
  check(outcome->rewritten || after == before, "the rewrite left neither old nor new");
  check(int(fake.messages.size()) == (settingsFailed ? 1 : 0) + (outcome->rewritten ? 0 : 1),
        "not every failed write was named");
  for (const ShownMessage& m : fake.messages)
    check(m.text == named && m.style == 48 && m.title == "somorina", "a failure named wrongly");
  check(onlyPhotos(), "the rewrite left a temporary file");
  return check.failed;
}

class NoSpace : public ProgramTest<> {
 protected:
  void SetUp() override {
    FreshProgram();
    fake->screenPicture = PatternImage(64, 48, 5);  // a 9,270-byte photo
  }
};

// A real full disk: a small tmpfs mounted over the program folder in a mount
// namespace of the child's own, filled until only a few pages are free. The
// free space steps through every point where the save, the settings write and
// the rewrite can run out.
TEST_F(NoSpace, AFullFileSystemLeavesTheOldFilesWhole) {
  if (!root_rights::Held())
    GTEST_SKIP() << "mounting a file system needs root's rights; the file-size limit case still runs";
  const QByteArray catalogue = CatalogueOfSize(8192);
  bool mounted = true;
  int pictureFailed = 0, rowFailed = 0, settingsFailed = 0, allWritten = 0;
  for (int freePages = 0; freePages <= 24 && mounted; ++freePages) {
    SCOPED_TRACE("free pages: " + std::to_string(freePages));
    SetUp();
    SmallFileSystem disk(fake->folder());
    if (!disk.ok()) {
      mounted = false;
      break;
    }
    Populate(fake->folder(), catalogue);
    // Fill the rest, then give back the pages this case leaves free.
    const QByteArray filler = QFile::encodeName(fake->path("/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    off_t size = 0;
    while (::write(fd, block, sizeof block) == ssize_t(sizeof block)) size += sizeof block;
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - off_t(freePages) * 4096)), 0);
    ::close(fd);
    Outcome outcome;
    EXPECT_EQ(SaveUnloadAndRewrite(*fake, catalogue, &outcome), "");
    if (!outcome.pictureWritten) ++pictureFailed;
    if (outcome.pictureWritten && !outcome.rowWritten) ++rowFailed;
    if (outcome.rowWritten && !outcome.settingsWritten) ++settingsFailed;
    if (outcome.rowWritten && outcome.settingsWritten && outcome.rewritten) ++allWritten;
    forms::DestroyAll();
  }
  if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here; the file-size limit case still runs";
  // The steps met every point of failure.
  EXPECT_GT(pictureFailed, 0);
  EXPECT_GT(rowFailed, 0);
  EXPECT_GT(settingsFailed, 0);
  EXPECT_GT(allWritten, 0);
}

// The same without mount rights: a file-size limit makes every write past it
// fail as a full disk does (SIGXFSZ ignored, so write() fails with EFBIG).
TEST_F(NoSpace, AFileSizeLimitLeavesTheOldFilesWhole) {
  const QByteArray catalogue = CatalogueOfSize(16384);
  const struct {
    rlim_t limit;
    bool picture, row, settings, rewrite;
  } cases[] = {
      {20, false, false, false, false},         // not even the settings line fits
      {5000, false, false, true, false},        // the photo does not fit
      {12000, true, false, true, false},        // the photo fits, the catalogue cannot grow
      {30000, true, true, true, false},         // all but the long rewrite
      {RLIM_INFINITY, true, true, true, true},  // room for everything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    SetUp();
    Populate(fake->folder(), catalogue);
    Outcome outcome;
    std::string report;
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.ok());
      report = SaveUnloadAndRewrite(*fake, catalogue, &outcome);
    }
    EXPECT_EQ(report, "");
    EXPECT_EQ(outcome.pictureWritten, c.picture);
    EXPECT_EQ(outcome.rowWritten, c.row);
    EXPECT_EQ(outcome.settingsWritten, c.settings);
    EXPECT_EQ(outcome.rewritten, c.rewrite);
    forms::DestroyAll();
  }
}

// ---- No rights -------------------------------------------------------------

class NoRights : public ProgramTest<> {
 protected:
  void SetUp() override {
    FreshProgram();
    fake->screenPicture = PatternImage(64, 48, 6);
  }
  void TearDown() override {
    RemovableAgain();
    forms::DestroyAll();
  }
  // The folder and the album folder writable again, so the temporary folder
  // can go also where root's rights do not override the modes.
  void RemovableAgain() {
    ::chmod(QFile::encodeName(fake->folder()).constData(), 0700);
    ::chmod(QFile::encodeName(fake->path(kAlbumFolder)).constData(), 0700);
  }
};

// A read-only program folder, the program run by a user without root's
// rights (as root, they are given up for the run of the program).
TEST_F(NoRights, AReadOnlyProgramFolderGivesTheDefinedReactions) {
  const struct {
    const char* name;
    bool settings;     // a settings file and a catalogue are there
    bool albumFolder;  // an album folder is there, read-only too
  } cases[] = {
      {"first start", false, false},
      {"a save and the unload, no album folder", true, false},
      {"a save and the unload, a read-only album folder", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString folder = fake->folder();
    if (c.settings) {
      WriteBytes(folder + kSettingsFile, kSettings);
      WriteBytes(folder + kCatalogueFile, CatalogueOfSize(100));
      // Not the user's to change, whoever runs the tests (as root, the files
      // are root's and so no longer writable once the rights are given up).
      QFile::setPermissions(folder + kSettingsFile, QFileDevice::ReadOwner | QFileDevice::ReadOther);
      QFile::setPermissions(folder + kCatalogueFile, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    }
    if (c.albumFolder) {
      QDir(folder).mkdir("album");
      ::chmod(QFile::encodeName(folder + kAlbumFolder).constData(), 0555);
    }
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), folder + kCameraPicture);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QByteArray settingsBefore = ReadBytes(folder + kSettingsFile);
    const QByteArray catalogueBefore = ReadBytes(folder + kCatalogueFile);

    Checks check;
    {
      root_rights::Without nobody;
      ASSERT_TRUE(nobody.ok());
      RunUntilEnd([] { forms::Show<Form1>(); });
      Form1* form = forms::Loaded<Form1>();
      if (!c.settings) {
        // The first start's settings write fails (the folder refuses new
        // files: 70): its failure named, then the end.
        check(form == nullptr && fake->ended, "the first start did not end");
        check(fake->messages.size() == 1 && fake->messages[0].text == forms::UnhandledFailureText(70) &&
                  fake->messages[0].style == 48 && fake->messages[0].title == "somorina",
              "the first start's failure was not named");
      } else if (!form || !fake->messages.empty()) {
        check(false, "the camera window did not start");
      } else {
        RunUntilEnd([&] { form->Command1_Click(); });
        RunUntilEnd([&] { form->Command2_Click(); });
        // The save says that it failed (the folder refuses new files: 70),
        // and the shot stays unsaved.
        check(form->Label3->text().isEmpty(), "the failed save did not clear its status");
        check(form->ShotUnsaved && form->Command2->isEnabled(), "the shot is no longer unsaved");
        check(SharedState.PhotoCount == 1, "the photo was counted");
        check(fake->messages.size() == 1 && fake->messages[0].text == forms::SaveFailureText(70) &&
                  fake->messages[0].style == 48 && fake->messages[0].title == "somorina",
              "the failed save was not named");
        fake->messages.clear();
        // The unload's settings write fails: named (the file there is not
        // the user's to replace: 75), then the end.
        fake->answers.push_back(platform::vbNo);
        form->close();
        std::erase_if(fake->messages,
                      [](const ShownMessage& m) { return m.style == platform::vbYesNoQuestion; });
        check(fake->ended, "the unload did not end");
        check(fake->messages.size() == 1 && fake->messages[0].text == forms::UnhandledFailureText(75) &&
                  fake->messages[0].style == 48 && fake->messages[0].title == "somorina",
              "the unload's failure was not named");
      }
    }
    EXPECT_EQ(check.failed, "");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(ReadBytes(folder + kSettingsFile), settingsBefore);
    EXPECT_EQ(ReadBytes(folder + kCatalogueFile), catalogueBefore);
    if (c.albumFolder) {
      EXPECT_TRUE(QDir(folder + kAlbumFolder).isEmpty());
    }
    RemovableAgain();
  }
}

}  // namespace
