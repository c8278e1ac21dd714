// The one write routine: temporary files never follow a planted link, the
// permissions come through the descriptor, a photo never replaces a file, and
// a data file that is a link stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "FakePlatform.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/SafeFile.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

struct Stat {
  bool exists = false;
  bool link = false;
  bool regular = false;
  mode_t mode = 0;
};

Stat LinkStat(const QString& path) {
  struct stat st {};
  Stat s;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.link = S_ISLNK(st.st_mode);
  s.regular = S_ISREG(st.st_mode);
  s.mode = st.st_mode & 07777;
  return s;
}

void Link(const QString& target, const QString& at) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

class SafeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &FakePlatform::Install();
    AppSettings = {};
    outside = elsewhere.filePath("victim");
    WriteBytes(outside, victim);
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0640), 0);
  }
  void ExpectVictimUntouched() {
    EXPECT_EQ(ReadBytes(outside), victim);
    const Stat s = LinkStat(outside);
    EXPECT_TRUE(s.regular);
    EXPECT_EQ(s.mode, 0640u);
  }
  FakePlatform* fake = nullptr;
  QTemporaryDir elsewhere;
  QString outside;
  const QByteArray victim = "someone else's file\n";
};

// A link planted at the temporary name of every write: the write removes it
// and makes its own file; the link's target keeps its bytes and mode, and the
// data file is a regular file with the new bytes.
TEST_F(SafeFiles, APlantedLinkAtEveryTemporaryNameIsNeverFollowed) {
  const QByteArray row = CatalogueRowLine({"pic0.pal", "2026/12/21", ""});
  const struct {
    const char* name;
    const char* temporary;
    const char* file;
    std::function<void(FakePlatform&)> prepare;
    std::function<void()> write;
    QByteArray expected;  // the data file's bytes afterwards; empty: a photo
  } cases[] = {
      {"the settings", "/.somri.dat.part", "/somri.dat", nullptr, [] { WriteSettings(); },
       SettingsLine(AppSettings)},
      {"the catalogue's replacement", "/.somripic.dat.part", "/somripic.dat",
       [](FakePlatform& f) { WriteBytes(f.path(kCatalogueFile), kHeader); },
       [] {
         RewriteCatalogue({{"pic0.pal", "2026/12/21", ""}});
       },
       kHeader + row},
      {"the catalogue's first making", "/.somripic.dat.part", "/somripic.dat", nullptr,
       [] { CreateCatalogue(); }, kHeader},
      {"the catalogue made at an append", "/.somripic.dat.part", "/somripic.dat", nullptr,
       [] {
         AppendCatalogueRow({"pic0.pal", "2026/12/21", ""});
       },
       kHeader + row},
      {"the photo",
       "/album/.pic0.pal.part",
       "/album/pic0.pal",
       [](FakePlatform& f) { QDir(f.folder()).mkdir("album"); },
       [this] { WriteBitmapFile(fake->path("/album/pic0.pal"), PatternImage(4, 3)); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare) c.prepare(*fake);
    Link(outside, fake->path(c.temporary));
    EXPECT_EQ(FailureOf(c.write), 0);
    ExpectVictimUntouched();
    EXPECT_FALSE(LinkStat(fake->path(c.temporary)).exists) << "the temporary name is left";
    const Stat data = LinkStat(fake->path(c.file));
    EXPECT_TRUE(data.regular && !data.link);
    if (c.expected.isEmpty())
      EXPECT_EQ(LoadPictureFile(fake->path(c.file)), PatternImage(4, 3));
    else
      EXPECT_EQ(ReadBytes(fake->path(c.file)), c.expected);
  }
}

// A link planted at the photo's own name is a name taken: the photo is not
// written through it.
TEST_F(SafeFiles, APhotoNeverReplacesWhatHasItsName) {
  QDir(fake->folder()).mkdir("album");
  const QString photo = fake->path("/album/pic0.pal");
  Link(outside, photo);
  EXPECT_EQ(FailureOf([&] { WriteBitmapFile(photo, PatternImage(4, 3)); }), platform::errFileExists);
  ExpectVictimUntouched();
  EXPECT_TRUE(LinkStat(photo).link);
  EXPECT_EQ(QDir(fake->path(kAlbumFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"pic0.pal"}))
      << "no temporary file is left";
}

// A data file that is a link (a catalogue shared with another folder): read
// and appended through it; a replacement writes beside the link's target and
// renames over the target, which keeps its mode; the link stays a link.
TEST_F(SafeFiles, ADataFileThatIsALinkStaysALink) {
  QDir(elsewhere.path()).mkdir("shared");
  const QString target = elsewhere.filePath("shared/catalogue");
  const QByteArray row0 = CatalogueRowLine({"pic0.pal", "2026/12/21", "a"});
  WriteBytes(target, kHeader + row0);
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
  // A relative link, through a second link: both are followed.
  Link(target, elsewhere.filePath("hop"));
  Link(QDir(fake->folder()).relativeFilePath(elsewhere.filePath("hop")), fake->path(kCatalogueFile));

  std::vector<AlbumEntry> rows;
  ReadCatalogue(rows);
  EXPECT_EQ(rows, (std::vector<AlbumEntry>{{"pic0.pal", "2026/12/21", "a"}}));

  const QByteArray row1 = CatalogueRowLine({"pic1.pal", "2026/12/22", ""});
  AppendCatalogueRow({"pic1.pal", "2026/12/22", ""});
  EXPECT_EQ(ReadBytes(target), kHeader + row0 + row1);
  EXPECT_TRUE(LinkStat(fake->path(kCatalogueFile)).link);

  RewriteCatalogue({{"pic0.pal", "2026/12/21", "b"}});
  EXPECT_EQ(ReadBytes(target), kHeader + CatalogueRowLine({"pic0.pal", "2026/12/21", "b"}));
  EXPECT_TRUE(LinkStat(fake->path(kCatalogueFile)).link);
  EXPECT_TRUE(LinkStat(elsewhere.filePath("hop")).link);
  EXPECT_EQ(LinkStat(target).mode, 0604u) << "the target keeps its permissions";
  EXPECT_EQ(
      QDir(elsewhere.filePath("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList({"catalogue"}));
  EXPECT_EQ(QDir(fake->folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"somripic.dat"}));

  // The settings the same way.
  const QString settings = elsewhere.filePath("settings");
  WriteBytes(settings, "3,1,2,3,4,5,6,0\r\n");
  Link(settings, fake->path(kSettingsFile));
  ReadSettings();
  EXPECT_EQ(AppSettings.SavedCount, 3);
  AppSettings.SavedCount = 4;
  WriteSettings();
  EXPECT_EQ(ReadBytes(settings), "4,1,2,3,4,5,6,0\r\n");
  EXPECT_TRUE(LinkStat(fake->path(kSettingsFile)).link);
}

// While the file is written it is its owner's alone; it gets its final
// permissions through the descriptor: the old file's for a replacement, the
// umask's for a new file.
TEST_F(SafeFiles, PermissionsComeThroughTheDescriptor) {
  const std::string path = QFile::encodeName(fake->path("/data")).toStdString();
  const QString temporary = fake->path("/.data.part");
  {
    store::SafeFile file(path, store::Placing::Replace);
    file.Write("x", 1);
    // Its owner's alone until it is whole, and not yet under its name.
    EXPECT_TRUE(LinkStat(temporary).regular);
    EXPECT_EQ(LinkStat(temporary).mode, 0600u);
    EXPECT_FALSE(LinkStat(fake->path("/data")).exists);
    file.Commit();
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(LinkStat(fake->path("/data")).mode, 0666u & ~mask);

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  store::WriteFileSafely(path, "yy", 2);
  EXPECT_EQ(LinkStat(fake->path("/data")).mode, 0600u);
  EXPECT_EQ(ReadBytes(fake->path("/data")), "yy");

  // A stale temporary file (a killed write) is taken over.
  WriteBytes(temporary, "stale");
  store::WriteFileSafely(path, "zzz", 3);
  EXPECT_EQ(ReadBytes(fake->path("/data")), "zzz");
  EXPECT_FALSE(LinkStat(temporary).exists);
}

// A write that fails leaves the old file and no temporary one; NoReplace
// tells a taken name apart.
TEST_F(SafeFiles, FailuresLeaveTheOldFileAndNoTemporaryOne) {
  const std::string path = QFile::encodeName(fake->path("/photo")).toStdString();
  WriteBytes(fake->path("/photo"), "old");
  try {
    store::SafeFile file(path, store::Placing::NoReplace);
    file.Write("new", 3);
    file.Commit();
    ADD_FAILURE() << "the name was taken";
  } catch (const store::SafeFileError& error) {
    EXPECT_EQ(error.error, EEXIST);
    EXPECT_EQ(error.step, store::SafeFileError::Place);
  }
  EXPECT_EQ(ReadBytes(fake->path("/photo")), "old");
  EXPECT_FALSE(LinkStat(fake->path("/.photo.part")).exists);

  // A folder in the data file's place is not replaced.
  QDir(fake->folder()).mkdir("somri.dat");
  EXPECT_EQ(FailureOf([] { WriteSettings(); }), platform::errPathFileAccess);
  EXPECT_TRUE(QFileInfo(fake->path(kSettingsFile)).isDir());
  EXPECT_FALSE(LinkStat(fake->path("/.somri.dat.part")).exists);

  // Appending needs a file: none there is ENOENT, a fifo is refused unopened
  // for writing.
  try {
    store::AppendSafely(QFile::encodeName(fake->path("/none")).toStdString(),
                        [](int, off_t) { return std::string("x"); });
    ADD_FAILURE() << "appended to nothing";
  } catch (const store::SafeFileError& error) {
    EXPECT_EQ(error.error, ENOENT);
  }
  EXPECT_FALSE(QFile::exists(fake->path("/none")));
}

}  // namespace
